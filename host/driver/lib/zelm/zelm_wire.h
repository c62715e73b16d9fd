#pragma once
// Bytes of the zelm binary encoding (content type "application/zelm").
#include <bit>
#include <cstdint>
#include <cstring>

namespace zelm::wire {

inline constexpr unsigned char undefinedSigil = 0x7E;    // ~
inline constexpr unsigned char trueSigil = 0x3F;         // ?
inline constexpr unsigned char falseSigil = 0x21;        // !
inline constexpr unsigned char integerSigil = 0x2D;      // -  8 bytes follow
inline constexpr unsigned char realSigil = 0x2B;         // +  8 bytes follow
inline constexpr unsigned char integerRunSigil = 0x3D;   // =  count byte, then numbers
inline constexpr unsigned char realRunSigil = 0x2A;      // *  count byte, then numbers
inline constexpr unsigned char emptyStringSigil = 0x60;  // `
inline constexpr unsigned char lastChunkSigil = 0x27;    // '  count byte, then bytes
inline constexpr unsigned char moreChunkSigil = 0x22;    // "  count byte, then bytes
inline constexpr unsigned char arrayOpen = 0x5B;         // [
inline constexpr unsigned char arrayClose = 0x5D;        // ]
inline constexpr unsigned char objectOpen = 0x7B;        // {
inline constexpr unsigned char objectClose = 0x7D;       // }
inline constexpr unsigned char emptyKeySigil = 0x5E;     // ^
inline constexpr unsigned char lastKeyChunkSigil = 0x40; // @  count byte, then bytes
inline constexpr unsigned char moreKeyChunkSigil = 0x23; // #  count byte, then bytes
inline constexpr unsigned char padding = 0x3A;           // :

// Longest chunk of a string or key, and longest run of numbers.
inline constexpr unsigned maxChunk = 256;
inline constexpr unsigned maxRun = 256;

// Padding before a single number: its 8 bytes start at a multiple of 4.
constexpr unsigned singlePadding(std::uint64_t t) { return 3 - static_cast<unsigned>(t % 4); }
// Padding before "=": after sigil and count the numbers start at a multiple of 4.
constexpr unsigned integerRunPadding(std::uint64_t t) { return (4 - static_cast<unsigned>((t + 2) % 4)) % 4; }
// Padding before "*": after sigil and count the numbers start at a multiple of 8.
constexpr unsigned realRunPadding(std::uint64_t t) { return (8 - static_cast<unsigned>((t + 2) % 8)) % 8; }

// Numbers are 8-byte big-endian words, read and written as whole words.
inline std::uint64_t toBigEndian(std::uint64_t bits) {
  if constexpr (std::endian::native == std::endian::little) {
#if defined(__GNUC__)
    return __builtin_bswap64(bits);
#else
    std::uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i, bits >>= 8) swapped = (swapped << 8) | (bits & 0xFF);
    return swapped;
#endif
  }
  return bits;
}

inline void storeBigEndian(unsigned char* out, std::uint64_t bits) {
  bits = toBigEndian(bits);
  std::memcpy(out, &bits, sizeof bits);
}

inline std::uint64_t loadBigEndian(const unsigned char* in) {
  std::uint64_t bits;
  std::memcpy(&bits, in, sizeof bits);
  return toBigEndian(bits);
}

}  // namespace zelm::wire
