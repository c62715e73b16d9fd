#include "comm/zelm_decoder.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <string_view>
#include <tuple>
#include <utility>

#include "comm/zelm_wire.h"

namespace zelm {

void Decoder::reset() {
  step_ = Step::idle;
  stack_.clear();
  slot_ = nullptr;
  numberIsReal_ = false;
  number_ = 0;
  numberBytes_ = 0;
  runLeft_ = 0;
  chunkEnd_ = 0;
  lastChunk_ = false;
  text_.clear();
}

void Decoder::start(Object& target) {
  reset();
  slot_ = &target;
  step_ = Step::root;
}

void Decoder::valueDone() {
  if (stack_.empty()) {
    step_ = Step::finished;
  } else {
    step_ = stack_.back().array ? Step::element : Step::key;
  }
}

Object& Decoder::nextElement() { return stack_.back().target->payload_.array->emplace_back(); }

[[gnu::flatten]] Object& Decoder::memberFor(Object& target, const char* key, std::size_t length, bool roomy) {
  Object::Members& members = target.objectForInsert();
  // Members arrive in key order from a well-formed encoder, so the end is
  // the right place as a rule; any other key (or a repeated one) is found by
  // the map itself, which keeps an existing member.
  detail::Text text{key, length, roomy};
  return members.emplace_hint(members.end(), std::piecewise_construct, std::forward_as_tuple(text), std::tuple<>())
      ->second;
}

// A key is complete: its member's value is next.
void Decoder::keyDone(std::string_view key) {
  slot_ = &memberFor(*stack_.back().target, key.data(), key.size(), false);
  step_ = Step::value;
}

// A string is complete: it is the value.
void Decoder::stringDone(std::string&& text) {
  slot_->setString(std::move(text));
  valueDone();
}

// Opens the array or object announced by sigil in slot. False when the
// nesting gets too deep.
bool Decoder::open(unsigned char sigil, Object& slot) {
  bool array = sigil == wire::arrayOpen;
  if (stack_.size() >= maxDepth) return false;
  stack_.push_back({&slot, array});
  if (array) {
    slot.makeEmptyArray();
    step_ = Step::element;
  } else {
    slot.setScalar(Object::UNDEFINED, 0);
    step_ = Step::key;
  }
  return true;
}

// Starts the value announced by sigil in slot (runs are handled by the
// array step). False when the sigil cannot start a value.
bool Decoder::beginValue(unsigned char sigil, Object& slot) {
  switch (sigil) {
    case wire::undefinedSigil: slot.setScalar(Object::UNDEFINED, 0); break;
    case wire::trueSigil: slot.setScalar(Object::BOOLEAN, 1); break;
    case wire::falseSigil: slot.setScalar(Object::BOOLEAN, 0); break;
    case wire::emptyStringSigil: slot.setText("", 0, false); break;
    case wire::integerSigil:
    case wire::realSigil:
      slot_ = &slot;
      numberIsReal_ = sigil == wire::realSigil;
      number_ = 0;
      numberBytes_ = 0;
      step_ = Step::number;
      return true;
    case wire::lastChunkSigil:
    case wire::moreChunkSigil:
      slot_ = &slot;
      text_.clear();
      lastChunk_ = sigil == wire::lastChunkSigil;
      step_ = Step::stringCount;
      return true;
    case wire::arrayOpen:
    case wire::objectOpen: return open(sigil, slot);
    default: return false;
  }
  valueDone();
  return true;
}

namespace {

const char* chars(const unsigned char* p) { return reinterpret_cast<const char*>(p); }

// The length of the one-chunk text whose sigil is at p when its count byte
// and all its bytes lie before end, else 0.
std::size_t wholeChunk(const unsigned char* p, const unsigned char* end) {
  if (end - p < 2) return 0;
  std::size_t length = p[1] + 1u;
  return static_cast<std::size_t>(end - p - 2) >= length ? length : 0;
}

// Whether a text at p may be copied as a fixed-size block (see detail::Text).
bool roomy(const unsigned char* p, const unsigned char* end) {
  return static_cast<std::size_t>(end - p) >= detail::inlineText;
}

}  // namespace

// Decoding straight from the buffer. At an item boundary (before an
// element, a key, a member's value or the root), an item that lies complete
// in the buffer is decoded in one go: a scalar, a one-chunk string or key, a
// run's whole numbers, the opening or closing of a container. Anything else
// (an item split by the end of the buffer, a text in several chunks, any
// byte that does not fit) is left unconsumed to the byte-by-byte steps,
// which give the same result and report malformed bodies.
const unsigned char* Decoder::decodeWhole(const unsigned char* p, const unsigned char* end) {
  while (p < end) {
    const unsigned char* from = p;
    Step was = step_;
    switch (step_) {
      case Step::element: p = wholeElements(p, end); break;
      case Step::key: p = wholeMembers(p, end); break;
      case Step::root:
      case Step::value: p = wholeValue(p, end); break;
      default: return p;
    }
    if (step_ == Step::finished || (p == from && step_ == was)) return p;
  }
  return p;
}

// The scalar or one-chunk string whose sigil is at p, when it lies complete
// before end: stored in the value that slot() gives, and the position after
// it returned. Null (and slot() not called) otherwise.
template <class Slot>
const unsigned char* Decoder::wholeScalar(const unsigned char* p, const unsigned char* end, Slot&& slot) {
  unsigned char c = *p;
  if (c == wire::trueSigil || c == wire::falseSigil) {
    slot().setScalar(Object::BOOLEAN, c == wire::trueSigil);
    return p + 1;
  }
  if (c == wire::integerSigil || c == wire::realSigil) {
    if (end - p < 9) return nullptr;
    std::int32_t type = c == wire::realSigil ? Object::REAL : Object::INTEGER;
    slot().setScalar(type, static_cast<std::int64_t>(wire::loadBigEndian(p + 1)));
    return p + 9;
  }
  if (c == wire::lastChunkSigil) {
    std::size_t length = wholeChunk(p, end);
    if (length == 0) return nullptr;
    slot().setText(chars(p + 2), length, roomy(p + 2, end));
    return p + 2 + length;
  }
  if (c == wire::undefinedSigil) {
    slot().setScalar(Object::UNDEFINED, 0);
    return p + 1;
  }
  if (c == wire::emptyStringSigil) {
    slot().setText("", 0, false);
    return p + 1;
  }
  return nullptr;
}

const unsigned char* Decoder::wholeElements(const unsigned char* p, const unsigned char* end) {
  Object::Array& items = *stack_.back().target->payload_.array;
  auto append = [&items]() -> Object& { return items.emplace_back(); };
  while (p < end) {
    unsigned char c = *p;
    if (c == wire::padding) {
      ++p;
      continue;
    }
    if (const unsigned char* next = wholeScalar(p, end, append)) {
      p = next;
      continue;
    }
    switch (c) {
      case wire::integerRunSigil:
      case wire::realRunSigil: {
        if (end - p < 2) return p;
        bool real = c == wire::realRunSigil;
        unsigned count = p[1] + 1u;
        p += 2;
        unsigned whole = static_cast<unsigned>(std::min<std::ptrdiff_t>(count, (end - p) / 8));
        if (real) {
          for (unsigned i = 0; i < whole; ++i, p += 8) {
            items.emplace_back(std::bit_cast<double>(wire::loadBigEndian(p)));
          }
        } else {
          for (unsigned i = 0; i < whole; ++i, p += 8) {
            items.emplace_back(static_cast<std::int64_t>(wire::loadBigEndian(p)));
          }
        }
        if (whole < count) {
          // The rest of the run follows in later writes.
          numberIsReal_ = real;
          runLeft_ = count - whole;
          number_ = 0;
          numberBytes_ = 0;
          step_ = Step::runBytes;
          return p;
        }
        continue;
      }
      case wire::arrayClose:
        stack_.pop_back();
        valueDone();
        return p + 1;
      case wire::arrayOpen:
      case wire::objectOpen: {
        if (stack_.size() >= maxDepth) return p;
        std::size_t depth = stack_.size();
        open(c, items.emplace_back());
        if (c == wire::arrayOpen) return p + 1;
        // An array of objects (the common shape of a listing): the object's
        // members straight away, then on with the array when the object
        // ended here.
        p = wholeMembers(p + 1, end);
        if (stack_.size() != depth || step_ != Step::element) return p;
        continue;
      }
      default: return p;
    }
  }
  return p;
}

const unsigned char* Decoder::wholeMembers(const unsigned char* p, const unsigned char* end) {
  Object& target = *stack_.back().target;
  while (p < end) {
    unsigned char c = *p;
    const char* key = "";
    std::size_t keyLength = 0;
    bool keyRoomy = false;
    if (c == wire::lastKeyChunkSigil) {
      keyLength = wholeChunk(p, end);
      if (keyLength == 0) return p;
      key = chars(p + 2);
      keyRoomy = roomy(p + 2, end);
      p += 2 + keyLength;
    } else if (c == wire::emptyKeySigil) {
      ++p;
    } else if (c == wire::objectClose) {
      stack_.pop_back();
      valueDone();
      return p + 1;
    } else {
      return p;
    }
    Object& value = memberFor(target, key, keyLength, keyRoomy);
    while (p < end && *p == wire::padding) ++p;
    const unsigned char* next = p < end ? wholeScalar(p, end, [&value]() -> Object& { return value; }) : nullptr;
    if (next == nullptr) {
      slot_ = &value;
      step_ = Step::value;
      return p;
    }
    p = next;
  }
  return p;
}

const unsigned char* Decoder::wholeValue(const unsigned char* p, const unsigned char* end) {
  while (p < end && *p == wire::padding) ++p;
  if (p == end) return p;
  Object& slot = *slot_;
  if (const unsigned char* next = wholeScalar(p, end, [&slot]() -> Object& { return slot; })) {
    valueDone();
    return next;
  }
  if ((*p == wire::arrayOpen || *p == wire::objectOpen) && open(*p, slot)) return p + 1;
  return p;
}

std::int32_t Decoder::write(const char* bytes, std::int32_t count) {
  if (step_ == Step::failed) return -1;
  if (count < 0) {
    step_ = Step::failed;
    return -1;
  }
  if (step_ == Step::idle || step_ == Step::finished) return 0;
  const auto* begin = reinterpret_cast<const unsigned char*>(bytes);
  const unsigned char* p = begin;
  const unsigned char* end = begin + count;
  auto fail = [this]() {
    step_ = Step::failed;
    return -1;
  };
  while (p < end) {
    p = decodeWhole(p, end);
    if (step_ == Step::finished) return static_cast<std::int32_t>(p - begin);
    if (p == end) break;
    switch (step_) {
      case Step::root:
      case Step::value: {
        // slot_ is the root, or the member after its key.
        unsigned char c = *p++;
        if (c == wire::padding) break;
        if (!beginValue(c, *slot_)) return fail();
        break;
      }
      case Step::element: {
        unsigned char c = *p++;
        if (c == wire::padding) break;
        if (c == wire::arrayClose) {
          stack_.pop_back();
          valueDone();
        } else if (c == wire::integerRunSigil || c == wire::realRunSigil) {
          numberIsReal_ = c == wire::realRunSigil;
          step_ = Step::runCount;
        } else if (!beginValue(c, nextElement())) {
          return fail();
        }
        break;
      }
      case Step::key: {
        unsigned char c = *p++;
        if (c == wire::objectClose) {
          stack_.pop_back();
          valueDone();
        } else if (c == wire::emptyKeySigil) {
          keyDone({});
        } else if (c == wire::lastKeyChunkSigil || c == wire::moreKeyChunkSigil) {
          text_.clear();
          lastChunk_ = c == wire::lastKeyChunkSigil;
          step_ = Step::keyCount;
        } else {
          return fail();
        }
        break;
      }
      case Step::keyMore:
      case Step::stringMore: {
        bool key = step_ == Step::keyMore;
        unsigned char c = *p++;
        // Padding may sit between the chunks of a string held in a container.
        if (!key && c == wire::padding && !stack_.empty()) break;
        if (c == (key ? wire::lastKeyChunkSigil : wire::lastChunkSigil)) {
          lastChunk_ = true;
        } else if (c == (key ? wire::moreKeyChunkSigil : wire::moreChunkSigil)) {
          lastChunk_ = false;
        } else {
          return fail();
        }
        step_ = key ? Step::keyCount : Step::stringCount;
        break;
      }
      case Step::keyCount:
      case Step::stringCount: {
        bool key = step_ == Step::keyCount;
        std::size_t chunk = *p++ + 1u;
        if (lastChunk_ && text_.empty() && static_cast<std::size_t>(end - p) >= chunk) {
          // The whole text is here: no need to collect it.
          std::string_view whole(chars(p), chunk);
          p += chunk;
          if (key) {
            keyDone(whole);
          } else {
            slot_->setText(whole.data(), whole.size(), false);
            valueDone();
          }
          break;
        }
        chunkEnd_ = text_.size() + chunk;
        step_ = key ? Step::keyBytes : Step::stringBytes;
        break;
      }
      case Step::keyBytes:
      case Step::stringBytes: {
        std::size_t n = std::min<std::size_t>(chunkEnd_ - text_.size(), static_cast<std::size_t>(end - p));
        text_.append(chars(p), n);
        p += n;
        if (text_.size() < chunkEnd_) break;
        bool key = step_ == Step::keyBytes;
        if (!lastChunk_) {
          step_ = key ? Step::keyMore : Step::stringMore;
        } else if (key) {
          keyDone(text_);
          text_.clear();
        } else {
          stringDone(std::move(text_));
          text_.clear();
        }
        break;
      }
      case Step::number: {
        if (numberBytes_ == 0 && end - p >= 8) {
          number_ = wire::loadBigEndian(p);
          p += 8;
          numberBytes_ = 8;
        } else {
          while (numberBytes_ < 8 && p < end) {
            number_ = (number_ << 8) | *p++;
            ++numberBytes_;
          }
        }
        if (numberBytes_ < 8) break;
        slot_->setScalar(numberIsReal_ ? Object::REAL : Object::INTEGER, static_cast<std::int64_t>(number_));
        valueDone();
        break;
      }
      case Step::runCount:
        runLeft_ = *p++ + 1u;
        number_ = 0;
        numberBytes_ = 0;
        step_ = Step::runBytes;
        break;
      case Step::runBytes: {
        std::int32_t type = numberIsReal_ ? Object::REAL : Object::INTEGER;
        while (runLeft_ > 0 && p < end) {
          if (numberBytes_ == 0 && end - p >= 8) {
            nextElement().setScalar(type, static_cast<std::int64_t>(wire::loadBigEndian(p)));
            p += 8;
            --runLeft_;
            continue;
          }
          while (numberBytes_ < 8 && p < end) {
            number_ = (number_ << 8) | *p++;
            ++numberBytes_;
          }
          if (numberBytes_ < 8) break;
          nextElement().setScalar(type, static_cast<std::int64_t>(number_));
          number_ = 0;
          numberBytes_ = 0;
          --runLeft_;
        }
        if (runLeft_ == 0) step_ = Step::element;
        break;
      }
      case Step::idle:
      case Step::finished:
      case Step::failed: return fail();
    }
    if (step_ == Step::finished) return static_cast<std::int32_t>(p - begin);
  }
  return count;
}

bool decode(std::string_view body, Object& target) {
  Decoder decoder;
  decoder.start(target);
  constexpr std::size_t largest = std::numeric_limits<std::int32_t>::max();
  while (!body.empty()) {
    std::size_t piece = std::min(body.size(), largest);
    std::int32_t n = decoder.write(body.data(), static_cast<std::int32_t>(piece));
    if (n < 0 || static_cast<std::size_t>(n) != piece) return false;
    body.remove_prefix(piece);
  }
  return decoder.finished();
}

}  // namespace zelm
