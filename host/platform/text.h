#pragma once
// Text helpers of every layer: splitting at a separator, trimming blanks,
// folding the "//" of paths, ASCII letter case. Narrow text is UTF-8
// throughout; blanks and letter case are ASCII only, so no helper cuts a
// multi-byte character or changes a byte above 0x7F, and byte positions
// found in a lower-cased copy hold in the original.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Space, tab, line feed, vertical tab, form feed and carriage return.
constexpr bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The text without the blanks at either end.
std::string_view trimBlanks(std::string_view text);

// The text split at every separator, in order. Empty pieces are kept: n
// separators give n + 1 pieces, and an empty text gives one empty piece.
// The pieces are strings, or views into the text with Piece =
// std::string_view.
template <class Piece = std::string>
std::vector<Piece> splitAt(std::string_view text, char separator) {
  std::vector<Piece> pieces;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = text.find(separator, begin);
    pieces.emplace_back(text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
    if (end == std::string_view::npos) return pieces;
    begin = end + 1;
  }
}

// The text split at every separator with the empty pieces left out: runs
// of separators count as one and separators at either end are ignored.
template <class Piece = std::string>
std::vector<Piece> splitAtSkippingEmpty(std::string_view text, char separator) {
  std::vector<Piece> pieces;
  std::size_t begin = 0;
  while (begin <= text.size()) {
    std::size_t end = text.find(separator, begin);
    if (end == std::string_view::npos) end = text.size();
    if (end > begin) pieces.emplace_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return pieces;
}

// Every "//" made "/" in one pass from left to right: "///" becomes "//",
// "////" becomes "//".
std::string collapseDoubleSlashes(std::string_view text);
// Every run of "/" made one "/": "///" becomes "/".
std::string collapseSlashRuns(std::string_view text);

constexpr char toLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string toLowerAscii(std::string_view text);
// Equal but for ASCII letter case.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace platform
