/*
 * Converts between zelm::Object and the ConfigurationValue union that travels over DDS, and builds
 * objects from parsed JSON. On the way out the object's type picks the branch, with arrays and
 * objects sent as text. On the way in the branch picks the conversion, and a compressed value is
 * first unpacked and then treated like plain text of its inner label. JSON text is parsed, checked
 * for integer range and then converted under a node budget. Failures leave as exceptions, and a
 * received error value is itself turned into one.
 */
#include "dds/configuration_value.h"

#include <zstd.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <sstream>

#include "zelm/json_path.h"
#include "errors/error_codes.h"
#include "platform/text.h"

namespace {

// Serves the message of DDSTypeException. Labels without a case here, numbers and sequences among
// them, show as "Unknown".
const char* kindOf(std::uint32_t label) {
  switch (label) {
    case ConfigurationTypeString: return "String";
    case ConfigurationTypeJson: return "JSON";
    case ConfigurationTypeError: return "Error";
    default: return "Unknown";
  }
}

// Being noreturn, it lets callers go straight on after a failed check without an else or a dummy
// return.
[[noreturn]] void internal(const std::string& text) { throw DDSException(text, error_codes::internalError); }

// Decompressed text of one zstd frame, checked against its header and the
// limit before anything is allocated.
std::string decompress(const std::vector<std::uint8_t>& data) {
  unsigned long long declared = ZSTD_getFrameContentSize(data.data(), data.size());
  // zstd reports both failures as the highest values of the type, so they are tested before the
  // limit; otherwise they would be reported as enormous sizes.
  if (declared == ZSTD_CONTENTSIZE_ERROR) internal("Compressed value has an invalid frame header");
  if (declared == ZSTD_CONTENTSIZE_UNKNOWN) internal("Compressed value does not state its size");
  if (declared > kMaxDecompressedValue) {
    internal("Compressed value of " + std::to_string(declared) + " octets exceeds the limit of " +
             std::to_string(kMaxDecompressedValue) + " octets");
  }
  std::string text(static_cast<std::size_t>(declared), '\0');
  if (declared == 0) return text;
  // The buffer is exactly the declared size. Content that is longer makes zstd return an error,
  // and content that is shorter is caught by the comparison below.
  std::size_t got = ZSTD_decompress(text.data(), text.size(), data.data(), data.size());
  if (ZSTD_isError(got)) internal(std::string("Compressed value could not be decompressed: ") + ZSTD_getErrorName(got));
  if (got != declared) {
    internal("Compressed value holds " + std::to_string(got) + " octets, its header states " +
             std::to_string(declared));
  }
  return text;
}

// JSON integers are 32-bit values in the instruments' configuration.
bool integersFit(json_t* value, std::size_t depth = 0) {
  // Both ends of the range are allowed: 2147483647 passes and 2147483648 does not. Reals are not
  // tested, so 3000000000.0 passes.
  if (json_is_integer(value)) {
    json_int_t n = json_integer_value(value);
    return n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max();
  }
  // Limits the recursion on deeply nested input.
  if (depth > 4096) return false;
  if (json_is_array(value)) {
    for (std::size_t i = 0; i < json_array_size(value); ++i) {
      if (!integersFit(json_array_get(value, i), depth + 1)) return false;
    }
  } else if (json_is_object(value)) {
    const char* key;
    json_t* member;
    json_object_foreach(value, key, member) {
      if (!integersFit(member, depth + 1)) return false;
    }
  }
  return true;
}

// The budget is passed by reference and shared by the whole tree, so it limits the total number of
// nodes and not the depth or one branch. Each call takes one unit for its own value.
zelm::Object convert(json_t* value, std::size_t& budget) {
  if (budget == 0) internal("JSON value is too large to convert");
  --budget;
  switch (json_typeof(value)) {
    case JSON_OBJECT: {
      zelm::Object out;
      // Set before any member is added, so that {} still comes out as an object.
      out.setType(zelm::Object::OBJECT);
      std::map<std::string, json_t*> members = jsonMembers(value);
      // Collecting the members is work too: it is charged to the budget.
      if (members.size() >= budget) internal("JSON value is too large to convert");
      // A member thus costs two units, one here and one in its own call. For {"a":1,"b":2} and a
      // budget of 10, the object leaves 9, the members 7 and their values 5.
      budget -= members.size();
      for (const auto& [key, member] : members) out.member(key) = convert(member, budget);
      return out;
    }
    case JSON_ARRAY: {
      zelm::Object out;
      out.setType(zelm::Object::ARRAY);
      std::size_t n = json_array_size(value);
      // Elements are charged just by their own calls, so an array of three numbers costs four
      // units.
      for (std::size_t i = 0; i < n; ++i) out.element(static_cast<unsigned>(i)) = convert(json_array_get(value, i), budget);
      return out;
    }
    case JSON_STRING: return zelm::Object(jsonStringValue(value));
    case JSON_INTEGER: return zelm::Object(static_cast<std::int64_t>(json_integer_value(value)));
    case JSON_REAL: return zelm::Object(json_real_value(value));
    case JSON_TRUE: return zelm::Object(true);
    case JSON_FALSE: return zelm::Object(false);
    // JSON null ends up here and becomes a default-constructed object.
    default: return zelm::Object();
  }
}

// Releases the parsed tree on every way out, including the throws in fromJsonText. json_decref
// accepts null, so a failed parse needs no special case. Don't copy it: each copy would release
// the same reference.
struct JsonRef {
  json_t* value;
  ~JsonRef() { json_decref(value); }
};

zelm::Object fromJsonText(const std::string& text) {
  json_error_t error;
  // A text of one scalar (null, a number, a string) is a value too.
  JsonRef parsed{json_loads(text.c_str(), JSON_DECODE_ANY, &error)};
  if (parsed.value == nullptr) internal(std::string("JSON value could not be parsed: ") + error.text);
  // Has to come before the conversion, which takes integers as 64-bit and does not check their
  // range.
  if (!integersFit(parsed.value)) internal("JSON value holds an integer outside 32 bits");
  return object_from_json(parsed.value);
}

zelm::Object fromSequence(const std::string& text) {
  zelm::Object out;
  out.setType(zelm::Object::ARRAY);
  unsigned i = 0;
  // Each piece stays a string, even if it looks like a number: "1,2" gives "1" and "2".
  for (auto& piece : platform::splitAt(text, ',')) out.element(i++) = zelm::Object(std::move(piece));
  return out;
}

// The text labels, shared by plain and decompressed values.
zelm::Object fromText(std::uint32_t label, std::string text) {
  switch (label) {
    case ConfigurationTypeSequence: return fromSequence(text);
    case ConfigurationTypeString: return zelm::Object(std::move(text));
    case ConfigurationTypeJson: return fromJsonText(text);
    default: throw DDSTypeException(label);
  }
}

}  // namespace

