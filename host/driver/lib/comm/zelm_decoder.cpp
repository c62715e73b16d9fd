#include "comm/zelm_decoder.h"

#include <algorithm>
#include <bit>
#include <limits>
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

bool Decoder::pushFrame(Object& target, bool array) {
  if (stack_.size() >= maxDepth) return false;
  stack_.push_back({&target, array});
  return true;
}

Object& Decoder::nextElement() {
  Object::Array& array = *stack_.back().target->payload_.array;
  array.emplace_back();
  return array.back();
}

Object& Decoder::memberFor(std::string&& key) {
  Object::Members& members = stack_.back().target->objectForInsert();
  // Members arrive in key order from a well-formed encoder, so the end is
  // the right place as a rule; any other key (or a repeated one) is found by
  // the map itself, which keeps an existing member.
  return members.emplace_hint(members.end(), std::move(key), Object())->second;
}

// A key is complete: its member is next. A string is complete: it is the
// value.
void Decoder::textDone(bool key, std::string&& text) {
  if (key) {
    slot_ = &memberFor(std::move(text));
    step_ = Step::value;
  } else {
    slot_->setString(std::move(text));
    valueDone();
  }
}

// Starts the value announced by sigil in slot (runs are handled by the
// array step). False when the sigil cannot start a value.
bool Decoder::beginValue(unsigned char sigil, Object& slot) {
  switch (sigil) {
    case wire::undefinedSigil: slot.setScalar(Object::UNDEFINED, 0); break;
    case wire::trueSigil: slot.setScalar(Object::BOOLEAN, 1); break;
    case wire::falseSigil: slot.setScalar(Object::BOOLEAN, 0); break;
    case wire::emptyStringSigil: slot.setString(std::string()); break;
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
      if (!pushFrame(slot, true)) return false;
      slot.makeEmptyArray();
      step_ = Step::element;
      return true;
    case wire::objectOpen:
      if (!pushFrame(slot, false)) return false;
      slot.setScalar(Object::UNDEFINED, 0);
      step_ = Step::key;
      return true;
    default: return false;
  }
  valueDone();
  return true;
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
          slot_ = &memberFor(std::string());
          step_ = Step::value;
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
          std::string whole(reinterpret_cast<const char*>(p), chunk);
          p += chunk;
          textDone(key, std::move(whole));
          break;
        }
        chunkEnd_ = text_.size() + chunk;
        step_ = key ? Step::keyBytes : Step::stringBytes;
        break;
      }
      case Step::keyBytes:
      case Step::stringBytes: {
        std::size_t n = std::min<std::size_t>(chunkEnd_ - text_.size(), static_cast<std::size_t>(end - p));
        text_.append(reinterpret_cast<const char*>(p), n);
        p += n;
        if (text_.size() < chunkEnd_) break;
        bool key = step_ == Step::keyBytes;
        if (!lastChunk_) {
          step_ = key ? Step::keyMore : Step::stringMore;
        } else {
          textDone(key, std::move(text_));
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
