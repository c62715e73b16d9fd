#pragma once
// How much memory decoded replies may take. A reply body is at most
// replyBodyLimit bytes, but that does not bound what it decodes to: an empty
// array is two bytes of body and an element in the tree, a one-element
// array a dozen bytes and a whole container. So decoding charges what it
// builds against a budget, per reply body and per batch (all replies of one
// perform of the client, whose values the caller holds together), and a
// reply over budget is a failed transfer (zelm::OversizeTransfer), never an
// allocation spiral.
#include <algorithm>
#include <cstddef>

#include "zelm/zelm_object.h"

namespace zelm {

// The largest reply body taken, text or zelm.
inline constexpr std::size_t replyBodyLimit = std::size_t{16} << 20;
// What the value of one reply body may take: enough for a body of 16 MiB of
// numbers (24 bytes of tree per 8 bytes of body) or of text.
inline constexpr std::size_t decodedReplyLimit = 4 * replyBodyLimit;
// What the values of all replies of one batch may take together.
inline constexpr std::size_t decodedBatchLimit = 8 * replyBodyLimit;

// What the decoder charges for the parts of a tree it builds: upper bounds
// of what they take on the heap, the heap's own bookkeeping included. Empty
// arrays and objects cost nothing beyond their element or member slot: their
// containers are made with their first element.
namespace cost {

inline constexpr std::size_t heapOverhead = 16;
inline constexpr std::size_t arrayBlock = 512;  // the deque's block of elements
inline constexpr std::size_t elementsPerBlock = arrayBlock / sizeof(Object);
// One array element: its share of a block and of the block map (which may be
// held twice while it grows).
inline constexpr std::size_t element =
    (arrayBlock + heapOverhead + 2 * sizeof(void*)) / elementsPerBlock + 1;
// The container of a non-empty array: the deque, its first map and block.
inline constexpr std::size_t array =
    sizeof(Object::Array) + 8 * sizeof(void*) + arrayBlock + 3 * heapOverhead;
// The container of a non-empty object.
inline constexpr std::size_t object = sizeof(Object::Members) + heapOverhead;
// One object member: its tree node (links, key, value), and a key too long
// to live in the key itself.
inline constexpr std::size_t member(std::size_t keyLength) {
  return 4 * sizeof(void*) + sizeof(std::string) + sizeof(Object) + heapOverhead +
         (keyLength > detail::inlineText ? keyLength + 1 + heapOverhead : 0);
}
// A string value; a long text may have been collected with room to spare.
inline constexpr std::size_t string(std::size_t length) {
  return detail::stringBlock + heapOverhead + (length > detail::inlineText ? 2 * (length + 1) + heapOverhead : 0);
}

}  // namespace cost

// The bytes that the decoders of one batch share. Not for concurrent use:
// a batch runs on one thread.
class DecodeBudget {
 public:
  explicit DecodeBudget(std::size_t bytes) : left(bytes) {}
  DecodeBudget(const DecodeBudget&) = delete;
  DecodeBudget& operator=(const DecodeBudget&) = delete;

  // Takes up to wanted bytes; returns how many were taken.
  std::size_t take(std::size_t wanted) {
    const std::size_t taken = std::min(wanted, left);
    left -= taken;
    return taken;
  }
  // Takes exactly bytes, or nothing; whether it did.
  bool takeAll(std::size_t bytes) {
    if (bytes > left) return false;
    left -= bytes;
    return true;
  }
  void giveBack(std::size_t bytes) { left += bytes; }
  std::size_t remaining() const { return left; }

 private:
  std::size_t left;
};

}  // namespace zelm