DDSTypeException::DDSTypeException(std::uint32_t label)
    : DDSException(std::string("Expected ") + "String" + " but got " + kindOf(label)) {}

// A string is returned as it is, without quotes. Other types are printed through a stream set to
// fixed notation with 15 decimals, which keeps exponents out of doubles written to it.
std::string object_to_text(const zelm::Object& value) {
  if (value.type() == zelm::Object::STRING) return value.stringValue();
  std::ostringstream out;
  out.setf(std::ios::fixed, std::ios::floatfield);
  out.precision(15);
  out << value;
  return out.str();
}

ConfigurationValue to_configuration_value(const zelm::Object& value) {
  ConfigurationValue out;
  switch (value.type()) {
    // Undefined has no branch of its own, so the receiver can't tell it from an empty string.
    case zelm::Object::UNDEFINED: out.stringValue(""); break;
    case zelm::Object::INTEGER: out.intValue(value.asInteger()); break;
    case zelm::Object::BOOLEAN: out.boolValue(value.asBoolean()); break;
    case zelm::Object::REAL: out.floatValue(value.asReal()); break;
    case zelm::Object::STRING: out.stringValue(value.stringValue()); break;
    case zelm::Object::ARRAY: out.sequenceValue(object_to_text(value)); break;
    case zelm::Object::OBJECT: out.jsonValue(object_to_text(value)); break;
    default:
      // A type without a branch is reported on standard output and still sent, as its text.
      std::printf("Unknown zelm type %s\n", zelm::Object::typeName(value.type()).c_str());
      out.stringValue(object_to_text(value));
      break;
  }
  return out;
}

// Switches on the branch number, not on the label. Branches without a case end in
// DDSTypeException, which is given the label.
zelm::Object from_configuration_value(const ConfigurationValue& value) {
  switch (value.branch()) {
    case 1: return zelm::Object(value.boolValue());
    case 2: return zelm::Object(value.intValue());
    case 3: return zelm::Object(value.floatValue());
    case 4: return fromSequence(value.sequenceValue());
    case 5: return zelm::Object(value.stringValue());
    case 6: return fromJsonText(value.jsonValue());
    case 7: {
      const CompressedData& c = value.compressedValue();
      std::uint32_t label = c.uncompressedType;
      // Only the text labels have a compressed form.
      if (label != ConfigurationTypeSequence && label != ConfigurationTypeString && label != ConfigurationTypeJson) {
        // Thrown before decompress is called, so no work is spent on data that could not be
        // converted anyway.
        throw DDSTypeException(label);
      }
      return fromText(label, decompress(c.data));
    }
    case 9: {
      const Error& e = value.errorValue();
      // An error value never yields an object. A nonzero code is passed on with its message; code
      // 0 gives a general exception instead.
      if (e.errorCode != 0) throw DDSRemoteException(e.errorMessage, e.errorCode);
      throw DDSException("Fatal Error in extract");
    }
    default: throw DDSTypeException(value._d());
  }
}

zelm::Object object_from_json(json_t* value) {
  // Every call starts with a full budget. Integer range is not checked here; fromJsonText does
  // that before it calls.
  std::size_t budget = kMaxJsonNodes;
  return convert(value, budget);
}
