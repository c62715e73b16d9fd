/*
 * Turns the option string of Initialize into SessionOptions, per-host slot lists and slot texts,
 * and builds such a string from the IVI settings. InsertOptionSeparators first makes a compact
 * lower-case text with the missing commas and a map back to the caller's characters.
 * ParseOptionString then cuts that text at the DriverSetup name: items before it go to
 * parseIviItem, keys after it to HandleDriverSetupKey, which hands "slots" to ParseSlotsOption. A
 * refused name or value leaves through fail as an exception. Results go straight into objects that
 * the parser holds by reference.
 */
#include "session/session_options.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "errors/error_codes.h"
#include "errors/error_message.h"
#include "errors/internal_exception.h"
#include "platform/text.h"

namespace {

// Names before which a missing "," is inserted, in the order they are looked
// up. "ddsdomainid" is not among them.
constexpr std::array<std::string_view, 35> kSeparatedNames = {
    "queryinstrstatus", "simulate", "cache", "recordcoercions", "interchangecheck", "rangecheck",
    "driversetup", "model", "trace", "tracename", "tracearray", "tracearraysizemax", "tracesizemax",
    "tracesaveinterval", "debugprint", "logfile", "selftestlogfile", "loglevel", "logmode",
    "preferpcieconnection", "ddscontrol", "ddsdata", "ddsnetworkinterface", "ddsdebuglevel",
    "ddstransportdebuglevel", "preferddsconnection", "ddsconnection", "allowinvalidcal", "tr3300timeout",
    "initializedfromivi", "datareaderenabled", "slots", "individualrelaymode", "enablepathdelay",
    "pathdelayms"};

// Must also stand in kSeparatedNames: the scan compares a matched table entry with it, so without
// that entry no DriverSetup part would be found.
constexpr std::string_view kDriverSetupName = "driversetup";
// The DriverSetup text starts after the name and the one character after it.
constexpr size_t kDriverSetupSkip = kDriverSetupName.size() + 1;

// DriverSetup keys whose values are free text, which may well contain an
// option name.
constexpr std::array<std::string_view, 5> kTextKeys = {"logfile", "selftestlogfile", "model",
                                                       "ddsnetworkinterface", "logmode"};
// File names keep the caller's case and characters.
constexpr std::array<std::string_view, 2> kFileKeys = {"logfile", "selftestlogfile"};
// Keys of the method trace, which the framework reads; ignored here.
constexpr std::array<std::string_view, 6> kTraceKeys = {"trace",        "tracename",   "tracearray",
                                                        "tracearraysizemax", "tracesizemax",
                                                        "tracesaveinterval"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

template <size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

constexpr size_t kNoName = static_cast<size_t>(-1);

// Index in kSeparatedNames of the longest name that starts at `at`.
size_t longestNameAt(std::string_view text, size_t at) {
  // At "tracearraysizemax=5" the names "trace", "tracearray" and "tracearraysizemax" all match;
  // the 17-character one wins, so the shorter ones cannot split it. The caller must pass a
  // position inside the text.
  size_t best = kNoName;
  for (size_t n = 0; n < kSeparatedNames.size(); ++n) {
    const std::string_view name = kSeparatedNames[n];
    if (text[at] != name[0] || (best != kNoName && name.size() <= kSeparatedNames[best].size())) {
      continue;
    }
    if (text.substr(at, name.size()) == name) {
      best = n;
    }
  }
  return best;
}

// Length 0 for "no name" lets insideLongerName add it without a special case: such a position
// never reaches past a later one.
size_t nameLength(size_t n) { return n == kNoName ? 0 : kSeparatedNames[n].size(); }

// Reads a slot number the way atoi does: an optional sign and the digits up
// to the first non-digit; no digits give 0. Numbers beyond the int32 range
// are clamped (they are out of every slot bound anyway).
int64_t readSlotNumber(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t value = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    // Clamping after each digit keeps the product within int64 however many digits follow; the
    // clamped value is then refused by isSlotEntry.
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{std::numeric_limits<int32_t>::max()} + 1);
  }
  return negative ? -value : value;
}

