// The whole message module against the instrument's declaration of it
// (module_text.h): every named type in order with its members, enumerators,
// labels and bounds, as the value types' own reflection renders them; each
// bound taken at the bound and one past it through the value type and the
// serialiser both ways; the union rules on every branch of every union.
#include <gtest/gtest.h>

#include <fastcdr/Cdr.h>
#include <fastcdr/FastBuffer.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "dds/cdr.h"
#include "dds/cdr_types.h"
#include "dds/idl_types.h"
#include "dds/type_support.h"
#include "dds/typed_endpoints.h"
#include "module_text.h"
#include "random_samples.h"

namespace {

using ddscdr::detail::In;
using eprosima::fastcdr::Cdr;
using eprosima::fastcdr::FastBuffer;

template <class T>
std::string sequenceText(const char* element, const char* name) {
  std::string text = std::string("typedef sequence<") + element;
  if (T::bound != 0) text += ", " + std::to_string(T::bound);
  return text + "> " + name;
}

template <class E>
std::string enumText() {
  std::string text = std::string("enum ") + idl::Traits<E>::idl_name + " {";
  const char* separator = " ";
  for (auto name : idl::Traits<E>::enumerators) {
    text += separator + std::string(name);
    separator = ", ";
  }
  return text + " }";
}

template <class S>
std::string structText() {
  std::string text = std::string("struct ") + idl::Traits<S>::idl_name + " { ";
  idl::Traits<S>::each([&](idl::Field f, auto) { text += std::string(f.type) + " " + f.name + "; "; });
  return text + "}";
}

template <class U>
std::string unionText() {
  using D = typename U::discriminator_type;
  std::string text = std::string("union ") + idl::Traits<U>::idl_name + " switch (" + idl::Traits<D>::idl_name + ") { ";
  for (const idl::Branch& b : U::idl_branches) {
    for (std::size_t l = 0; l < b.labelCount; ++l) text += "case " + enumeratorName(static_cast<D>(b.labels[l])) + ": ";
    text += std::string(b.type) + " " + b.name + "; ";
  }
  return text + "}";
}

// The module as the value types describe themselves.
std::vector<std::string> rendered() {
  std::vector<std::string> out;
#define OHMLANE_IDL_STRING(T_, N_) out.push_back("typedef string<" + std::to_string(T_::bound) + "> " #T_);
#define OHMLANE_IDL_TYPEDEF(T_, B_) out.push_back(std::string("typedef ") + idl::basicName<T_>() + " " #T_);
#define OHMLANE_IDL_SEQUENCE(T_, E_, N_) out.push_back(sequenceText<T_>(idl::declaredName<E_>(#E_), #T_));
#define OHMLANE_IDL_ENUM(T_, ...) out.push_back(enumText<T_>());
#define OHMLANE_IDL_STRUCT(T_) out.push_back(structText<T_>());
#define OHMLANE_IDL_UNION(T_, D_) out.push_back(unionText<T_>());
#include "dds/idl_module.def"
  return out;
}

TEST(IdlModule, EveryNamedTypeInDeclarationOrder) {
  const std::vector<std::string> actual = rendered();
  const std::vector<std::string>& expected = module_text::expected();
  ASSERT_EQ(actual.size(), 89u);
  ASSERT_EQ(expected.size(), 89u);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(actual[i], expected[i]) << "type " << i;
  // The names, kinds and repository identifiers the module lists.
  std::map<idl::Kind, int> kinds;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const idl::NamedType& t = idl::namedTypes()[i];
    EXPECT_NE(expected[i].find(std::string(" ") + t.name), std::string::npos) << t.name;
    EXPECT_EQ(idl::repositoryId(t.name), std::string("IDL:") + t.name + ":1.0");
    ++kinds[t.kind];
  }
  EXPECT_EQ(kinds[idl::Kind::Alias], 51);
  EXPECT_EQ(kinds[idl::Kind::Enumeration], 9);
  EXPECT_EQ(kinds[idl::Kind::Structure], 25);
  EXPECT_EQ(kinds[idl::Kind::Union], 4);
  EXPECT_EQ(idl::repositoryId<QTLConfiguration>(), "IDL:QTLConfiguration:1.0");
}

