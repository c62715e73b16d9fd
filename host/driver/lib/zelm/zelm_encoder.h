#pragma once
// zelm::Encoder: turns one zelm::Object into its zelm binary encoding on
// demand, as many bytes per call as the caller's buffer holds. All progress
// is kept between calls, so a buffer may end after any byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zelm/zelm_object.h"

namespace zelm {

class Encoder {
public:
  Encoder() = default;

  // Begins the encoding of root, which must stay unchanged until read has
  // returned 0 (or the encoding is abandoned).
  void start(const Object& root);

  // Writes the next bytes, at most capacity. Returns the number written, 0
  // once the whole value has been written (or before any start), -1 when the
  // value holds a type tag outside 0 to 6 or capacity is negative. After -1
  // every further call returns -1 until the next start.
  std::int32_t read(char* buffer, std::int32_t capacity);

private:
  struct Frame {
    const Object* value;
    Object::Members::const_iterator member;
    std::size_t index;
    bool opened;
    bool keyWritten;
  };

  bool nextItem();
  bool beginValue(const Object& value);
  void beginText(const std::string& text, bool key);
  void stageNumber(unsigned char sigil, std::uint64_t bits);
  void stageRun(const Object::Array& array, std::size_t first, std::size_t count, bool real);
  void stage(unsigned char byte) { stageTo_[stagedLength_++] = byte; }
  void pad(unsigned count);
  std::size_t writeText(unsigned char* out, std::size_t room);
  std::size_t writeRun(unsigned char* out, std::size_t room);

  std::vector<Frame> stack_;
  std::uint64_t written_ = 0;  // bytes written since start (t)
  bool failed_ = false;

  // Small items (sigils, padding, count bytes, single numbers) are built
  // at stageTo_: straight in the caller's buffer when it has room for any of
  // them, else in staged_, which is then copied out as room allows.
  unsigned char staged_[24] = {};
  unsigned char* stageTo_ = staged_;
  std::size_t room_ = 0;  // bytes the caller's buffer has at stageTo_, 0 when staged_
  unsigned stagedLength_ = 0;
  unsigned stagedPosition_ = 0;

  // The string or key being written chunk by chunk.
  const std::string* text_ = nullptr;
  std::size_t textPosition_ = 0;
  std::size_t chunkEnd_ = 0;
  bool textIsKey_ = false;

  // The run being written: elements [runIndex_, runEnd_) of runArray_.
  const Object::Array* runArray_ = nullptr;
  std::size_t runIndex_ = 0;
  std::size_t runEnd_ = 0;
  unsigned numberOffset_ = 0;  // bytes of the current run number written
  bool runIsReal_ = false;
};

// The whole encoding of value in one string; false (and body unspecified)
// when the value cannot be encoded.
bool encode(const Object& value, std::string& body);

}  // namespace zelm
