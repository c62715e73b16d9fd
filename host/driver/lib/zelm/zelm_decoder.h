#pragma once
// zelm::Decoder: consumes the bytes of one zelm binary body as they arrive
// and builds the value into a target. All progress is kept between calls,
// so a split may fall after any byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zelm/zelm_budget.h"
#include "zelm/zelm_object.h"

namespace zelm {

class Decoder {
public:
  // Containers nested deeper than this make a body malformed, so a hostile
  // body cannot make the decoder build an arbitrarily deep tree.
  static constexpr std::size_t maxDepth = 512;

  Decoder() = default;

  // Resets, then decodes the next body into target, which must outlive the
  // decoding. What the decoded value may take: at most limit bytes (see
  // zelm_budget.h), drawn from the batch's budget when one is given, which
  // must outlive the decoding too (reset gives back what was not used).
  void start(Object& target, std::size_t limit = decodedReplyLimit, DecodeBudget* batch = nullptr);

  // Forgets everything; write then consumes nothing until the next start.
  void reset();

  // Consumes bytes of the body. Returns count, or fewer when the value ended
  // inside these bytes (the rest is not consumed), 0 when the value is
  // already complete or nothing was started, -1 on a malformed body (and on
  // every later call until the next start). On -1 the target may hold a
  // partial value.
  std::int32_t write(const char* bytes, std::int32_t count);

  // True once the whole value has been decoded.
  bool finished() const { return step_ == Step::finished; }
  // True when the body failed because its value would take more than the
  // budget allows.
  bool overBudget() const { return overBudget_; }

private:
  enum class Step : std::uint8_t {
    idle,         // nothing started
    root,         // padding, then the root value's sigil
    element,      // in an array: padding, an element's sigil or "]"
    key,          // in an object: a key's sigil or "}"
    keyMore,      // after a key chunk with more to come
    keyCount,
    keyBytes,
    value,        // in an object, after a key: padding, then the value's sigil
    stringMore,   // after a string chunk with more to come
    stringCount,
    stringBytes,
    number,       // the 8 bytes of a single number
    runCount,
    runBytes,
    finished,
    failed,
  };

  struct Frame {
    Object* target;
    bool array;
  };

  // Whole items straight from the buffer, while they lie complete in it.
  const unsigned char* decodeWhole(const unsigned char* p, const unsigned char* end);
  const unsigned char* wholeElements(const unsigned char* p, const unsigned char* end);
  const unsigned char* wholeMembers(const unsigned char* p, const unsigned char* end);
  const unsigned char* wholeValue(const unsigned char* p, const unsigned char* end);
  // slot() gives the target, or null when the budget refused it (and the
  // decoding has failed).
  template <class Slot>
  const unsigned char* wholeScalar(const unsigned char* p, const unsigned char* end, Slot&& slot);

  // The byte-by-byte steps, for items split between writes.
  bool beginValue(unsigned char sigil, Object& slot);
  bool open(unsigned char sigil, Object& slot);
  void valueDone();
  bool keyDone(std::string_view key);
  bool stringDone(std::string&& text);
  bool setText(Object& slot, const char* text, std::size_t length, bool roomy);
  // The next element of the open array; null when the budget refuses it.
  Object* nextElement();
  Object::Array* itemsOf(Object& array);
  // A key is passed as its bytes (see detail::Text for roomy). Null when the
  // budget refuses it.
  Object* memberFor(Object& target, const char* key, std::size_t length, bool roomy);

  // Charges bytes of the tree being built against the budget; false (and
  // the decoding failed) when they are over it.
  bool charge(std::size_t bytes) {
    if (bytes <= allowance_) {
      allowance_ -= bytes;
      return true;
    }
    return refill(bytes);
  }
  bool refill(std::size_t bytes);
  void giveBackAllowance();

  Step step_ = Step::idle;
  std::vector<Frame> stack_;
  Object* slot_ = nullptr;    // the value being decoded
  bool numberIsReal_ = false;
  std::uint64_t number_ = 0;  // the number being assembled
  unsigned numberBytes_ = 0;  // its bytes received
  unsigned runLeft_ = 0;      // numbers of the run still to come
  std::size_t chunkEnd_ = 0;  // text length at which the current chunk ends
  bool lastChunk_ = false;
  std::string text_;          // chunks of the string or key being read
  // The budget: bytes that may be charged at once, bytes of the body's
  // limit not yet drawn, and the batch they are drawn from (if any).
  std::size_t allowance_ = 0;
  std::size_t limitLeft_ = 0;
  DecodeBudget* batch_ = nullptr;
  bool overBudget_ = false;
};

// Decodes a whole body into target. True when the body is exactly one
// complete value; false when it is malformed, ends inside the value or has
// bytes after it.
bool decode(std::string_view body, Object& target);

}  // namespace zelm