TEST(IdlModule, TopicTypesAndKeys) {
  std::vector<std::string> actual;
#define OHMLANE_IDL_TOPIC(T_) actual.push_back(#T_ " " + std::string(idl::Topic<T_>::keyed ? "keyed" : ""));
#define OHMLANE_IDL_KEYED_TOPIC(T_, K_) \
  actual.push_back(#T_ " " + std::string(idl::Topic<T_>::keyName)); \
  static_assert(std::is_same_v<T_##Seq, idl::Sequence<T_>>);
#include "dds/idl_module.def"
  std::vector<std::string> expected;
  for (const auto& t : module_text::topics()) expected.push_back(std::string(t.type) + " " + t.key);
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(idl::topicTypes().size(), 13u);
  // Each has its type support, under its name, keyed as it is.
  EXPECT_STREQ(AboutNodeTypeSupportImpl().getName(), "AboutNode");
  EXPECT_FALSE(AboutNodeTypeSupportImpl().m_isGetKeyDefined);
  EXPECT_TRUE(MultiSampleParameterDataQTLTypeSupportImpl().m_isGetKeyDefined);
  EXPECT_EQ(MessageTypeSupportImpl::repositoryId(), "IDL:MessageTypeSupport:1.0");
  EXPECT_EQ(TypedDataWriter<AboutNode>::repositoryId(), "IDL:AboutNodeDataWriter:1.0");
  EXPECT_EQ(TypedDataReader<ParameterData>::repositoryId(), "IDL:ParameterDataDataReader:1.0");
  for (const char* id : {"IDL:DDS/TypeSupport:1.0", "IDL:OpenDDS/DCPS/TypeSupport:1.0", "IDL:QTLConfigurationTypeSupport:1.0",
                         "IDL:omg.org/CORBA/LocalObject:1.0", "IDL:omg.org/CORBA/Object:1.0"}) {
    EXPECT_TRUE(QTLConfigurationTypeSupportImpl::is_a(id)) << id;
  }
  EXPECT_FALSE(QTLConfigurationTypeSupportImpl::is_a("IDL:MessageTypeSupport:1.0"));
  eprosima::fastdds::dds::TypeSupport message(new MessageTypeSupportImpl());
  EXPECT_NE(MessageTypeSupportImpl::narrow(message), nullptr);
  EXPECT_EQ(QTLConfigurationTypeSupportImpl::narrow(message), nullptr);
}

// Raw stream helpers: the value alone, no encapsulation header.
template <class T>
bool writes(const T& value) {
  std::vector<char> buffer(ddscdr::detail::size(value, 0) + 16);
  FastBuffer fast(buffer.data(), buffer.size());
  Cdr cdr(fast, Cdr::LITTLE_ENDIANNESS, Cdr::DDS_CDR);
  try {
    ddscdr::detail::write(cdr, value);
    return true;
  } catch (...) {
    return false;
  }
}

template <class T>
bool reads(std::vector<char> bytes) {
  FastBuffer fast(bytes.data(), bytes.size());
  Cdr cdr(fast, Cdr::LITTLE_ENDIANNESS, Cdr::DDS_CDR);
  In in{cdr, bytes.data() + bytes.size()};
  T value;
  try {
    ddscdr::detail::read(in, value);
    return true;
  } catch (...) {
    return false;
  }
}

// A string of n characters, or a sequence of n default elements, on the
// wire (written element by element, with no bound of its own).
template <class T>
std::vector<char> wireOf(std::size_t n) {
  std::vector<char> buffer(64 + n * 64);
  FastBuffer fast(buffer.data(), buffer.size());
  Cdr cdr(fast, Cdr::LITTLE_ENDIANNESS, Cdr::DDS_CDR);
  if constexpr (idl::Text<T>) {
    ddscdr::detail::putString(cdr, std::string(n, 'x'), 0);
  } else {
    ddscdr::detail::putCount(cdr, n, 0);
    for (std::size_t i = 0; i < n; ++i) ddscdr::detail::write(cdr, typename T::value_type{});
  }
  buffer.resize(cdr.getSerializedDataLength());
  return buffer;
}

std::string badParam(std::size_t length, std::size_t bound) {
  return "sequence length " + std::to_string(length) + " exceeds its bound of " + std::to_string(bound);
}

template <class T>
void checkBounded(std::size_t n);

template <class T>
void checkBound(const char* name, std::size_t declared) {
  SCOPED_TRACE(name);
  ASSERT_EQ(idl::boundOf<T>(), declared);
  const std::size_t n = declared;
  if constexpr (idl::SequenceType<T> && T::bound != 0) {
    checkBounded<T>(n);
  } else if constexpr (idl::SequenceType<T>) {
    // Unbounded: grows as asked, on the wire as in memory.
    T value;
    EXPECT_EQ(value.maximum(), 0u);
    value.length(70000);
    EXPECT_EQ(value.length(), 70000u);
    EXPECT_GE(value.maximum(), 70000u);
    EXPECT_TRUE(writes(value));
    EXPECT_TRUE(reads<T>(wireOf<T>(70000)));
  } else {
    // The value keeps any text; the writer refuses one over the bound.
    T at(n, 'x'), over(n + 1, 'x');
    EXPECT_EQ(over.size(), n + 1);
    EXPECT_TRUE(writes(at));
    EXPECT_FALSE(writes(over));
    EXPECT_TRUE(reads<T>(wireOf<T>(n)));
    EXPECT_FALSE(reads<T>(wireOf<T>(n + 1)));
  }
}

template <class T>
void checkBounded(std::size_t n) {
  {
    // The value type refuses the length before anything is made.
    T at(n);
    EXPECT_EQ(at.length(), n);
    EXPECT_EQ(T::maximum(), n);
    EXPECT_EQ(T().maximum(), n);
    auto refused = [&](auto&& raise) {
      try {
        raise();
        ADD_FAILURE() << "no refusal";
      } catch (const idl::BadParam& e) {
        EXPECT_EQ(std::string(e.what()), badParam(n + 1, n));
      }
    };
    refused([&] { T over(n + 1); });
    refused([&] { at.length(n + 1); });
    refused([&] { at.push_back(typename T::value_type{}); });
    refused([&] { at.resize(n + 1); });
    refused([&] { T over(std::vector<typename T::value_type>(n + 1)); });
    EXPECT_EQ(at.length(), n);
    EXPECT_TRUE(writes(at));
  }
  EXPECT_TRUE(reads<T>(wireOf<T>(n)));
  EXPECT_FALSE(reads<T>(wireOf<T>(n + 1)));
}

TEST(IdlModule, EveryBoundAtAndPastItBothWays) {
  int checked = 0;
#define OHMLANE_IDL_STRING(T_, N_) checkBound<T_>(#T_, N_), ++checked;
#define OHMLANE_IDL_SEQUENCE(T_, E_, N_) checkBound<T_>(#T_, N_), ++checked;
#include "dds/idl_module.def"
  EXPECT_EQ(checked, 48);
  // Unbounded strings (Error.errorMessage, the text branches) take any length.
  Error e{1, std::string(100000, 'e')};
  EXPECT_TRUE(writes(e));
}

// The union rules on one branch: its modifier sets its first label; _d
// moves among its labels and keeps the value, refuses another branch's
// label, and clears the branch for a value that is no label.
template <class U, class Set>
void checkBranch(const char* name, unsigned index, Set set) {
  SCOPED_TRACE(name);
  const idl::Branch& b = U::idl_branches[index - 1];
  U u;
  EXPECT_EQ(u._d(), kNoBranch);
  EXPECT_EQ(u.v_.index(), 0u);
  set(u);
  EXPECT_EQ(u._d(), b.labels[0]);
  EXPECT_EQ(u.v_.index(), index);
  const U before = u;
  for (std::size_t l = 0; l < b.labelCount; ++l) {
    u._d(b.labels[l]);
    EXPECT_EQ(u._d(), b.labels[l]);
    EXPECT_TRUE(u.v_ == before.v_);
  }
  // A label of another branch is refused and changes nothing.
  for (const idl::Branch& other : U::idl_branches) {
    if (&other == &b) continue;
    try {
      u._d(other.labels[0]);
      ADD_FAILURE() << "no refusal";
    } catch (const idl::BadParam& e) {
      EXPECT_STREQ(e.what(), "discriminator selects another branch");
    }
    EXPECT_EQ(u.v_.index(), index);
    break;
  }
  U copy = u;
  EXPECT_TRUE(copy == u);
  u = u;
  EXPECT_TRUE(copy == u);
  u._d(999);
  EXPECT_EQ(u._d(), 999u);
  EXPECT_EQ(u.v_.index(), 0u);
}

TEST(IdlModule, UnionRulesOnEveryBranch) {
  int branches = 0;
#define CHECK_BRANCH(type, b_, labels) \
  checkBranch<U>(#b_, U::idl_index_##b_, [](U& u) { u.b_(type{}); }), ++branches;
#define OHMLANE_IDL_UNION(T_, D_) \
  {                               \
    using U = T_;                 \
    OHMLANE_IDL_BRANCHES_##T_(CHECK_BRANCH) \
  }
#include "dds/idl_module.def"
#undef CHECK_BRANCH
  EXPECT_EQ(branches, 25 + 3 + 9 + 12);
}

// Random samples of every structure and union: the size pass gives the
// octets written, in both byte orders, and they read back equal.
template <class T>
void roundTrips(std::mt19937& rng, const char* name) {
  SCOPED_TRACE(name);
  const random_samples::Options odd{true, true};
  for (int round = 0; round < 40; ++round) {
    const T sample = random_samples::make<T>(rng, odd);
    for (auto order : {Cdr::LITTLE_ENDIANNESS, Cdr::BIG_ENDIANNESS}) {
      std::vector<std::uint8_t> out;
      ASSERT_TRUE(ddscdr::encode(sample, out, order));
      EXPECT_EQ(out.size(), 4 + ddscdr::serializedSize(sample));
      T back;
      ASSERT_TRUE(ddscdr::decode(out.data(), out.size(), back));
      EXPECT_TRUE(back == sample);
      EXPECT_TRUE(ddscdr::validate<T>(out.data(), out.size()));
      if (!out.empty()) {
        out.pop_back();  // one octet short
        EXPECT_FALSE(ddscdr::validate<T>(out.data(), out.size()) && ddscdr::decode(out.data(), out.size(), back) &&
                     back == sample);
      }
    }
  }
}

TEST(IdlModule, SizePassEqualsBytesWrittenForEveryType) {
  std::mt19937 rng(20261227);
  int types = 0;
#define OHMLANE_IDL_STRUCT(T_) roundTrips<T_>(rng, #T_), ++types;
#define OHMLANE_IDL_UNION(T_, D_) roundTrips<T_>(rng, #T_), ++types;
#include "dds/idl_module.def"
  EXPECT_EQ(types, 29);
}

TEST(IdlModule, DefaultValues) {
  QTLConfiguration q;
  EXPECT_EQ(q.hosts, "");
  EXPECT_EQ(q.targets.length(), 0u);
  EXPECT_EQ(q.targets.maximum(), 64u);
  EXPECT_EQ(q.path.maximum(), 0u);
  EXPECT_EQ(q.values.maximum(), 0u);
  AboutNode a;
  EXPECT_EQ(a.realNodeID.manufacturer, "");
  EXPECT_EQ(a.operationalStatus, OpStatusDefault);
  ParameterDataSeries s;
  EXPECT_EQ(s.samples._d(), kNoBranch);
  EXPECT_EQ(s.times._d(), kNoBranch);
  ParameterData d;
  EXPECT_EQ(d.value._d(), kNoBranch);
}

}  // namespace
