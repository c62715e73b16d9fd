/*
 * Decides on the receive path whether a serialised sample is passed on, by decoding one field of
 * it and comparing that field. The factory matches the blank-free expression and the topic type
 * against two fixed pairs and builds the filter for that pair. Each evaluation goes through
 * fieldOf, which rejects a malformed payload, and then tests the value, for the target filter with
 * sqlLike. The pattern is the only state that changes after creation, and a mutex guards it
 * because parameters can be replaced while samples are being evaluated.
 */
#include "dds/content_filter.h"

#include <fastcdr/Cdr.h>
#include <fastcdr/FastBuffer.h>

#include <cctype>
#include <mutex>

#include "dds/cdr.h"
#include "dds/field_access.h"

using eprosima::fastcdr::Cdr;
using eprosima::fastcdr::FastBuffer;
using eprosima::fastdds::dds::IContentFilter;
using ReturnCode = eprosima::fastrtps::types::ReturnCode_t;

// Matches greedily and goes back only to the latest %, so no recursion is needed. For text "abcbd"
// and pattern "a%bd", the % first takes nothing and "b" matches, but "c" fails against "d"; the
// run then grows to "bc" and the rest, "bd", matches.
bool sqlLike(std::string_view text, std::string_view pattern) {
  std::size_t t = 0, p = 0;
  std::size_t starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '_' || pattern[p] == text[t])) {
      ++t;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '%') {
      starP = p++;
      starT = t;
    } else if (starP != std::string_view::npos) {
      // The latest % takes one more character and the pattern restarts just behind it. starT only
      // moves forward, so the loop ends.
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '%') ++p;
  // The text is used up here, so what is left of the pattern may only be % signs, which match an
  // empty run.
  return p == pattern.size();
}

#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace {

// The value of one field of a serialised sample that is well-formed as a
// whole. Reading the field checks every member before it, so the last
// member needs no separate pass.
template <class T>
bool fieldOf(const IContentFilter::SerializedPayload& payload, const char* field, ddsfields::FieldValue& out) {
  const auto& names = ddsfields::FieldAccess<T>::instance().fieldNames();
  bool last = !names.empty() && names.back() == field;
  // Validation must come first for a field that is not the last, because reading it alone would
  // leave the members behind it unchecked.
  if (!last && !ddscdr::validate<T>(payload.data, payload.length)) return false;
  try {
    FastBuffer buffer(reinterpret_cast<char*>(payload.data), payload.length);
    Cdr cdr(buffer, Cdr::DEFAULT_ENDIAN, Cdr::DDS_CDR);
    // Takes the byte order from the payload's own header, replacing the default given to the
    // constructor, so it has to run before the field is read.
    cdr.read_encapsulation();
    out = ddsfields::FieldAccess<T>::instance().serializedValue(
        cdr, reinterpret_cast<const char*>(payload.data) + payload.length, field);
    return true;
  } catch (...) {
    return false;
  }
}

// targetLogicalNodeID LIKE %0
class TargetFilter final : public IContentFilter {
public:
  void setPattern(std::string pattern) {
    std::lock_guard<std::mutex> hold(lock_);
    pattern_ = std::move(pattern);
  }
  bool evaluate(const SerializedPayload& payload, const FilterSampleInfo&, const GUID_t&) const override {
    ddsfields::FieldValue value;
    if (!fieldOf<Message>(payload, "targetLogicalNodeID", value)) return false;
    // Taken only after decoding, so a change of pattern waits for one comparison at most.
    std::lock_guard<std::mutex> hold(lock_);
    return sqlLike(std::get<std::string>(value), pattern_);
  }

private:
  mutable std::mutex lock_;
  std::string pattern_;
};

