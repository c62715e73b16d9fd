#include "zelm/zelm_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "zelm/zelm_wire.h"

namespace zelm {

namespace {

std::uint64_t numberBits(const Object& number) {
  if (number.type() == Object::INTEGER) return static_cast<std::uint64_t>(number.asInteger());
  return std::bit_cast<std::uint64_t>(number.asReal());
}

}  // namespace

void Encoder::start(const Object& root) {
  stack_.clear();
  stack_.push_back({&root, {}, 0, false, false});
  written_ = 0;
  failed_ = false;
  stagedLength_ = 0;
  stagedPosition_ = 0;
  text_ = nullptr;
  textPosition_ = 0;
  chunkEnd_ = 0;
  runArray_ = nullptr;
  runIndex_ = 0;
  runEnd_ = 0;
  numberOffset_ = 0;
}

std::int32_t Encoder::read(char* buffer, std::int32_t capacity) {
  if (failed_ || capacity < 0) {
    failed_ = true;
    return -1;
  }
  auto* out = reinterpret_cast<unsigned char*>(buffer);
  std::size_t room = static_cast<std::size_t>(capacity);
  std::size_t done = 0;
  while (done < room) {
    std::size_t n = 0;
    if (stagedPosition_ < stagedLength_) {
      n = std::min<std::size_t>(stagedLength_ - stagedPosition_, room - done);
      std::memcpy(out + done, staged_ + stagedPosition_, n);
      stagedPosition_ += static_cast<unsigned>(n);
      if (stagedPosition_ == stagedLength_) stagedPosition_ = stagedLength_ = 0;
      done += n;
      written_ += n;
      continue;
    }
    // With room for any small item, it is built straight into the buffer.
    bool direct = room - done >= sizeof staged_;
    stageTo_ = direct ? out + done : staged_;
    room_ = direct ? room - done : 0;
    if (text_ != nullptr) {
      n = writeText(out + done, room - done);
    } else if (runArray_ != nullptr) {
      n = writeRun(out + done, room - done);
    } else if (stack_.empty()) {
      break;
    } else if (!nextItem()) {
      failed_ = true;
      return -1;
    }
    if (direct) {
      n += stagedLength_;
      stagedLength_ = 0;
    }
    done += n;
    written_ += n;
  }
  return static_cast<std::int32_t>(done);
}

// Stages the next item of the top frame's value (or pushes a frame for a
// nested container). False for a value that cannot be encoded.
bool Encoder::nextItem() {
  Frame& frame = stack_.back();
  const Object& value = *frame.value;
  if (value.type() == Object::ARRAY) {
    if (!frame.opened) {
      frame.opened = true;
      stage(wire::arrayOpen);
      return true;
    }
    const Object::Array& array = value.elements();
    if (frame.index >= array.size()) {
      stage(wire::arrayClose);
      stack_.pop_back();
      return true;
    }
    const Object& element = array[frame.index];
    if (element.type() == Object::INTEGER || element.type() == Object::REAL) {
      std::size_t count = 1;
      std::size_t limit = std::min<std::size_t>(array.size() - frame.index, wire::maxRun);
      while (count < limit && array[frame.index + count].type() == element.type()) ++count;
      bool real = element.type() == Object::REAL;
      if (count == 1) {
        stageNumber(real ? wire::realSigil : wire::integerSigil, numberBits(element));
      } else {
        stageRun(array, frame.index, count, real);
      }
      frame.index += count;
      return true;
    }
    ++frame.index;  // before beginValue, which may push a frame
    return beginValue(element);
  }
  if (value.type() == Object::OBJECT) {
    const Object::Members& members = value.members();
    if (!frame.opened) {
      frame.opened = true;
      frame.member = members.begin();
      stage(wire::objectOpen);
      return true;
    }
    // Member after member while each goes out whole and room is left for
    // any small item; a key or value sent in pieces, a nested container or
    // a full buffer hands back to the read loop.
    for (;;) {
      if (frame.member == members.end()) {
        stage(wire::objectClose);
        stack_.pop_back();
        return true;
      }
      if (!frame.keyWritten) {
        frame.keyWritten = true;
        if (frame.member->first.empty()) {
          stage(wire::emptyKeySigil);
        } else {
          beginText(frame.member->first, true);
        }
        if (text_ != nullptr || room_ < stagedLength_ + sizeof staged_) return true;
      }
      const Object& memberValue = frame.member->second;
      ++frame.member;
      frame.keyWritten = false;
      std::size_t depth = stack_.size();
      if (!beginValue(memberValue)) return false;
      if (text_ != nullptr || stack_.size() != depth || room_ < stagedLength_ + sizeof staged_) return true;
    }
  }
  // A scalar or string at the root.
  stack_.pop_back();
  return beginValue(value);
}

// Begins one value outside a run: stages it, starts its text, or pushes a
// frame for a container.
bool Encoder::beginValue(const Object& value) {
  switch (value.type()) {
    case Object::UNDEFINED: stage(wire::undefinedSigil); return true;
    case Object::BOOLEAN: stage(value.asBoolean() ? wire::trueSigil : wire::falseSigil); return true;
    case Object::INTEGER:
    case Object::REAL:
      stageNumber(value.type() == Object::REAL ? wire::realSigil : wire::integerSigil, numberBits(value));
      return true;
    case Object::STRING:
      if (value.stringValue().empty()) {
        stage(wire::emptyStringSigil);
      } else {
        beginText(value.stringValue(), false);
      }
      return true;
    case Object::ARRAY:
    case Object::OBJECT: stack_.push_back({&value, {}, 0, false, false}); return true;
    default: return false;
  }
}

void Encoder::beginText(const std::string& text, bool key) {
  if (text.size() <= wire::maxChunk && room_ >= stagedLength_ + text.size() + 2) {
    // A one-chunk text that fits goes out whole.
    stage(key ? wire::lastKeyChunkSigil : wire::lastChunkSigil);
    stage(static_cast<unsigned char>(text.size() - 1));
    std::memcpy(stageTo_ + stagedLength_, text.data(), text.size());
    stagedLength_ += static_cast<unsigned>(text.size());
    return;
  }
  text_ = &text;
  textIsKey_ = key;
  textPosition_ = 0;
  chunkEnd_ = 0;
}

void Encoder::pad(unsigned count) {
  for (unsigned i = 0; i < count; ++i) stage(wire::padding);
}

void Encoder::stageNumber(unsigned char sigil, std::uint64_t bits) {
  pad(wire::singlePadding(written_ + stagedLength_));
  stage(sigil);
  wire::storeBigEndian(stageTo_ + stagedLength_, bits);
  stagedLength_ += 8;
}

void Encoder::stageRun(const Object::Array& array, std::size_t first, std::size_t count, bool real) {
  std::uint64_t t = written_ + stagedLength_;
  pad(real ? wire::realRunPadding(t) : wire::integerRunPadding(t));
  stage(real ? wire::realRunSigil : wire::integerRunSigil);
  stage(static_cast<unsigned char>(count - 1));
  runArray_ = &array;
  runIndex_ = first;
  runEnd_ = first + count;
  numberOffset_ = 0;
  runIsReal_ = real;
}

// Copies bytes of the current chunk. At the start of a chunk, writes its
// sigil, count byte and bytes when they fit, else stages sigil and count.
std::size_t Encoder::writeText(unsigned char* out, std::size_t room) {
  const std::string& text = *text_;
  if (textPosition_ == chunkEnd_) {
    std::size_t remaining = text.size() - textPosition_;
    if (remaining == 0) {
      text_ = nullptr;
      return 0;
    }
    bool more = remaining > wire::maxChunk;
    std::size_t chunk = std::min<std::size_t>(remaining, wire::maxChunk);
    unsigned char sigil = textIsKey_ ? (more ? wire::moreKeyChunkSigil : wire::lastKeyChunkSigil)
                                     : (more ? wire::moreChunkSigil : wire::lastChunkSigil);
    chunkEnd_ = textPosition_ + chunk;
    if (room < chunk + 2) {
      stage(sigil);
      stage(static_cast<unsigned char>(chunk - 1));
      return 0;
    }
    // The whole chunk fits: write it in one go.
    out[0] = sigil;
    out[1] = static_cast<unsigned char>(chunk - 1);
    std::memcpy(out + 2, text.data() + textPosition_, chunk);
    textPosition_ = chunkEnd_;
    if (textPosition_ == text.size()) text_ = nullptr;
    return chunk + 2;
  }
  std::size_t n = std::min(chunkEnd_ - textPosition_, room);
  std::memcpy(out, text.data() + textPosition_, n);
  textPosition_ += n;
  return n;
}

// Writes run numbers: whole words while they fit, else byte by byte with
// the offset inside the number kept for the next call.
std::size_t Encoder::writeRun(unsigned char* out, std::size_t room) {
  std::size_t n = 0;
  auto element = runArray_->begin() + static_cast<std::ptrdiff_t>(runIndex_);
  while (runIndex_ < runEnd_ && n < room) {
    std::uint64_t bits = runIsReal_ ? std::bit_cast<std::uint64_t>(element->asReal())
                                    : static_cast<std::uint64_t>(element->asInteger());
    if (numberOffset_ == 0 && room - n >= 8) {
      wire::storeBigEndian(out + n, bits);
      n += 8;
    } else {
      unsigned char word[8];
      wire::storeBigEndian(word, bits);
      while (numberOffset_ < 8 && n < room) out[n++] = word[numberOffset_++];
      if (numberOffset_ < 8) break;
      numberOffset_ = 0;
    }
    ++runIndex_;
    ++element;
  }
  if (runIndex_ == runEnd_) runArray_ = nullptr;
  return n;
}

bool encode(const Object& value, std::string& body) {
  Encoder encoder;
  encoder.start(value);
  body.clear();
  char buffer[4096];
  for (;;) {
    std::int32_t n = encoder.read(buffer, static_cast<std::int32_t>(sizeof buffer));
    if (n < 0) return false;
    if (n == 0) return true;
    body.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace zelm