// Entry 101 is host 1, slot 1. Entry 200 is refused because its remainder, slot 0, is no module
// slot, and 10000 because it would be host 100, one past the last.
bool isSlotEntry(int64_t entry) {
  if (entry < 0 || entry >= int64_t{kMaxSlotHosts} * kSlotHostStride) {
    return false;
  }
  const int64_t slot = entry % kSlotHostStride;
  return slot >= kFirstModuleSlot && slot <= kLastModuleSlot;
}

}  // namespace

// Assigns a whole fresh object, so a newly added field is reset without a change here. A field
// that must survive has to be saved before the assignment and put back after it.
void SessionOptions::restoreDefaults() {
  const SessionOptions defaults;
  std::string keptDriverSetup = std::move(driverSetup);
  std::string keptResourceName = std::move(resourceName);
  const bool keptReset = reset;
  const bool keptIdQuery = idQuery;
  *this = defaults;
  driverSetup = std::move(keptDriverSetup);
  resourceName = std::move(keptResourceName);
  reset = keptReset;
  idQuery = keptIdQuery;
}

// Works in passes: compact the text, find the longest name at each position, walk left to right to
// choose where commas go, then write the result. No comma is written during the walk, so its
// indexes all refer to the compact text.
OptionText InsertOptionSeparators(std::string_view optionString) {
  // The compact text, with where each character came from and whether the
  // caller put white space before it.
  std::string text;
  std::vector<size_t> origin;
  std::vector<bool> spaceBefore;
  // One flag covers a whole run of blanks and marks only the next kept character; the scan needs
  // it later because the blanks themselves are gone.
  bool pendingSpace = false;
  for (size_t i = 0; i < optionString.size(); ++i) {
    if (platform::isBlank(optionString[i])) {
      pendingSpace = true;
      continue;
    }
    text += platform::toLowerAscii(optionString[i]);
    origin.push_back(i);
    spaceBefore.push_back(pendingSpace);
    pendingSpace = false;
  }

  size_t maxName = 0;
  for (std::string_view name : kSeparatedNames) {
    maxName = std::max(maxName, name.size());
  }
  // Found once for each position, since insideLongerName looks back over earlier positions again
  // and again.
  std::vector<size_t> longest(text.size(), kNoName);
  for (size_t i = 0; i < text.size(); ++i) {
    longest[i] = longestNameAt(text, i);
  }
  // True when the name at `at` lies inside a longer name that starts before.
  auto insideLongerName = [&](size_t at) {
    // In "selftestlogfile" the name "logfile" starts at 8 and ends at 15. The name at 0 also ends
    // at 15, so "logfile" counts as inside it. Looking back by the longest name's length is enough
    // to reach every name that could cover this one.
    const size_t length = nameLength(longest[at]);
    for (size_t j = at > maxName ? at - maxName : 0; j < at; ++j) {
      if (j + nameLength(longest[j]) >= at + length) {
        return true;
      }
    }
    return false;
  };

  std::array<bool, kSeparatedNames.size()> seen{};
  std::vector<size_t> insertions;
  size_t driverSetupAt = std::string::npos;
  size_t itemStart = 0;
  size_t itemEquals = std::string::npos;  // the first "=" of the current item
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ',') {
      itemStart = i + 1;
      itemEquals = std::string::npos;
      continue;
    }
    // After the DriverSetup name itemStart lies ahead of i, so the "=" that belongs to DriverSetup
    // is not taken for the "=" of its first key.
    if (text[i] == '=' && i >= itemStart && itemEquals == std::string::npos) {
      itemEquals = i;
    }
    const size_t n = longest[i];
    if (n == kNoName || insideLongerName(i)) {
      continue;
    }
    const size_t length = kSeparatedNames[n].size();
    const bool atItemStart = i == itemStart;
    if (!atItemStart) {
      if (text[i - 1] == '=') {
        continue;  // a value that happens to begin with a name
      }
      // In "LogFile=mymodel.txt Model=x" the first "model" has no white space before it and stays
      // in the file name; the second has it and is followed by "=", so it starts an item. The
      // skipped one is not marked as seen, which leaves the real key its comma.
      const bool inTextValue =
          itemEquals != std::string::npos &&
          contains(kTextKeys, std::string_view(text).substr(itemStart, itemEquals - itemStart));
      if (inTextValue && !(spaceBefore[i] && i + length < text.size() && text[i + length] == '=')) {
        continue;  // part of a file name, model or interface text
      }
    }
    // A repeated name gets no comma of its own: "cache=true cache=false" stays one item with the
    // value "truecache=false", which ParseBooleanOption refuses. With a comma from the caller it
    // is a separate item.
    if (seen[n]) {
      continue;  // only the first occurrence of each name starts an item
    }
    seen[n] = true;
    if (!atItemStart) {
      insertions.push_back(i);
      itemStart = i;
      itemEquals = std::string::npos;
    }
    if (kSeparatedNames[n] == kDriverSetupName && driverSetupAt == std::string::npos) {
      // Converts to a position in the final text by adding the commas inserted so far, including
      // the one just before this name. In "simulate=truedriversetup=" the name is at 13 here and
      // at 14 in the result.
      driverSetupAt = i + insertions.size();
      // The first key after "driversetup=" already stands at an item start and so gets no comma.
      itemStart = i + kDriverSetupSkip;
      itemEquals = std::string::npos;
    }
  }

  OptionText result;
  result.driverSetupAt = driverSetupAt;
  result.text.reserve(text.size() + insertions.size());
  result.origin.reserve(text.size() + insertions.size());
  // The insertions were collected in ascending order, so one running index is enough. Text and
  // origin grow together and must keep equal lengths, as exactText indexes origin with positions
  // in text.
  size_t next = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (next < insertions.size() && insertions[next] == i) {
      result.text += ',';
      result.origin.push_back(OptionText::kInserted);
      ++next;
    }
    result.text += text[i];
    result.origin.push_back(origin[i]);
  }
  return result;
}

