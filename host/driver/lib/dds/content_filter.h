#pragma once
// Content filters of the driver's topics, evaluated by Fast DDS on the
// serialised sample (on the receive thread, and on the writer's side when
// the writer's participant knows the filter class too). Register one factory
// per participant under kContentFilterClass; it makes exactly the two
// filters the driver uses:
//   topic type "Message":           targetLogicalNodeID LIKE %0
//                                    (SQL LIKE: % any run, _ any one character)
//   topic type "QTLConfiguration":  type='QTLConfigurationResponse'
// and refuses every other expression.
//
// Every filter first checks that the whole payload is a well-formed sample,
// so a sample that would not deserialise never reaches the reader.
#include <fastdds/dds/topic/IContentFilterFactory.hpp>

#include <string>
#include <string_view>

inline constexpr const char* kContentFilterClass = "OHMLANE_FILTER";

// SQL LIKE over the whole text; no escape character.
bool sqlLike(std::string_view text, std::string_view pattern);

// Fast DDS's filter interfaces have no virtual destructor; objects are
// deleted through their own type only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class ContentFilterFactory final : public eprosima::fastdds::dds::IContentFilterFactory {
public:
  ReturnCode_t create_content_filter(const char* filter_class_name, const char* type_name,
                                     const eprosima::fastdds::dds::TopicDataType* data_type,
                                     const char* filter_expression, const ParameterSeq& filter_parameters,
                                     eprosima::fastdds::dds::IContentFilter*& filter_instance) override;
  ReturnCode_t delete_content_filter(const char* filter_class_name,
                                     eprosima::fastdds::dds::IContentFilter* filter_instance) override;
};
#pragma GCC diagnostic pop
