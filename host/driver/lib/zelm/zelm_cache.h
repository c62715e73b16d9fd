#pragma once
// The reply cache of the zelm HTTP client: small encoded GET replies kept in
// a tree keyed by the segments of the request URL (host, optional port and
// path, no scheme). The client embeds the root as its cache member
// (zelm::Client::CacheNode is this type).
//
// Segments are the texts between "/" characters. At every level leading "/"
// characters are skipped, so doubled "/" make no empty segments, while a "/"
// at the end of a path makes a final empty segment. The host is the first
// segment.
#include <map>
#include <string>
#include <string_view>

#include "zelm/zelm_object.h"

namespace zelm {

class CacheNode {
public:
  CacheNode() = default;
  CacheNode(CacheNode&&) noexcept = default;
  CacheNode& operator=(CacheNode&&) noexcept = default;
  CacheNode(const CacheNode&) = delete;
  CacheNode& operator=(const CacheNode&) = delete;
  ~CacheNode();

  // Stores body at path: missing nodes on the way are created empty; the
  // node of the last segment gets the body and loses all its children.
  void store(std::string_view path, std::string body);

  // On a hit, decodes the stored body into value and returns true. A path
  // that is missing, or that names a node only created on the way to a
  // longer stored path, is a miss and leaves value untouched.
  bool lookup(std::string_view path, Object& value) const;

  // Removes the node of path with everything below it. A last segment "*"
  // that names no child removes every child; an inner segment "*" that names
  // no child continues in every child.
  void invalidate(std::string_view path);

  // Empties the body and removes all children.
  void clear();

  // The stored zelm body (at most 512 bytes as the client stores them).
  std::string body;
  // True once a reply was stored here (a stored reply may have no body).
  bool stored = false;
  std::map<std::string, CacheNode, std::less<>> children;
};

// Turns an "X-Cache-Invalidate" entry into the cache path it names, relative
// to the request URL: the URL's segments before its last "/" are the base
// ("/" at the start of the entry keeps only the host), then each piece of
// the entry is appended ("." skipped, ".." drops the last base segment but
// never the host, empty pieces skipped except a final one).
std::string resolveInvalidation(std::string_view url, std::string_view entry);

}  // namespace zelm
