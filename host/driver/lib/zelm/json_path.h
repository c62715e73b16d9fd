#pragma once
// Helpers on Jansson values: text output, member collection, string reading,
// and reading and setting by a slash-separated path. A path piece "[n]"
// selects array element n, "{n}" the n-th member of an object (n read as
// strtol with base 0 reads it), any other piece the member with that exact
// key. Values passed in are borrowed, and so are the values returned.
#include <jansson.h>

#include <map>
#include <memory>
#include <string>

// An owned reference to a Jansson value, released with it.
struct JsonRelease {
  void operator()(json_t* value) const { json_decref(value); }
};
using JsonDocument = std::unique_ptr<json_t, JsonRelease>;

// Text of an object or array as Jansson writes it (insertion order, ", " and
// ": ", no indentation); empty for no value, any other type, or a failure.
void jsonDump(json_t* value, std::string& text);

// The members of an object and, depth first, of the objects inside it, by
// key; a later member with the same key replaces an earlier one. Empty for
// anything but an object.
std::map<std::string, json_t*> jsonMembers(json_t* value);
void jsonCollectMembers(std::map<std::string, json_t*>& members, json_t* value);

// Text of a JSON string up to its first NUL byte; empty for anything else.
std::string jsonStringValue(json_t* value);

// The value at the path, or null.
json_t* jsonGetPath(const std::string& path, json_t* root);

// Sets a JSON string at the path. A string found there takes the text; any
// other value found there is left as it is and returned. When nothing is
// found, a new string becomes the member of the root object whose key is the
// whole path (no objects are made along it). Null when nothing could be set:
// the root is not an object, or the text or path is not valid UTF-8.
json_t* jsonSetPath(json_t* root, const std::string& path, const std::string& text);
