#include "zelm/json_path.h"

#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Frees Jansson's output with the allocator Jansson was given, whichever
// that is at the time.
struct JanssonFree {
  void operator()(char* text) const {
    json_malloc_t mallocFn = nullptr;
    json_free_t freeFn = nullptr;
    json_get_alloc_funcs(&mallocFn, &freeFn);
    if (freeFn != nullptr) {
      freeFn(text);
    } else {
      std::free(text);
    }
  }
};

// The number after the opening bracket or brace, as strtol with base 0
// reads it (no digits give 0).
long pieceIndex(const std::string& piece) { return std::strtol(piece.c_str() + 1, nullptr, 0); }

json_t* arrayElement(json_t* value, long index) {
  if (!json_is_array(value) || index < 0 || static_cast<size_t>(index) >= json_array_size(value)) {
    return nullptr;
  }
  return json_array_get(value, static_cast<size_t>(index));
}

json_t* memberAt(json_t* value, long index) {
  if (!json_is_object(value) || index < 0 || static_cast<size_t>(index) >= json_object_size(value)) {
    return nullptr;
  }
  void* iter = json_object_iter(value);
  for (long i = 0; i < index && iter != nullptr; ++i) {
    iter = json_object_iter_next(value, iter);
  }
  return iter != nullptr ? json_object_iter_value(iter) : nullptr;
}

json_t* memberByKey(json_t* value, const std::string& key) {
  if (!json_is_object(value)) {
    return nullptr;
  }
  return json_object_getn(value, key.data(), key.size());
}

}  // namespace

void jsonDump(json_t* value, std::string& text) {
  text.clear();
  if (!json_is_object(value) && !json_is_array(value)) {
    return;
  }
  std::unique_ptr<char, JanssonFree> dumped(json_dumps(value, 0));
  if (dumped) {
    text.assign(dumped.get());
  }
}

std::map<std::string, json_t*> jsonMembers(json_t* value) {
  std::map<std::string, json_t*> members;
  jsonCollectMembers(members, value);
  return members;
}

void jsonCollectMembers(std::map<std::string, json_t*>& members, json_t* value) {
  if (!json_is_object(value)) {
    return;
  }
  // Depth first without recursion: each level keeps its object and the
  // iterator of its next member.
  std::vector<std::pair<json_t*, void*>> levels;
  levels.emplace_back(value, json_object_iter(value));
  while (!levels.empty()) {
    auto& [object, iter] = levels.back();
    if (iter == nullptr) {
      levels.pop_back();
      continue;
    }
    std::string key(json_object_iter_key(iter), json_object_iter_key_len(iter));
    json_t* member = json_object_iter_value(iter);
    iter = json_object_iter_next(object, iter);
    members[std::move(key)] = member;
    if (json_is_object(member)) {
      levels.emplace_back(member, json_object_iter(member));
    }
  }
}

std::string jsonStringValue(json_t* value) {
  if (!json_is_string(value)) {
    return std::string();
  }
  return std::string(json_string_value(value));
}

json_t* jsonGetPath(const std::string& path, json_t* root) {
  json_t* current = root;
  size_t start = 0;
  while (current != nullptr) {
    const size_t end = path.find('/', start);
    const std::string piece = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!piece.empty() && piece[0] == '[') {
      current = arrayElement(current, pieceIndex(piece));
    } else if (!piece.empty() && piece[0] == '{') {
      current = memberAt(current, pieceIndex(piece));
    } else {
      current = memberByKey(current, piece);
    }
    if (end == std::string::npos) {
      break;
    }
    start = end + 1;
  }
  return current;
}

json_t* jsonSetPath(json_t* root, const std::string& path, const std::string& text) {
  if (json_t* found = jsonGetPath(path, root)) {
    if (json_is_string(found)) {
      // Refused for text that is not valid UTF-8; the string keeps its text.
      json_string_setn(found, text.data(), text.size());
    }
    return found;
  }
  json_t* created = json_stringn(text.data(), text.size());
  if (created == nullptr) {
    return nullptr;
  }
  // Takes the new string over, and releases it when it cannot be set.
  if (json_object_setn_new(root, path.data(), path.size(), created) != 0) {
    return nullptr;
  }
  return created;
}
