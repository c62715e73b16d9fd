#pragma once
// Conversions between the zelm value tree and the ConfigurationValue union
// that carries values in configuration requests and replies.
#include <jansson.h>

#include <cstddef>
#include <string>

#include "zelm/zelm_object.h"
#include "dds/dds_exceptions.h"
#include "dds/idl_types.h"

// The largest decompressed value accepted (the limit of HTTP text replies).
inline constexpr std::size_t kMaxDecompressedValue = 16u << 20;
// The largest value tree a JSON text may turn into (members of nested
// objects are repeated in the outer ones, so a short text can ask for a
// tree of exponential size).
inline constexpr std::size_t kMaxJsonNodes = 1u << 20;

ConfigurationValue to_configuration_value(const zelm::Object& value);

// Raises DDSRemoteException for an instrument's error value, DDSTypeException
// for a label with no zelm form, and DDSException with the driver's internal
// error code for a compressed value that cannot be decompressed within the
// limit or a JSON text that does not parse.
zelm::Object from_configuration_value(const ConfigurationValue& value);

// The value tree of a parsed JSON value; objects also take the members of
// the objects nested in them.
zelm::Object object_from_json(json_t* value);

// A string's own text; any other value's text form (reals fixed, 15 digits).
std::string object_to_text(const zelm::Object& value);