// Holds references to the options, lists and texts, so these must outlive the parser. The hook may
// be empty; an unknown key is then an error.
OptionStringParser::OptionStringParser(SessionOptions& sessionOptions, std::vector<std::string>& lists,
                                       std::map<std::string, std::string>& texts, UnknownKeyHook hook)
    : options(sessionOptions), slotLists(lists), slotTexts(texts), unknownKey(std::move(hook)) {}

// Never returns, which is why the value-returning parsers may end in a call to it.
void OptionStringParser::fail(int32_t code, const std::string& argument) const {
  throw InternalException(code, error_tables::formatMessage(code, argument));
}

// The resets come first, so even an empty string or one that fails leaves nothing from an earlier
// slot list. The untouched parameter is kept beside the compact text because file names are cut
// from it.
void OptionStringParser::ParseOptionString(std::string optionString) {
  options.restoreDefaults();
  slotLists.clear();
  slotTexts.clear();

  const OptionText parsed = InsertOptionSeparators(optionString);
  const std::string_view text = parsed.text;
  if (text.empty()) {
    return;
  }

  std::string_view iviPart = text;
  // Without a DriverSetup name this stays at the end, which makes the setup part empty and skips
  // its loop.
  size_t setupBegin = text.size();
  if (parsed.driverSetupAt != std::string::npos) {
    const size_t k = parsed.driverSetupAt;
    // When the string ends right after "driversetup", the skip would point one past the end and
    // substr would throw; the minimum gives an empty text instead.
    setupBegin = std::min(k + kDriverSetupSkip, text.size());
    options.driverSetup = std::string(text.substr(setupBegin));
    // The name always starts an item, so unless it is at 0 the character before it is a comma,
    // which is left out here.
    iviPart = k == 0 ? std::string_view() : text.substr(0, k - 1);
  }

  for (std::string_view item : platform::splitAt<std::string_view>(iviPart, ',')) {
    parseIviItem(std::string(item));
  }

  // The caller's own text of a value, from its first to its last character.
  auto exactText = [&](size_t begin, size_t end) -> std::string {
    while (begin < end && parsed.origin[begin] == OptionText::kInserted) {
      ++begin;
    }
    while (end > begin && parsed.origin[end - 1] == OptionText::kInserted) {
      --end;
    }
    if (begin == end) {
      return {};
    }
    // Copies the caller's span from the first to the last kept character, inner blanks included.
    // For "DriverSetup=LogFile= My Log.txt" the span is 21 to 30, giving "My Log.txt", while the
    // compact text holds "mylog.txt".
    const size_t first = parsed.origin[begin];
    return optionString.substr(first, parsed.origin[end - 1] - first + 1);
  };

  const std::string_view setup = text.substr(setupBegin);
  size_t p = 0;
  while (p < setup.size()) {
    // Each turn takes the item from p up to the comma at q. An item without "=" is dropped
    // silently.
    size_t q = setup.find(',', p);
    const size_t open = setup.find('(', p);
    const size_t close = setup.find(')', p);
    // One level of parentheses keeps its commas, as in "slots=(1,2)".
    if (open != std::string_view::npos && close != std::string_view::npos && q != std::string_view::npos &&
        open < q && q < close) {
      q = setup.find(',', close);
    }
    const size_t end = q == std::string_view::npos ? setup.size() : q;
    const std::string_view item = setup.substr(p, end - p);
    const size_t equals = item.find('=');
    if (equals != std::string_view::npos) {
      std::string name(item.substr(0, equals));
      // Skipped here so that trace keys reach neither the unknown-key hook nor its error. They
      // still belong in kSeparatedNames, where they end the item before them.
      if (!contains(kTraceKeys, name)) {
        std::string value = contains(kFileKeys, name)
                                ? exactText(setupBegin + p + equals + 1, setupBegin + end)
                                : std::string(item.substr(equals + 1));
        HandleDriverSetupKey(std::move(name), std::move(value));
      }
    }
    if (q == std::string_view::npos) {
      break;
    }
    p = q + 1;
  }
}

