#pragma once
// Failures of HTTP transfers: a set of codes (libcurl result codes, HTTP
// statuses, or -1 for an abnormal completion) and a text that lists them.
#include <cstdint>
#include <exception>
#include <set>
#include <string>

namespace zelm {

class BadTransfer : public std::exception {
 public:
  explicit BadTransfer(std::string text);
  BadTransfer(std::string text, int32_t code);
  BadTransfer(std::string text, std::set<int32_t> codes);
  BadTransfer(const BadTransfer&) = default;
  BadTransfer& operator=(const BadTransfer&) = default;
  ~BadTransfer() override;

  const char* what() const noexcept override;

  // The distinct codes, ascending.
  const std::set<int32_t>& codes() const noexcept { return codeSet; }
  bool hasCode(int32_t code) const noexcept { return codeSet.count(code) != 0; }

 private:
  std::set<int32_t> codeSet;
  std::string text;
};

// A completed transfer whose HTTP status was neither 200 nor a failure.
class CheckTransfer : public BadTransfer {
 public:
  CheckTransfer(std::string text, std::set<int32_t> codes);
  CheckTransfer(const CheckTransfer&) = default;
  CheckTransfer& operator=(const CheckTransfer&) = default;
  ~CheckTransfer() override;
};

// A transfer that failed because its reply would decode to more than the
// decoding budget allows (zelm_budget.h). Its codes are those of the failed
// transfers, as for any BadTransfer.
class OversizeTransfer : public BadTransfer {
 public:
  OversizeTransfer(std::string text, std::set<int32_t> codes);
  OversizeTransfer(const OversizeTransfer&) = default;
  OversizeTransfer& operator=(const OversizeTransfer&) = default;
  ~OversizeTransfer() override;
};

// Nothing to transfer.
class EmptyTransfer : public BadTransfer {
 public:
  explicit EmptyTransfer(std::string text);
  EmptyTransfer(const EmptyTransfer&) = default;
  EmptyTransfer& operator=(const EmptyTransfer&) = default;
  ~EmptyTransfer() override;
};

}  // namespace zelm
