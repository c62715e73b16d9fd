#include "zelm/zelm_decoder.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <string_view>
#include <tuple>
#include <utility>

#include "zelm/zelm_wire.h"

namespace zelm {

namespace {

// What a decoder draws from its batch at a time, so that the batch is not
// asked for every element.
constexpr std::size_t leaseBytes = std::size_t{64} << 10;

}  // namespace

void Decoder::giveBackAllowance() {
  if (batch_ != nullptr) batch_->giveBack(allowance_);
  batch_ = nullptr;
  allowance_ = 0;
  limitLeft_ = 0;
}

bool Decoder::refill(std::size_t bytes) {
  std::size_t wanted = std::min(std::max(bytes - allowance_, leaseBytes), limitLeft_);
  std::size_t got = batch_ != nullptr ? batch_->take(wanted) : wanted;
  limitLeft_ -= got;
  allowance_ += got;
  if (bytes > allowance_) {
    overBudget_ = true;
    step_ = Step::failed;
    return false;
  }
  allowance_ -= bytes;
  return true;
}

void Decoder::reset() {
  giveBackAllowance();
  overBudget_ = false;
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

void Decoder::start(Object& target, std::size_t limit, DecodeBudget* batch) {
  reset();
  slot_ = &target;
  step_ = Step::root;
  limitLeft_ = limit;
  batch_ = batch;
}

void Decoder::valueDone() {
  if (stack_.empty()) {
    step_ = Step::finished;
  } else {
    step_ = stack_.back().array ? Step::element : Step::key;
  }
}

// The container of an array being decoded, made (and charged) with its
// first element.
Object::Array* Decoder::itemsOf(Object& array) {
  if (array.payload_.array == nullptr && !charge(cost::array)) return nullptr;
  return &array.arrayForAppend();
}

Object* Decoder::nextElement() {
  Object::Array* items = itemsOf(*stack_.back().target);
  if (items == nullptr || !charge(cost::element)) return nullptr;
  return &items->emplace_back();
}

[[gnu::flatten]] Object* Decoder::memberFor(Object& target, const char* key, std::size_t length, bool roomy) {
  if (target.type() == Object::UNDEFINED && !charge(cost::object)) return nullptr;
  Object::Members& members = target.objectForInsert();
  const std::size_t before = members.size();
  // Members arrive in key order from a well-formed encoder, so the end is
  // the right place as a rule; any other key (or a repeated one) is found by
  // the map itself, which keeps an existing member.
  detail::Text text{key, length, roomy};
  Object& value =
      members.emplace_hint(members.end(), std::piecewise_construct, std::forward_as_tuple(text), std::tuple<>())
          ->second;
  if (members.size() != before && !charge(cost::member(length))) return nullptr;
  return &value;
}

// A key is complete: its member's value is next.
bool Decoder::keyDone(std::string_view key) {
  slot_ = memberFor(*stack_.back().target, key.data(), key.size(), false);
  step_ = slot_ != nullptr ? Step::value : Step::failed;
  return slot_ != nullptr;
}

bool Decoder::setText(Object& slot, const char* text, std::size_t length, bool roomy) {
  if (!charge(cost::string(length))) return false;
  slot.setText(text, length, roomy);
  return true;
}

// A string is complete: it is the value.
bool Decoder::stringDone(std::string&& text) {
  if (!charge(cost::string(text.size()))) return false;
  slot_->setString(std::move(text));
  valueDone();
  return true;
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
    case wire::emptyStringSigil:
      if (!setText(slot, "", 0, false)) return false;
      break;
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
    if (step_ == Step::finished || step_ == Step::failed || (p == from && step_ == was)) return p;
  }
  return p;
}

// The scalar or one-chunk string whose sigil is at p, when it lies complete
// before end: stored in the value that slot() gives, and the position after
// it returned. Null (and slot() not called) otherwise.
// When the budget refuses the item, the decoding has failed and p is
// returned.
template <class Slot>
const unsigned char* Decoder::wholeScalar(const unsigned char* p, const unsigned char* end, Slot&& slot) {
  unsigned char c = *p;
  if (c == wire::trueSigil || c == wire::falseSigil) {
    Object* target = slot();
    if (target == nullptr) return p;
    target->setScalar(Object::BOOLEAN, c == wire::trueSigil);
    return p + 1;
  }
  if (c == wire::integerSigil || c == wire::realSigil) {
    if (end - p < 9) return nullptr;
    Object* target = slot();
    if (target == nullptr) return p;
    std::int32_t type = c == wire::realSigil ? Object::REAL : Object::INTEGER;
    target->setScalar(type, static_cast<std::int64_t>(wire::loadBigEndian(p + 1)));
    return p + 9;
  }
  if (c == wire::lastChunkSigil) {
    std::size_t length = wholeChunk(p, end);
    if (length == 0) return nullptr;
    Object* target = slot();
    if (target == nullptr || !setText(*target, chars(p + 2), length, roomy(p + 2, end))) return p;
    return p + 2 + length;
  }
  if (c == wire::undefinedSigil) {
    Object* target = slot();
    if (target == nullptr) return p;
    target->setScalar(Object::UNDEFINED, 0);
    return p + 1;
  }
  if (c == wire::emptyStringSigil) {
    Object* target = slot();
    if (target == nullptr || !setText(*target, "", 0, false)) return p;
    return p + 1;
  }
  return nullptr;
}

const unsigned char* Decoder::wholeElements(const unsigned char* p, const unsigned char* end) {
  while (p < end && *p == wire::padding) ++p;
  if (p == end) return p;
  if (*p == wire::arrayClose) {
    // An empty array: no container made.
    stack_.pop_back();
    valueDone();
    return p + 1;
  }
  Object::Array* container = itemsOf(*stack_.back().target);
  if (container == nullptr) return p;
  Object::Array& items = *container;
  auto append = [this, &items]() -> Object* { return charge(cost::element) ? &items.emplace_back() : nullptr; };
  while (p < end) {
    unsigned char c = *p;
    if (c == wire::padding) {
      ++p;
      continue;
    }
    if (const unsigned char* next = wholeScalar(p, end, append)) {
      if (step_ == Step::failed) return next;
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
        if (!charge(whole * cost::element)) return p;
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
        Object* element = append();
        if (element == nullptr) return p;
        open(c, *element);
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
    Object* value = memberFor(target, key, keyLength, keyRoomy);
    if (value == nullptr) return p;
    while (p < end && *p == wire::padding) ++p;
    const unsigned char* next = p < end ? wholeScalar(p, end, [value]() -> Object* { return value; }) : nullptr;
    if (next == nullptr) {
      slot_ = value;
      step_ = Step::value;
      return p;
    }
    if (step_ == Step::failed) return next;
    p = next;
  }
  return p;
}

const unsigned char* Decoder::wholeValue(const unsigned char* p, const unsigned char* end) {
  while (p < end && *p == wire::padding) ++p;
  if (p == end) return p;
  Object* slot = slot_;
  if (const unsigned char* next = wholeScalar(p, end, [slot]() -> Object* { return slot; })) {
    if (step_ != Step::failed) valueDone();
    return next;
  }
  if ((*p == wire::arrayOpen || *p == wire::objectOpen) && open(*p, *slot)) return p + 1;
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
    if (step_ == Step::failed) return -1;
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
        } else {
          Object* element = nextElement();
          if (element == nullptr) return -1;
          if (!beginValue(c, *element)) return fail();
        }
        break;
      }
      case Step::key: {
        unsigned char c = *p++;
        if (c == wire::objectClose) {
          stack_.pop_back();
          valueDone();
        } else if (c == wire::emptyKeySigil) {
          if (!keyDone({})) return -1;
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
            if (!keyDone(whole)) return -1;
          } else {
            if (!setText(*slot_, whole.data(), whole.size(), false)) return -1;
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
          if (!keyDone(text_)) return -1;
          text_.clear();
        } else {
          if (!stringDone(std::move(text_))) return -1;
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
            Object* element = nextElement();
            if (element == nullptr) return -1;
            element->setScalar(type, static_cast<std::int64_t>(wire::loadBigEndian(p)));
            p += 8;
            --runLeft_;
            continue;
          }
          while (numberBytes_ < 8 && p < end) {
            number_ = (number_ << 8) | *p++;
            ++numberBytes_;
          }
          if (numberBytes_ < 8) break;
          Object* element = nextElement();
          if (element == nullptr) return -1;
          element->setScalar(type, static_cast<std::int64_t>(number_));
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