// Handles only the names allowed before DriverSetup; a driver key such as "model" placed there is
// an unknown name. Items without "=", empty ones among them, are ignored.
void OptionStringParser::parseIviItem(const std::string& item) {
  const size_t equals = item.find('=');
  if (equals == std::string::npos) {
    return;
  }
  const std::string name = item.substr(0, equals);
  const std::string value = item.substr(equals + 1);
  bool* field = nullptr;
  bool refuseTrue = false;
  if (name == "queryinstrstatus") {
    field = &options.queryInstrStatus;
  } else if (name == "simulate") {
    field = &options.simulate;
  } else if (name == "cache") {
    field = &options.cache;
  } else if (name == "recordcoercions") {
    field = &options.recordCoercions;
    refuseTrue = true;
  } else if (name == "interchangecheck") {
    field = &options.interchangeCheck;
    refuseTrue = true;
  } else if (name == "rangecheck") {
    field = &options.rangeCheck;
  } else {
    fail(error_codes::unknownOptionName, name);
  }
  // The field is written only after both checks, so a refused value leaves it at its default.
  // "recordcoercions=false" is accepted; only true is refused.
  const bool flag = ParseBooleanOption(value);
  if (refuseTrue && flag) {
    fail(error_codes::unknownOptionValue, value);  // not supported by this driver
  }
  *field = flag;
}

// Compares with lower-case words only and relies on the text being lower-cased already; a direct
// call with "True" fails.
bool OptionStringParser::ParseBooleanOption(const std::string& value) const {
  if (value == "true" || value == "vi_true" || value == "1") {
    return true;
  }
  if (value == "false" || value == "vi_false" || value == "0") {
    return false;
  }
  fail(error_codes::unknownOptionValue, value);
}

