/*
 * Composes a failure's text once, at construction: the caller's words, then the codes in brackets
 * if there are any, so that what() only hands out the stored text.
 */
#include "zelm/zelm_transfer_errors.h"

#include <utility>

namespace zelm {
namespace {

std::string withCodes(std::string text, const std::set<int32_t>& codes) {
  if (codes.empty()) return text;
  text += " (";
  bool first = true;
  for (int32_t code : codes) {
    if (!first) text += ", ";
    text += std::to_string(code);
    first = false;
  }
  text += ")";
  return text;
}

}  // namespace

BadTransfer::BadTransfer(std::string t) : text(std::move(t)) {}

// codeSet is declared before text and so is initialised first; withCodes() depends on that order,
// as it reads the finished set. With the text "failed" and code 7, what() gives "failed (7)".
BadTransfer::BadTransfer(std::string t, int32_t code) : codeSet{code}, text(withCodes(std::move(t), codeSet)) {}

BadTransfer::BadTransfer(std::string t, std::set<int32_t> codes)
    : codeSet(std::move(codes)), text(withCodes(std::move(t), codeSet)) {}

BadTransfer::~BadTransfer() = default;

const char* BadTransfer::what() const noexcept { return text.c_str(); }

CheckTransfer::CheckTransfer(std::string t, std::set<int32_t> codes) : BadTransfer(std::move(t), std::move(codes)) {}

CheckTransfer::~CheckTransfer() = default;

OversizeTransfer::OversizeTransfer(std::string t, std::set<int32_t> codes)
    : BadTransfer(std::move(t), std::move(codes)) {}

OversizeTransfer::~OversizeTransfer() = default;

EmptyTransfer::EmptyTransfer(std::string t) : BadTransfer(std::move(t)) {}

EmptyTransfer::~EmptyTransfer() = default;

}  // namespace zelm
