/*
 * Keeps encoded bodies in a tree with one level per path segment, and decodes a body anew on each
 * successful lookup. Storing, lookup and invalidation start below the node they are called on and
 * cut paths with the same splitter, so they agree on which node a path names. Storing to a node or
 * invalidating it discards its descendants. A separate function resolves an invalidation entry
 * against a URL into such a path.
 */
#include "zelm/zelm_cache.h"

#include <utility>
#include <vector>

#include "zelm/zelm_decoder.h"

namespace zelm {

namespace {

using Children = std::map<std::string, CacheNode, std::less<>>;

struct Segment {
  std::string_view name;
  std::string_view rest;  // what follows the "/" after the name
  bool last;              // no "/" after the name
};

// Leading and repeated slashes are skipped, but a trailing one counts: "/a//b" gives "a" then "b",
// while "a/" gives "a" and then a last segment with an empty name, which is a child of its own.
Segment nextSegment(std::string_view path) {
  std::size_t begin = path.find_first_not_of('/');
  path.remove_prefix(begin == std::string_view::npos ? path.size() : begin);
  std::size_t slash = path.find('/');
  if (slash == std::string_view::npos) return {path, {}, true};
  return {path.substr(0, slash), path.substr(slash + 1), false};
}

// Frees a subtree level by level, so a path of any length is released
// without deep recursion.
void dropChildren(Children& children) noexcept {
  if (children.empty()) return;
  std::vector<Children> work;
  work.push_back(std::move(children));
  children.clear();
  while (!work.empty()) {
    Children level = std::move(work.back());
    work.pop_back();
    for (auto& entry : level) {
      if (!entry.second.children.empty()) {
        work.push_back(std::move(entry.second.children));
        // A moved-from map need not be empty; clearing it keeps the node's destructor from
        // descending again when level is destroyed.
        entry.second.children.clear();
      }
    }
  }
}

}  // namespace

CacheNode::~CacheNode() { dropChildren(children); }

void CacheNode::store(std::string_view path, std::string bytes) {
  CacheNode* node = this;
  for (;;) {
    Segment segment = nextSegment(path);
    auto child = node->children.find(segment.name);
    if (child == node->children.end()) child = node->children.emplace(std::string(segment.name), CacheNode()).first;
    node = &child->second;
    if (segment.last) break;
    path = segment.rest;
  }
  node->body = std::move(bytes);
  node->stored = true;
  // Storing "a/b" drops "a/b/c" but leaves the body of "a" as it was.
  dropChildren(node->children);
}

bool CacheNode::lookup(std::string_view path, Object& value) const {
  const CacheNode* node = this;
  for (;;) {
    Segment segment = nextSegment(path);
    auto child = node->children.find(segment.name);
    if (child == node->children.end()) return false;
    node = &child->second;
    if (segment.last) break;
    path = segment.rest;
  }
  // Nodes made only on the way to a longer path have no body and count as a miss, with value still
  // untouched.
  if (!node->stored) return false;
  Decoder decoder;
  decoder.start(value);
  decoder.write(node->body.data(), static_cast<std::int32_t>(node->body.size()));
  return true;
}

void CacheNode::invalidate(std::string_view path) {
  std::vector<std::pair<CacheNode*, std::string_view>> work{{this, path}};
  while (!work.empty()) {
    auto [node, rest] = work.back();
    work.pop_back();
    Segment segment = nextSegment(rest);
    auto child = node->children.find(segment.name);
    // A child whose name is literally "*" wins; only without one does "*" match all children.
    bool wildcard = child == node->children.end() && segment.name == "*";
    if (segment.last) {
      if (child != node->children.end()) {
        node->children.erase(child);
      } else if (wildcard) {
        dropChildren(node->children);
      }
    } else if (child != node->children.end()) {
      work.emplace_back(&child->second, segment.rest);
    } else if (wildcard) {
      for (auto& entry : node->children) work.emplace_back(&entry.second, segment.rest);
    }
  }
}

void CacheNode::clear() {
  body.clear();
  stored = false;
  dropChildren(children);
}

std::string resolveInvalidation(std::string_view url, std::string_view entry) {
  std::vector<std::string_view> segments;
  auto split = [](std::string_view text, auto&& piece) {
    for (;;) {
      std::size_t slash = text.find('/');
      piece(text.substr(0, slash), slash == std::string_view::npos);
      if (slash == std::string_view::npos) return;
      text.remove_prefix(slash + 1);
    }
  };
  std::size_t lastSlash = url.rfind('/');
  if (lastSlash != std::string_view::npos) {
    split(url.substr(0, lastSlash), [&](std::string_view piece, bool) {
      if (!piece.empty()) segments.push_back(piece);
    });
  }
  // With URL "a/b/c", entry "d" gives "a/b/d", but "/d" keeps only the first segment and gives
  // "a/d".
  if (!entry.empty() && entry.front() == '/' && segments.size() > 1) segments.resize(1);
  split(entry, [&](std::string_view piece, bool final) {
    if (piece.empty()) {
      // Keeps an entry's trailing slash, so "d/" gives "a/b/d/"; an empty entry adds none.
      if (final && !entry.empty()) segments.push_back(piece);
    } else if (piece == "..") {
      // The first segment stays, however many ".." follow.
      if (segments.size() > 1) segments.pop_back();
    } else if (piece != ".") {
      segments.push_back(piece);
    }
  });
  std::string path;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) path += '/';
    path += segments[i];
  }
  return path;
}

}  // namespace zelm