int32_t OptionStringParser::ParseIntegerOption(const std::string& value) const {
  size_t i = 0;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
    negative = value[i] == '-';
    ++i;
  }
  if (i == value.size() || !isDigit(value[i])) {
    fail(error_codes::unknownOptionValue, value);
  }
  // The negative limit is one larger, so "-2147483648" passes while "2147483648" is refused.
  // Widening to int64 before the negation avoids the int32 overflow.
  const int64_t limit = negative ? -int64_t{std::numeric_limits<int32_t>::min()}
                                 : int64_t{std::numeric_limits<int32_t>::max()};
  int64_t number = 0;
  for (; i < value.size() && isDigit(value[i]); ++i) {
    number = number * 10 + (value[i] - '0');
    // Checked after each digit, so the number cannot grow beyond int64 before it is refused.
    if (number > limit) {
      fail(error_codes::unknownOptionValue, value);
    }
  }
  return static_cast<int32_t>(negative ? -number : number);
}

// Keys are applied in the order they come, and a later one overwrites an earlier one:
// "ddsconnection=true,ddsdata=false" ends with control on and data off.
void OptionStringParser::HandleDriverSetupKey(std::string name, std::string value) {
  if (name == "debugprint") {
    options.debugPrint = ParseBooleanOption(value);
  } else if (name == "logfile") {
    options.logFile = std::move(value);
  } else if (name == "selftestlogfile") {
    options.selfTestLogFile = std::move(value);
  } else if (name == "loglevel") {
    options.logLevel = ParseIntegerOption(value);
  } else if (name == "logmode") {
    options.logMode = std::move(value);  // checked when a log is opened
  } else if (name == "preferpcieconnection") {
    options.preferPCIeConnection = ParseBooleanOption(value);
  } else if (name == "ddscontrol") {
    options.ddsControl = ParseBooleanOption(value);
  } else if (name == "ddsdata") {
    options.ddsData = ParseBooleanOption(value);
  } else if (name == "ddsnetworkinterface") {
    options.ddsNetworkInterface = std::move(value);
  } else if (name == "ddsdomainid") {
    options.ddsDomainId = ParseIntegerOption(value);
  } else if (name == "preferddsconnection" || name == "ddsconnection") {
    // Parsed once before either field is written, so a bad value changes neither.
    const bool flag = ParseBooleanOption(value);
    options.ddsControl = flag;
    options.ddsData = flag;
  } else if (name == "ddsdebuglevel") {
    options.ddsDebugLevel = ParseIntegerOption(value);
  } else if (name == "ddstransportdebuglevel") {
    options.ddsTransportDebugLevel = ParseIntegerOption(value);
  } else if (name == "allowinvalidcal") {
    options.allowInvalidCal = ParseBooleanOption(value);
  } else if (name == "tr3300timeout") {
    options.tr3300Timeout = ParseIntegerOption(value);
    if (options.tr3300Timeout < 0) {
      fail(error_codes::unknownOptionValue, value);
    }
  } else if (name == "initializedfromivi") {
    options.initializedFromIVI = ParseBooleanOption(value);
  } else if (name == "datareaderenabled") {
    options.dataReaderEnabled = ParseBooleanOption(value);
  } else if (name == "model") {
    options.model = std::move(value);
  } else if (name == "slots") {
    ParseSlotsOption(value);
  } else if (unknownKey) {
    unknownKey(name, value);
  } else {
    fail(error_codes::unknownOptionName, name);
  }
}

