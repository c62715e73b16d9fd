#pragma once
// Resource descriptors: the VISA-style text a session is opened on, such as
// "TCPIP0::10.0.0.5::INSTR|TCPIP0::10.0.0.6::slot2_1::INSTR". A descriptor
// names one or more hosts, each optionally with a port, a module instance
// ("::inst3") or a card name ("::slot2_1").
#include <deque>
#include <exception>
#include <string>
#include <utility>

// Raised for an item that cannot name a host: a bad instance number, a bad
// port, or a "TCPIP" prefix without its "::". The session turns it into the
// driver's "Unknown resource." error.
class ResourceStringError : public std::exception {
 public:
  explicit ResourceStringError(std::string text) : message(std::move(text)) {}
  const char* what() const noexcept override { return message.c_str(); }

 private:
  std::string message;
};

inline constexpr const char* kInvalidResourceStringText = "Invalid resource string (LAN device name)";

// Splits a descriptor into its items, in order. White space at the end of the
// descriptor is dropped; items are not trimmed and empty items are kept.
// Items are separated by "|"; without any "|" by ",", unless the descriptor
// holds "::slot" (in any case), which makes it one item.
std::deque<std::string> splitResourceList(std::string descriptor);

// Reduces an item in place to its lower-case host (with ":port" when given)
// and, when present, "::inst" with a nonzero instance number or "::slot" and
// the rest of the card name. A leading "TCPIP<board>::" and the last
// "::INSTR" are removed; "::inst0" is dropped. Throws ResourceStringError for
// an instance that is not a number in the int range, a port that is not a
// number from 1 to 65535, or a "TCPIP" prefix with no "::" after it.
void normalizeResourceString(std::string& item);

// Cuts a normalised item down to its host and returns its suffix: the
// instance number text after "::inst", or the card name (beginning "slot")
// after the last "::slot"; "" when there is none.
std::string splitSlotSuffix(std::string& item);
