#pragma once
// The Initialize options of a session and the parser of the option string:
// the six IVI options, and after "DriverSetup" the driver's own keys with the
// per-host slot lists of "slots".
//
// Option names and values are read without regard to case and white space:
// the parser lower-cases the string and drops every white-space character.
// The two file names ("logfile", "selftestlogfile") are the exception: they
// keep the case and the characters the caller gave (only white space around
// them is dropped), because file names on Linux are case-sensitive.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>


struct SessionOptions {
  bool cache = true;
  std::string driverSetup;   // the DriverSetup text as parsed; not reset by restoreDefaults
  std::string resourceName;  // set by Initialize; not reset by restoreDefaults
  bool interchangeCheck = false;
  bool queryInstrStatus = false;
  bool rangeCheck = true;
  bool recordCoercions = false;
  bool simulate = false;
  bool reset = false;    // set by Initialize; not reset by restoreDefaults
  bool idQuery = false;  // set by Initialize; not reset by restoreDefaults
  bool debugPrint = false;
  std::string logFile;
  std::string selfTestLogFile;
  int32_t logLevel = 0;
  int32_t ddsDebugLevel = 0;
  int32_t ddsTransportDebugLevel = 0;
  std::string logMode = "w";
  bool preferPCIeConnection = false;
  bool ddsControl = false;
  bool ddsData = false;
  std::string ddsNetworkInterface;
  int32_t ddsDomainId = -1;
  bool allowInvalidCal = false;
  int32_t tr3300Timeout = 0;
  bool initializedFromIVI = false;
  bool dataReaderEnabled = true;
  std::string model;

  // Every field with a default gets it back; driverSetup, resourceName,
  // reset and idQuery keep their values.
  void restoreDefaults();
};

// Slot numbers of the "slots" key: an entry N names slot N % 100 of the host
// at position N / 100 of the resource descriptor. A module slot is 1 to 254
// (slot 0 is a host's platform line), and at most kMaxSlotHosts hosts can be
// named, so every entry lies in 1 to kMaxSlotHosts * 100 - 1.
inline constexpr int32_t kFirstModuleSlot = 1;
inline constexpr int32_t kLastModuleSlot = 254;
inline constexpr int32_t kSlotHostStride = 100;
inline constexpr int32_t kMaxSlotHosts = 100;

// The option string as the item parser reads it: lower-cased, without white
// space, and with "," inserted where an option name follows the previous
// item without one (as in "Simulate=True Cache=False").
struct OptionText {
  std::string text;
  // For every character of text, its position in the caller's string;
  // kInserted for an inserted ",".
  std::vector<size_t> origin;
  // Position in text of the "driversetup" name that starts the DriverSetup
  // part, or npos.
  size_t driverSetupAt = std::string::npos;

  static constexpr size_t kInserted = static_cast<size_t>(-1);
};

// Lower-cases the string, drops its white space and inserts the separators.
// A "," goes before the first occurrence of each known option name unless it
// already starts an item. An occurrence inside a longer known name
// ("logfile" in "selftestlogfile") is no name of its own, and one inside a
// value is not either: a value begins right after "=", and the value of a
// text key (file names, model, network interface, log mode) ends only at a
// name that the caller set off with white space and that "=" follows.
OptionText InsertOptionSeparators(std::string_view optionString);

// Parses the option string of one Initialize into the session's options
// and slot lists. Errors are InternalException with the driver's codes and
// texts (formatted from the error tables); parsing stops at the first,
// and what was set before it stays set.
class OptionStringParser {
 public:
  // Called for a DriverSetup key that is not the driver's own; it decides
  // whether the key is an error.
  using UnknownKeyHook = std::function<void(const std::string& name, const std::string& value)>;

  OptionStringParser(SessionOptions& options, std::vector<std::string>& slotLists,
                     std::map<std::string, std::string>& slotTexts, UnknownKeyHook unknownKey);

  // Restores the defaults, empties the slot lists and slot texts, then
  // parses the string. Opening the logs that it names is the caller's step.
  void ParseOptionString(std::string optionString);

  // "true", "vi_true", "1" / "false", "vi_false", "0"; else 0x8004704C.
  bool ParseBooleanOption(const std::string& value) const;
  // The leading decimal number (sign, digits; the rest ignored) as int32;
  // no digits or out of range: 0x8004704C.
  int32_t ParseIntegerOption(const std::string& value) const;
  // One DriverSetup key (lower-case name) with its value.
  void HandleDriverSetupKey(std::string name, std::string value);
  // The value of "slots", such as "(1,2,5-8,101=x)".
  void ParseSlotsOption(const std::string& value);

 private:
  [[noreturn]] void fail(int32_t code, const std::string& argument) const;
  void parseIviItem(const std::string& item);

  SessionOptions& options;
  std::vector<std::string>& slotLists;
  std::map<std::string, std::string>& slotTexts;
  UnknownKeyHook unknownKey;
};

// The IVI settings that the COM layer hands to Initialize.
struct InitSettings {
  bool simulate = false;
  bool queryInstrStatus = false;
  bool cache = true;
  bool rangeCheck = true;
  bool recordCoercions = false;
  bool interchangeCheck = false;
  std::string driverSetup;  // the user's DriverSetup text
};

// The option string that the COM layer's open step passes to Initialize:
// "Simulate=", "QueryInstrStatus=", "Cache=" and "RangeCheck=" with "True" or
// "False", joined by ","; ",RecordCoercions=True" and ",InterchangeCheck=True"
// only when set; then ", DriverSetup = InitializedFromIVI=true" and, when the
// user's DriverSetup text is not empty, "," and that text.
std::string buildInitOptionString(const InitSettings& settings);