// Collects a list for each host first and appends the lists to slotLists at the end, so a refused
// entry adds no list. Texts are stored as they are met, and emplace keeps the first text given for
// a number.
void OptionStringParser::ParseSlotsOption(const std::string& value) {
  const size_t open = value.find('(');
  const size_t begin = open == std::string::npos ? 1 : open + 1;
  const size_t close = value.rfind(')');
  const size_t end = close == std::string::npos ? value.size() : close;
  const std::string inner = begin < end ? value.substr(begin, end - begin) : std::string();

  std::vector<std::string> hostLists;
  for (std::string_view item : platform::splitAt<std::string_view>(inner, ',')) {
    const size_t equals = item.find('=');
    const size_t dash = item.find('-');
    std::string list;
    int64_t host = 0;
    // A dash makes a range only when it comes before "=": "5-8=x" is a range, "5=a-b" is slot 5
    // with the text "a-b". In "-5" the part before the dash reads as 0, which is then refused.
    if (dash != std::string_view::npos && (equals == std::string_view::npos || dash < equals)) {
      const std::string_view text = equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
      const std::string_view range = item.substr(0, equals);
      const int64_t first = readSlotNumber(range.substr(0, dash));
      const int64_t last = readSlotNumber(range.substr(dash + 1));
      // A range lies within one host and names module slots only, which
      // also keeps it short.
      if (first >= last || !isSlotEntry(first) || !isSlotEntry(last) ||
          first / kSlotHostStride != last / kSlotHostStride) {
        fail(error_codes::unknownOptionValue, value);
      }
      // The list gets slot numbers within the host, the texts the full entry number. "101-103=x"
      // adds "1,2,3" to host 1 and stores "x" under "101", "102" and "103".
      for (int64_t i = first; i <= last; ++i) {
        if (!list.empty()) {
          list += ',';
        }
        list += std::to_string(i % kSlotHostStride);
        if (!text.empty()) {
          slotTexts.emplace(std::to_string(i), std::string(text));
        }
      }
      host = first / kSlotHostStride;
    } else {
      const std::string_view number = item.substr(0, equals);
      const int64_t entry = readSlotNumber(number);
      if (!isSlotEntry(entry)) {
        fail(error_codes::unknownOptionValue, value);
      }
      if (equals != std::string_view::npos) {
        slotTexts.emplace(std::string(number), std::string(item.substr(equals + 1)));
      }
      list = std::to_string(entry % kSlotHostStride);
      host = entry / kSlotHostStride;
    }
    // isSlotEntry has already bounded the host to 0 to 99, so the cast and the resize stay small.
    const auto index = static_cast<size_t>(host);
    if (hostLists.size() <= index) {
      hostLists.resize(index + 1);
    }
    std::string& hostList = hostLists[index];
    if (!hostList.empty()) {
      hostList += ',';
    }
    hostList += list;
  }
  // Hosts that no entry names leave no empty list, so "(1,201)" gives two lists, not three.
  // Entries of one host are merged in the order given, and repeated slots stay repeated.
  for (std::string& hostList : hostLists) {
    if (!hostList.empty()) {
      slotLists.push_back(std::move(hostList));
    }
  }
}

// The capitals and blanks written here vanish when the parser compacts the text. The two
// conditional options are written only when true, and parseIviItem then refuses them.
std::string buildInitOptionString(const InitSettings& settings) {
  auto flag = [](const char* name, bool value) { return std::string(name) + (value ? "=True" : "=False"); };
  std::string text = flag("Simulate", settings.simulate);
  text += ',' + flag("QueryInstrStatus", settings.queryInstrStatus);
  text += ',' + flag("Cache", settings.cache);
  text += ',' + flag("RangeCheck", settings.rangeCheck);
  if (settings.recordCoercions) {
    text += ",RecordCoercions=True";
  }
  if (settings.interchangeCheck) {
    text += ",InterchangeCheck=True";
  }
  // Everything from here on is read as driver keys, so the user's text cannot change the IVI
  // settings before it. Coming last, it can override InitializedFromIVI.
  text += ", DriverSetup = InitializedFromIVI=true";
  if (!settings.driverSetup.empty()) {
    text += ',' + settings.driverSetup;
  }
  return text;
}
