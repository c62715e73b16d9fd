/*
 * Converts between the text of a key's file and a KeyFile in memory. parseKeyFile cuts the text at
 * newlines and parseLine stores what it recognises through KeyFile::set, so a value name repeated
 * in another ASCII case leaves one entry holding the last value. formatKeyFile writes the same
 * line forms in vector order. The format depends on escaped fields holding no raw blank or
 * newline, since those separate tokens and lines.
 */
#include "platform/registry/value_file.h"

#include <charconv>

#include "platform/registry/key_name.h"

namespace zrix::registry {

namespace {

// The colon marks a field even when nothing follows it, as with the default value's empty name; a
// token without it yields nullopt and its line is dropped.
std::optional<std::string> field(std::string_view token) {
  if (token.empty() || token[0] != ':') return std::nullopt;
  return unescapeField(token.substr(1));
}

// Splits at single blanks into exactly `count` tokens.
bool tokens(std::string_view line, std::string_view* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t blank = line.find(' ');
    // The last token may hold no further blank, so "sz :a :b c" fails for a count of three.
    if (i + 1 == count) {
      if (blank != std::string_view::npos) return false;
      out[i] = line;
    } else {
      if (blank == std::string_view::npos) return false;
      out[i] = line.substr(0, blank);
      line.remove_prefix(blank + 1);
    }
  }
  return true;
}

void parseLine(std::string_view line, KeyFile& file) {
  std::string_view t[3];
  if (line.starts_with("key ")) {
    if (!tokens(line, t, 2)) return;
    if (auto name = field(t[1])) file.name = *name;
    return;
  }
  if (!tokens(line, t, 3)) return;
  auto name = field(t[1]);
  auto data = field(t[2]);
  if (!name || !data) return;
  Value value;
  if (t[0] == "sz") {
    value = Value::string(*data);
  } else if (t[0] == "expand_sz") {
    value = {ValueType::ExpandString, *data, 0};
  } else if (t[0] == "dword") {
    std::uint32_t n = 0;
    // The whole field must be a decimal that fits 32 bits: "12x" stops early and 4294967296 is out
    // of range, so either line is skipped.
    const auto [end, ec] = std::from_chars(data->data(), data->data() + data->size(), n);
    if (ec != std::errc{} || end != data->data() + data->size() || data->empty()) return;
    value = Value::number(n);
  } else {
    return;
  }
  file.set(*name, value);
}

}  // namespace

// The pointer leads into the values vector, so a later set that appends, or an erase, can
// invalidate it.
NamedValue* KeyFile::find(std::string_view valueName) {
  for (auto& v : values) {
    if (equalsIgnoringCase(v.name, valueName)) return &v;
  }
  return nullptr;
}

void KeyFile::set(std::string_view valueName, const Value& value) {
  if (NamedValue* existing = find(valueName)) {
    existing->value = value;
  } else {
    values.push_back({std::string(valueName), value});
  }
}

bool KeyFile::erase(std::string_view valueName) {
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (equalsIgnoringCase(it->name, valueName)) {
      values.erase(it);
      return true;
    }
  }
  return false;
}

KeyFile parseKeyFile(std::string_view text) {
  KeyFile file;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Without a final newline, end is npos and substr takes the whole rest, so the last line is
    // still parsed.
    parseLine(text.substr(0, end), file);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return file;
}

std::string formatKeyFile(const KeyFile& file) {
  std::string out = "key :" + escapeField(file.name) + "\n";
  for (const auto& v : file.values) {
    switch (v.value.type) {
      case ValueType::String: out += "sz :"; break;
      case ValueType::ExpandString: out += "expand_sz :"; break;
      case ValueType::Dword: out += "dword :"; break;
    }
    out += escapeField(v.name);
    out += " :";
    out += v.value.type == ValueType::Dword ? std::to_string(v.value.dword) : escapeField(v.value.text);
    out += '\n';
  }
  return out;
}

}  // namespace zrix::registry
