// The descriptions of the message module that Fast DDS's type-object
// factory holds once the DDS layer is loaded: every named type by its name,
// complete and minimal, rendered back into the instrument's declaration of
// the module (module_text.h); keys; dynamic types built from them; and
// samples written by the driver's serialisers read as dynamic data and
// written again to the same octets.
#include <fastrtps/types/DynamicData.h>
#include <fastrtps/types/DynamicDataFactory.h>
#include <fastrtps/types/DynamicPubSubType.h>
#include <fastrtps/types/DynamicType.h>
#include <fastrtps/types/TypeObject.h>
#include <fastrtps/types/TypeObjectFactory.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "dds/cdr.h"
#include "dds/idl_descriptions.h"
#include "factory_text.h"
#include "module_text.h"
#include "random_samples.h"

namespace {

namespace xt = eprosima::fastrtps::types;

using factory_text::described;
using factory_text::factory;

TEST(IdlDescriptions, EveryNamedTypeByNameCompleteAndMinimal) {
  const auto& expected = module_text::expected();
  ASSERT_EQ(idl::namedTypes().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::string name = idl::namedTypes()[i].name;
    SCOPED_TRACE(name);
    EXPECT_EQ(described(name), expected[i]);
    const xt::TypeObject* minimal = factory().get_type_object(name, false);
    ASSERT_NE(minimal, nullptr);
    EXPECT_EQ(minimal->_d(), xt::EK_MINIMAL);
    EXPECT_EQ(minimal->minimal()._d(), factory().get_type_object(name, true)->complete()._d());
    ASSERT_NE(factory().get_type_identifier(name, true), nullptr);
    EXPECT_EQ(factory().get_type_identifier(name, true)->_d(), xt::EK_COMPLETE);
    EXPECT_EQ(factory().get_type_identifier(name, false)->_d(), xt::EK_MINIMAL);
  }
  // Each topic's sequence type, an unbounded sequence of the topic type.
  for (const auto& t : module_text::topics()) {
    const std::string name = std::string(t.type) + "Seq";
    EXPECT_EQ(described(name), "typedef sequence<" + std::string(t.type) + "> " + name);
  }
  // Made in declaration order, each topic's sequence type after its topic.
  const auto& made = idl::descriptions();
  ASSERT_EQ(made.size(), 89u + 13u);
  std::size_t named = 0;
  for (std::size_t i = 0; i < made.size(); ++i) {
    EXPECT_TRUE(made[i].ours) << made[i].name;
    if (made[i].name.size() > 3 && made[i].name.compare(made[i].name.size() - 3, 3, "Seq") == 0 &&
        i > 0 && made[i].name == made[i - 1].name + "Seq") {
      continue;
    }
    ASSERT_LT(named, idl::namedTypes().size());
    EXPECT_EQ(made[i].name, idl::namedTypes()[named].name);
    EXPECT_EQ(made[i].kind, idl::namedTypes()[named].kind);
    ++named;
  }
  EXPECT_EQ(named, 89u);
}

TEST(IdlDescriptions, UnionCasesAndKeys) {
  // The nine configuration cases labelled 0 to 8, no default.
  const auto& cv = factory().get_type_object("ConfigurationValue", true)->complete().union_type().member_seq();
  ASSERT_EQ(cv.size(), 9u);
  for (std::int32_t i = 0; i < 9; ++i) {
    EXPECT_EQ(cv[static_cast<std::size_t>(i)].common().label_seq(), (std::vector<std::int32_t>{i}));
    EXPECT_FALSE(cv[static_cast<std::size_t>(i)].common().member_flags().IS_DEFAULT());
  }
  std::vector<std::int32_t> fourOctets;
  for (const auto& m : factory().get_type_object("ParameterValues", true)->complete().union_type().member_seq()) {
    if (m.detail().name() == "fourOctets") fourOctets = m.common().label_seq();
  }
  EXPECT_EQ(fourOctets, (std::vector<std::int32_t>{6, 12, 13}));
  // The keyed topic types name their key, complete and minimal; no other
  // member is a key.
  for (const auto& t : module_text::topics()) {
    const auto& complete = factory().get_type_object(t.type, true)->complete().struct_type().member_seq();
    const auto& minimal = factory().get_type_object(t.type, false)->minimal().struct_type().member_seq();
    ASSERT_EQ(complete.size(), minimal.size());
    for (std::size_t i = 0; i < complete.size(); ++i) {
      const bool key = complete[i].detail().name() == t.key;
      EXPECT_EQ(complete[i].common().member_flags().IS_KEY(), key) << t.type;
      EXPECT_EQ(minimal[i].common().member_flags().IS_KEY(), key) << t.type;
      EXPECT_EQ(complete[i].detail().ann_custom().size(), key ? 1u : 0u) << t.type;
    }
  }
}

// A dynamic type of every named type; the topic types' as keyed as ours.
TEST(IdlDescriptions, DynamicTypesFromEveryDescription) {
  for (const idl::NamedType& t : idl::namedTypes()) {
    const xt::DynamicType_ptr type = factory().build_dynamic_type(t.name, factory().get_type_identifier(t.name, true),
                                                                  factory().get_type_object(t.name, true));
    ASSERT_TRUE(type != nullptr) << t.name;
    EXPECT_EQ(type->get_name(), t.name);
  }
  for (const auto& t : module_text::topics()) {
    const xt::DynamicType_ptr type = factory().build_dynamic_type(t.type, factory().get_type_identifier(t.type, true),
                                                                  factory().get_type_object(t.type, true));
    xt::DynamicPubSubType support(type);
    EXPECT_STREQ(support.getName(), t.type);
    EXPECT_EQ(support.m_isGetKeyDefined, std::string(t.key) != "") << t.type;
  }
}

// Samples written by our serialisers, in either byte order, read into
// dynamic data and written again by Fast DDS: the same octets as ours. Fast
// DDS's dynamic data takes no union without a branch, and writes a branch
// back under its first label, so every union here has a branch, under its
// first label.
template <class T>
void readByFastDds(std::mt19937& rng) {
  const char* name = idl::Traits<T>::idl_name;
  SCOPED_TRACE(name);
  const xt::DynamicType_ptr type =
      factory().build_dynamic_type(name, factory().get_type_identifier(name, true), factory().get_type_object(name, true));
  xt::DynamicPubSubType support(type);
  for (int round = 0; round < 10; ++round) {
    const T sample = random_samples::make<T>(rng, {.firstLabels = true});
    std::vector<std::uint8_t> ours;
    ASSERT_TRUE(ddscdr::encode(sample, ours, eprosima::fastcdr::Cdr::LITTLE_ENDIANNESS));
    for (auto order : {eprosima::fastcdr::Cdr::LITTLE_ENDIANNESS, eprosima::fastcdr::Cdr::BIG_ENDIANNESS}) {
      std::vector<std::uint8_t> bytes;
      ASSERT_TRUE(ddscdr::encode(sample, bytes, order));
      eprosima::fastrtps::rtps::SerializedPayload_t in(static_cast<std::uint32_t>(bytes.size()));
      std::copy(bytes.begin(), bytes.end(), in.data);
      in.length = static_cast<std::uint32_t>(bytes.size());
      xt::DynamicData* data = xt::DynamicDataFactory::get_instance()->create_data(type);
      ASSERT_TRUE(support.deserialize(&in, data));
      eprosima::fastrtps::rtps::SerializedPayload_t out(support.getSerializedSizeProvider(data)() + 16);
      ASSERT_TRUE(support.serialize(data, &out));
      EXPECT_EQ(std::vector<std::uint8_t>(out.data, out.data + out.length), ours);
      xt::DynamicDataFactory::get_instance()->delete_data(data);
    }
  }
}

TEST(IdlDescriptions, SamplesOfEveryTopicTypeReadAsDynamicData) {
  std::mt19937 rng(7);
  int topics = 0;
#define OHMLANE_IDL_TOPIC(T_) readByFastDds<T_>(rng), ++topics;
#define OHMLANE_IDL_KEYED_TOPIC(T_, K_) OHMLANE_IDL_TOPIC(T_)
#include "dds/idl_module.def"
  EXPECT_EQ(topics, 13);
}

}  // namespace