// type='QTLConfigurationResponse'
class ResponseFilter final : public IContentFilter {
public:
  bool evaluate(const SerializedPayload& payload, const FilterSampleInfo&, const GUID_t&) const override {
    ddsfields::FieldValue value;
    if (!fieldOf<QTLConfiguration>(payload, "type", value)) return false;
    return std::get<std::uint32_t>(value) == QTLConfigurationResponse;
  }
};

// Lets the factory accept any spacing: "targetLogicalNodeID LIKE %0" becomes
// "targetLogicalNodeIDLIKE%0". Upper and lower case still have to agree.
std::string withoutBlanks(const char* text) {
  std::string out;
  for (const char* c = text; *c != '\0'; ++c) {
    if (std::isspace(static_cast<unsigned char>(*c)) == 0) out += *c;
  }
  return out;
}

// A parameter as DDS passes it: a quoted literal, or the bare text.
std::string literal(const char* text) {
  std::string s = text != nullptr ? text : "";
  // Removes one pair of quotes, so 'abc' in quotes gives abc. The length test keeps a lone quote
  // from counting as both the first and the last character.
  if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'') s = s.substr(1, s.size() - 2);
  return s;
}

}  // namespace

ReturnCode ContentFilterFactory::create_content_filter(const char* filter_class_name, const char* type_name,
                                                       const eprosima::fastdds::dds::TopicDataType*,
                                                       const char* filter_expression,
                                                       const ParameterSeq& filter_parameters,
                                                       IContentFilter*& filter_instance) {
  try {
    if (filter_class_name == nullptr || std::string_view(filter_class_name) != kContentFilterClass ||
        type_name == nullptr) {
      return ReturnCode::RETCODE_BAD_PARAMETER;
    }
    std::string_view type(type_name);
    if (filter_expression == nullptr) {  // new parameters for an existing filter
      // The existing object is changed in place, so the pointer the caller holds stays valid.
      if (auto* target = dynamic_cast<TargetFilter*>(filter_instance)) {
        if (filter_parameters.length() != 1) return ReturnCode::RETCODE_BAD_PARAMETER;
        target->setPattern(literal(filter_parameters[0]));
        return ReturnCode::RETCODE_OK;
      }
      if (dynamic_cast<ResponseFilter*>(filter_instance) != nullptr) {
        return filter_parameters.length() == 0 ? ReturnCode::RETCODE_OK : ReturnCode::RETCODE_BAD_PARAMETER;
      }
      return ReturnCode::RETCODE_BAD_PARAMETER;
    }
    std::string expression = withoutBlanks(filter_expression);
    // filter_instance is written only when a filter has been made; the refusals leave it as it
    // was.
    if (type == "Message" && expression == "targetLogicalNodeIDLIKE%0" && filter_parameters.length() == 1) {
      auto* filter = new TargetFilter();
      filter->setPattern(literal(filter_parameters[0]));
      filter_instance = filter;
      return ReturnCode::RETCODE_OK;
    }
    if (type == "QTLConfiguration" && expression == "type='QTLConfigurationResponse'" &&
        filter_parameters.length() == 0) {
      filter_instance = new ResponseFilter();
      return ReturnCode::RETCODE_OK;
    }
    return ReturnCode::RETCODE_UNSUPPORTED;
  } catch (...) {
    // An exception, such as a failed allocation, becomes a return code here and does not travel on
    // into the calling library.
    return ReturnCode::RETCODE_OUT_OF_RESOURCES;
  }
}

ReturnCode ContentFilterFactory::delete_content_filter(const char*, IContentFilter* filter_instance) {
  // The cast finds the concrete type that delete needs. A null pointer fails both casts and is
  // answered with RETCODE_BAD_PARAMETER.
  if (auto* target = dynamic_cast<TargetFilter*>(filter_instance)) {
    delete target;
  } else if (auto* response = dynamic_cast<ResponseFilter*>(filter_instance)) {
    delete response;
  } else {
    return ReturnCode::RETCODE_BAD_PARAMETER;
  }
  return ReturnCode::RETCODE_OK;
}
