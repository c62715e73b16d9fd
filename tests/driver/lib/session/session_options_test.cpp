/*
 * Runs option strings through the parser and checks what reaches the options, the slot lists, the
 * slot texts and the unknown-key hook. The fixture's parser writes into members of the fixture and
 * is used for many strings within one test, so the tests also rely on each parse starting from the
 * defaults; the kept DriverSetup text is the exception. Separate tests check the step that
 * lower-cases the text, drops white space and inserts commas, and the builder that writes an
 * option string from settings. The last test joins both ends by parsing what the builder wrote.
 */
#include "session/session_options.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "session/error_manager.h"
#include "errors/internal_exception.h"

namespace {

// The cast turns the unsigned literal into the negative int32_t that the exceptions carry.
constexpr int32_t kUnknownName = static_cast<int32_t>(0x8004704Bu);
constexpr int32_t kUnknownValue = static_cast<int32_t>(0x8004704Cu);

// A parser over its own options, with the unknown-key hook of this driver
// (every other key is an error) that also records what it was handed.
class OptionParse : public ::testing::Test {
 protected:
  OptionParse()
      : parser(options, slotLists, slotTexts, [this](const std::string& name, const std::string& value) {
          // The pair is recorded before the throw, so a test can look at it even though the parse
          // fails.
          unknownKeys.emplace_back(name, value);
          throw InternalException(kUnknownName, errors.getMessage(kUnknownName, name));
        }) {}

  // Parses and returns the error, or {0, ""} when there was none.
  InternalException parse(const std::string& text) {
    // Turns the exception into a value so that code and message can be compared; code 0 stands for
    // success. Other exception types are not caught and fail the test.
    try {
      parser.ParseOptionString(text);
    } catch (const InternalException& e) {
      return e;
    }
    return InternalException(0, "");
  }

  // The order of these members matters: the parser is built last because it is given the
  // containers above it, and its hook uses errors and unknownKeys.
  ErrorManager errors{nullptr};
  SessionOptions options;
  std::vector<std::string> slotLists;
  std::map<std::string, std::string> slotTexts;
  std::vector<std::pair<std::string, std::string>> unknownKeys;
  OptionStringParser parser;
};

// Leaves out driverSetup, resourceName, reset and idQuery, because restoreDefaults does not touch
// them.
void expectDefaults(const SessionOptions& o) {
  EXPECT_TRUE(o.cache);
  EXPECT_FALSE(o.interchangeCheck);
  EXPECT_FALSE(o.queryInstrStatus);
  EXPECT_TRUE(o.rangeCheck);
  EXPECT_FALSE(o.recordCoercions);
  EXPECT_FALSE(o.simulate);
  EXPECT_FALSE(o.debugPrint);
  EXPECT_EQ(o.logFile, "");
  EXPECT_EQ(o.selfTestLogFile, "");
  EXPECT_EQ(o.logLevel, 0);
  EXPECT_EQ(o.ddsDebugLevel, 0);
  EXPECT_EQ(o.ddsTransportDebugLevel, 0);
  EXPECT_EQ(o.logMode, "w");
  EXPECT_FALSE(o.preferPCIeConnection);
  EXPECT_FALSE(o.ddsControl);
  EXPECT_FALSE(o.ddsData);
  EXPECT_EQ(o.ddsNetworkInterface, "");
  EXPECT_EQ(o.ddsDomainId, -1);
  EXPECT_FALSE(o.allowInvalidCal);
  EXPECT_EQ(o.tr3300Timeout, 0);
  EXPECT_FALSE(o.initializedFromIVI);
  EXPECT_TRUE(o.dataReaderEnabled);
  EXPECT_EQ(o.model, "");
}

TEST_F(OptionParse, EmptyOrBlankStringKeepsDefaults) {
  for (const char* text : {"", "   ", " \t\r\n "}) {
    // Stale values are planted before each parse; with fresh members the checks would pass even if
    // a blank string reset nothing.
    options.simulate = true;
    options.logFile = "old.log";
    slotLists = {"1"};
    slotTexts = {{"1", "x"}};
    EXPECT_EQ(parse(text).code, 0) << text;
    expectDefaults(options);
    EXPECT_TRUE(slotLists.empty());
    EXPECT_TRUE(slotTexts.empty());
  }
}

TEST_F(OptionParse, RestoreDefaultsKeepsSessionFields) {
  // The first four fields must survive the reset, while the last three are moved off their
  // defaults to show that they go back.
  options.driverSetup = "model=x";
  options.resourceName = "TCPIP0::10.0.0.5::INSTR";
  options.reset = true;
  options.idQuery = true;
  options.cache = false;
  options.ddsDomainId = 4;
  options.logMode = "a";
  options.restoreDefaults();
  expectDefaults(options);
  EXPECT_EQ(options.driverSetup, "model=x");
  EXPECT_EQ(options.resourceName, "TCPIP0::10.0.0.5::INSTR");
  EXPECT_TRUE(options.reset);
  EXPECT_TRUE(options.idQuery);
}

TEST_F(OptionParse, IviOptions) {
  // One item is kept in two forms: logFile has the caller's case, while driverSetup holds the
  // whole text lower-cased and without white space.
  ASSERT_EQ(parse("Cache = False , DriverSetup = LogFile=C:\\Temp\\Run.log, LogMode=a").code, 0);
  EXPECT_FALSE(options.cache);
  EXPECT_EQ(options.logFile, "C:\\Temp\\Run.log");
  EXPECT_EQ(options.logMode, "a");
  EXPECT_EQ(options.driverSetup, "logfile=c:\\temp\\run.log,logmode=a");

  struct Case {
    const char* text;
    bool simulate;
    bool cache;
    bool rangeCheck;
    bool queryInstrStatus;
    bool ddsControl;
  };
  // Fields a row does not name are expected at their defaults, true for cache and rangeCheck and
  // false for the other three. Since all rows share one options object, the second row also shows
  // that simulate=true from the first does not linger.
  const Case cases[] = {
      {"simulate=true,driversetup=ddscontrol=true", true, true, true, false, true},
      {"RangeCheck=VI_FALSE, QueryInstrStatus=VI_TRUE", false, true, false, true, false},
      {"rangecheck=0,simulate=1", true, true, false, false, false},
      {"SIMULATE=TRUE,CACHE=FALSE", true, false, true, false, false},
      // An item without "=" (or an empty one) is passed over.
      {"cache=false,simulate,,rangecheck=false", false, false, false, false, false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(parse(c.text).code, 0) << c.text;
    EXPECT_EQ(options.simulate, c.simulate) << c.text;
    EXPECT_EQ(options.cache, c.cache) << c.text;
    EXPECT_EQ(options.rangeCheck, c.rangeCheck) << c.text;
    EXPECT_EQ(options.queryInstrStatus, c.queryInstrStatus) << c.text;
    EXPECT_EQ(options.ddsControl, c.ddsControl) << c.text;
  }

  // False is accepted for the two checks this driver does not offer.
  ASSERT_EQ(parse("RecordCoercions=False,InterchangeCheck=0").code, 0);
}

TEST_F(OptionParse, IviOptionErrors) {
  struct Case {
    const char* text;
    int32_t code;
    const char* message;
  };
  // Messages quote the normalised text, so "Yes" is reported as "yes" and "Bogus Name" as
  // "bogusname"; an empty name or value leaves two spaces in a row. Model and trace are known only
  // inside DriverSetup, so at the top level they are unknown names. An empty name before "=" is an
  // error, unlike an item without "=", which is passed over.
  const Case cases[] = {
      {"rangecheck=maybe", kUnknownValue, "The maybe value in the option string is unknown."},
      {"Simulate=Yes", kUnknownValue, "The yes value in the option string is unknown."},
      {"cache=", kUnknownValue, "The  value in the option string is unknown."},
      {"RecordCoercions=True", kUnknownValue, "The true value in the option string is unknown."},
      {"interchangecheck=VI_TRUE", kUnknownValue, "The vi_true value in the option string is unknown."},
      {"trace=true", kUnknownName, "The trace name in the option string is unknown."},
      {"Model=PQM", kUnknownName, "The model name in the option string is unknown."},
      {"Bogus Name = 1", kUnknownName, "The bogusname name in the option string is unknown."},
      {"=true", kUnknownName, "The  name in the option string is unknown."},
  };
  for (const Case& c : cases) {
    const InternalException e = parse(c.text);
    EXPECT_EQ(e.code, c.code) << c.text;
    EXPECT_EQ(e.message, c.message) << c.text;
  }
}

TEST_F(OptionParse, ParsingStopsAtFirstErrorKeepingEarlierValues) {
  // Items are applied from left to right with no rollback: cache is already false when "maybe" is
  // refused, and simulate is never reached.
  const InternalException e = parse("cache=false,rangecheck=maybe,simulate=true");
  EXPECT_EQ(e.code, kUnknownValue);
  EXPECT_FALSE(options.cache);
  EXPECT_FALSE(options.simulate);
}

TEST_F(OptionParse, DriverSetupKeys) {
  // The adjacent literals form one string. It mixes the accepted spellings on purpose: 1 and
  // vi_true for booleans, a plus sign for an integer, and a negative domain number, which is
  // allowed although the default is -1.
  ASSERT_EQ(parse("DriverSetup= DebugPrint=true, LogLevel=3, PreferPCIeConnection=1, DDSData=true,"
                  " DDSNetworkInterface=192.168.1.7, DDSDomainID=-5, DDSDebugLevel=+2,"
                  " DDSTransportDebugLevel=4, AllowInvalidCal=vi_true, TR3300Timeout=1500,"
                  " InitializedFromIVI=true, DataReaderEnabled=false, Model=PQM-1 A")
                .code,
            0);
  EXPECT_TRUE(options.debugPrint);
  EXPECT_EQ(options.logLevel, 3);
  EXPECT_TRUE(options.preferPCIeConnection);
  EXPECT_TRUE(options.ddsData);
  EXPECT_FALSE(options.ddsControl);
  EXPECT_EQ(options.ddsNetworkInterface, "192.168.1.7");
  EXPECT_EQ(options.ddsDomainId, -5);
  EXPECT_EQ(options.ddsDebugLevel, 2);
  EXPECT_EQ(options.ddsTransportDebugLevel, 4);
  EXPECT_TRUE(options.allowInvalidCal);
  EXPECT_EQ(options.tr3300Timeout, 1500);
  EXPECT_TRUE(options.initializedFromIVI);
  EXPECT_FALSE(options.dataReaderEnabled);
  EXPECT_EQ(options.model, "pqm-1a");  // texts other than file names are lower-cased, without white space
  EXPECT_TRUE(unknownKeys.empty());

  // Both DDS keys set control and data together.
  for (const char* text : {"driversetup=preferddsconnection=true", "driversetup=DDSConnection=True"}) {
    ASSERT_EQ(parse(text).code, 0) << text;
    EXPECT_TRUE(options.ddsControl) << text;
    EXPECT_TRUE(options.ddsData) << text;
  }
  // The parse before this one set both flags, so this also shows that neither stays on.
  ASSERT_EQ(parse("driversetup=ddsconnection=false").code, 0);
  EXPECT_FALSE(options.ddsControl);
  EXPECT_FALSE(options.ddsData);

  // The trace keys belong to the framework and are passed over here.
  ASSERT_EQ(parse("DriverSetup=Trace=true, TraceName=T1, TraceArray=true, TraceArraySizeMax=10,"
                  " TraceSizeMax=100, TraceSaveInterval=5, Model=x")
                .code,
            0);
  // Model comes last in the string, so its value shows that parsing went on past all the trace
  // keys.
  EXPECT_EQ(options.model, "x");
  EXPECT_TRUE(unknownKeys.empty());
}

TEST_F(OptionParse, IntegerAndBooleanValues) {
  struct Case {
    const char* text;
    int32_t code;
    int32_t logLevel;
  };
  // An integer is read from its leading digits and the rest is ignored, so "500ms" gives 500 and
  // "007" gives 7. The rows around 2147483647 and -2147483648 check both int32_t limits and the
  // first value beyond each. The smallest value is written as -2147483647 - 1 because 2147483648
  // does not fit in an int.
  const Case cases[] = {
      {"driversetup=loglevel=500ms", 0, 500},
      {"driversetup=loglevel=2147483647", 0, 2147483647},
      {"driversetup=loglevel=-2147483648", 0, -2147483647 - 1},
      {"driversetup=loglevel=007", 0, 7},
      {"driversetup=loglevel=2147483648", kUnknownValue, 0},
      {"driversetup=loglevel=-2147483649", kUnknownValue, 0},
      {"driversetup=loglevel=99999999999999999999", kUnknownValue, 0},
      {"driversetup=loglevel=abc", kUnknownValue, 0},
      {"driversetup=loglevel=-", kUnknownValue, 0},
      {"driversetup=loglevel=", kUnknownValue, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.text).code, c.code) << c.text;
    // This is checked for refused rows too: the first of them follows a row that stored 7, so the
    // expected 0 shows that the default was restored and the bad number not stored.
    EXPECT_EQ(options.logLevel, c.logLevel) << c.text;
  }
  for (const char* value : {"true", "vi_true", "1"}) {
    EXPECT_TRUE(parser.ParseBooleanOption(value)) << value;
  }
  for (const char* value : {"false", "vi_false", "0"}) {
    EXPECT_FALSE(parser.ParseBooleanOption(value)) << value;
  }
  // The match is exact, with no tolerance for trailing text as integers have. "TRUE" fails here
  // because this call is given the raw text, while in a whole option string it has been
  // lower-cased first.
  for (const char* value : {"", "yes", "2", "01", "true1", "TRUE"}) {
    EXPECT_THROW(parser.ParseBooleanOption(value), InternalException) << value;
  }
}

TEST_F(OptionParse, Tr3300Timeout) {
  // The unit is ignored and not converted; 500 is stored as it stands.
  EXPECT_EQ(parse("DriverSetup=TR3300Timeout=500ms").code, 0);
  EXPECT_EQ(options.tr3300Timeout, 500);

  InternalException e = parse("DriverSetup=tr3300timeout=abc");
  EXPECT_EQ(e.code, kUnknownValue);
  EXPECT_EQ(e.message, "The abc value in the option string is unknown.");

  // A negative time-out is stored, then refused.
  e = parse("DriverSetup=tr3300timeout=-5");
  EXPECT_EQ(e.code, kUnknownValue);
  EXPECT_EQ(e.message, "The -5 value in the option string is unknown.");
  EXPECT_EQ(options.tr3300Timeout, -5);
}

TEST_F(OptionParse, UnknownDriverSetupKeysReachTheHook) {
  struct Case {
    const char* text;
    const char* name;
    const char* value;
  };
  // The hook receives name and value lower-cased, so "Foo=Bar" arrives as foo and bar.
  const Case cases[] = {
      {"DriverSetup=Foo=Bar", "foo", "bar"},
      {"DriverSetup=IndividualRelayMode=true", "individualrelaymode", "true"},
      {"DriverSetup=EnablePathDelay=1", "enablepathdelay", "1"},
      {"DriverSetup=PathDelayMs=20", "pathdelayms", "20"},
      // IVI names are not DriverSetup keys.
      {"DriverSetup=Cache=false", "cache", "false"},
  };
  for (const Case& c : cases) {
    // The hook only appends and parsing does not clear this list, so without the reset the size
    // check would fail from the second row on.
    unknownKeys.clear();
    const InternalException e = parse(c.text);
    EXPECT_EQ(e.code, kUnknownName) << c.text;
    EXPECT_EQ(e.message, std::string("The ") + c.name + " name in the option string is unknown.") << c.text;
    // Must stop the test when the list is empty, because the first element is read next.
    ASSERT_EQ(unknownKeys.size(), 1u) << c.text;
    EXPECT_EQ(unknownKeys[0].first, c.name) << c.text;
    EXPECT_EQ(unknownKeys[0].second, c.value) << c.text;
  }
  // A hook that accepts the key lets parsing go on.
  std::vector<std::string> names;
  // This parser writes into the same options and slot containers as the fixture's. The hook gets a
  // and b but not Model, which the parser handles itself between the two.
  OptionStringParser lenient(options, slotLists, slotTexts,
                             [&](const std::string& name, const std::string&) { names.push_back(name); });
  lenient.ParseOptionString("DriverSetup=A=1,Model=m,B=2");
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(options.model, "m");
}

TEST_F(OptionParse, DriverSetupTextIsKeptAndItemsAreSplit) {
  struct Case {
    const char* text;
    const char* driverSetup;
  };
  // The kept text is what follows "driversetup" and its "=", and it is empty when nothing follows
  // or the "=" is absent. The name is found after a blank and even when it is joined to the value
  // before it, as in the last row.
  const Case cases[] = {
      {"Simulate=True, DriverSetup = Model=X", "model=x"},
      {"DriverSetup=Model=X", "model=x"},
      {"driversetup=", ""},
      {"driversetup", ""},
      {"cache=true driversetup=model=x", "model=x"},
      {"cache=truedriversetup=model=x", "model=x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.text).code, 0) << c.text;
    EXPECT_EQ(options.driverSetup, c.driverSetup) << c.text;
  }
  // Without "driversetup" the previous text stays.
  EXPECT_EQ(parse("cache=false").code, 0);
  // The value is the one left by the last row of the table.
  EXPECT_EQ(options.driverSetup, "model=x");
  // Empty items and items without "=" in DriverSetup are passed over.
  EXPECT_EQ(parse("DriverSetup=,Model=y,,junk,").code, 0);
  EXPECT_EQ(options.model, "y");
  EXPECT_TRUE(unknownKeys.empty());
}

// Expected result for one Slots value: one comma-joined list for each host in use, and the texts
// keyed by the slot number as it was written.
struct SlotCase {
  const char* value;
  std::vector<std::string> lists;
  std::map<std::string, std::string> texts;
};

TEST_F(OptionParse, SlotLists) {
  // A number is the host times 100 plus the slot: 101 is slot 1 of host 1, and 301-303 are slots 1
  // to 3 of host 3. Hosts without slots leave no entry, so a position in the result is not the
  // host number. In "(5-7=a,6=b,0101=c)" the range gives its text to 5, 6 and 7; the second 6 is
  // listed again but keeps text a, and the key 0101 keeps its leading zero.
  const SlotCase cases[] = {
      {"(1,2)", {"1,2"}, {}},
      {"(1-3)", {"1,2,3"}, {}},
      {"(1,3-5)", {"1,3,4,5"}, {}},
      {"(1,2,101)", {"1,2", "1"}, {}},
      {"(1,2,5-8,101=x)", {"1,2,5,6,7,8", "1"}, {{"101", "x"}}},
      {"(5-7=a,6=b,0101=c)", {"5,6,7,6", "1"}, {{"5", "a"}, {"6", "a"}, {"7", "a"}, {"0101", "c"}}},
      {"(201,1)", {"1", "1"}, {}},  // ordered by host; the empty host 1 is dropped
      {"(301-303,3)", {"3", "1,2,3"}, {}},
      {"(1=a,1=b)", {"1,1"}, {{"1", "a"}}},  // the first text wins
      {"(2=x-y)", {"2"}, {{"2", "x-y"}}},    // a "-" after "=" is text
      {"(12abc)", {"12"}, {}},               // digits up to the first non-digit
      {"(9999)", {"99"}, {}},                // slot 99 of the hundredth host
      {"(1,2", {"1"}, {}},                   // no ")": commas split the DriverSetup item itself
      {"x4)", {"4"}, {}},                    // no "(": the value starts at its second character
  };
  for (const SlotCase& c : cases) {
    // The Model item behind the value shows that the parser found where the slot list ends. For
    // "(1,2" the pieces are slots=(1, then 2, which has no "=" and is passed over, then
    // model=after.
    const std::string text = std::string("DriverSetup=Slots=") + c.value + ",Model=after";
    ASSERT_EQ(parse(text).code, 0) << text;
    EXPECT_EQ(slotLists, c.lists) << text;
    EXPECT_EQ(slotTexts, c.texts) << text;
    EXPECT_EQ(options.model, "after") << text;
  }
}

TEST_F(OptionParse, SlotListErrors) {
  // Most of these break the numbering by host and slot: 100 and 200 would be slot 0 of hosts 1 and
  // 2, and 10000 would need host 100 while 99 is the last one accepted. The very long ranges must
  // be refused as well, not expanded.
  const char* const values[] = {
      // A range must run upwards.
      "(3-3)", "(5-4)",
      // Slot 0 is a host's platform line, not a module slot.
      "(0)", "(100)", "(1,200)", "()", "(1,,2)", "(x)", "(0-3)",
      // Negative numbers, and more hosts than a descriptor may name.
      "(-5)", "(-105)", "(10000)", "(2147483647)", "(99999999999999999999)",
      // A range stays within one host and must not run into a platform slot.
      "(95-105)", "(99-101)", "(1-2147483647)", "(0-2147483647)", "(-2147483648-5)",
  };
  for (const char* value : values) {
    const std::string text = std::string("driversetup=slots=") + value;
    const InternalException e = parse(text);
    EXPECT_EQ(e.code, kUnknownValue) << text;
    // The message quotes the whole value, including the commas inside the parentheses. The inputs
    // have no capitals or blanks, so the normalised text equals the input and can be compared
    // directly.
    EXPECT_EQ(e.message, std::string("The ") + value + " value in the option string is unknown.") << text;
  }
}

TEST_F(OptionParse, FileNamesKeepCaseAndCharacters) {
  struct Case {
    const char* text;
    const char* logFile;
    const char* selfTestLogFile;
    const char* logMode;
  };
  // File names lose only the blanks at their ends, while LogMode is lower-cased like other texts,
  // so "A" becomes "a". An option name ends a file name only when white space stands before it and
  // "=" after it: "/LogMode=1.log" lacks the first and " model/run.log" the second. In the row
  // beyond ASCII, the escape \x84 ends at the r because r is not a hex digit; a letter from a to f
  // there would be read as part of it.
  const Case cases[] = {
      {"DriverSetup=LogFile=/tmp/Run.LOG", "/tmp/Run.LOG", "", "w"},
      {"DriverSetup= LogFile = /tmp/My Logs/Run 1.log , LogMode = A", "/tmp/My Logs/Run 1.log", "", "a"},
      // The longer name is not taken for the shorter one inside it.
      {"DriverSetup=SelfTestLogFile=/tmp/ST.log", "", "/tmp/ST.log", "w"},
      {"DriverSetup=selftestlogfile=x", "", "x", "w"},
      {"DriverSetup=LogFile=/tmp/a.log,SelfTestLogFile=/tmp/B.log", "/tmp/a.log", "/tmp/B.log", "w"},
      {"DriverSetup=SelfTestLogFile=/tmp/B.log,LogFile=/tmp/A.log", "/tmp/A.log", "/tmp/B.log", "w"},
      // Names inside a file name stay in it.
      {"DriverSetup=LogFile=/data/cache/Model/simulate.log", "/data/cache/Model/simulate.log", "", "w"},
      {"DriverSetup=LogFile=/data/Slots/LogMode=1.log", "/data/Slots/LogMode=1.log", "", "w"},
      {"DriverSetup=LogFile=/logs/x model/run.log", "/logs/x model/run.log", "", "w"},
      {"Cache=False, DriverSetup=LogFile=/tmp/driversetup.log", "/tmp/driversetup.log", "", "w"},
      // A name set off by white space and followed by "=" starts the next item.
      {"DriverSetup=LogFile=/tmp/My Logs/run.log LogMode=a", "/tmp/My Logs/run.log", "", "a"},
      {"DriverSetup=LogFile=/tmp/x.log Model=Y SelfTestLogFile=/tmp/Y.log", "/tmp/x.log", "/tmp/Y.log", "w"},
      // Characters beyond ASCII pass through unchanged.
      {"DriverSetup=LogFile=/tmp/\xC3\x84rger.LOG", "/tmp/\xC3\x84rger.LOG", "", "w"},
      {"DriverSetup=LogFile=", "", "", "w"},
      {"DriverSetup=LogFile=  ,LogMode=a", "", "", "a"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(parse(c.text).code, 0) << c.text;
    EXPECT_EQ(options.logFile, c.logFile) << c.text;
    EXPECT_EQ(options.selfTestLogFile, c.selfTestLogFile) << c.text;
    // LogMode is compared in every row, so an "a" left over from an earlier row would show up as a
    // wrong "w".
    EXPECT_EQ(options.logMode, c.logMode) << c.text;
  }
  // Protected by parentheses, a file name keeps its comma.
  ASSERT_EQ(parse("DriverSetup=LogFile=/tmp/(a,b).log").code, 0);
  EXPECT_EQ(options.logFile, "/tmp/(a,b).log");
}

TEST_F(OptionParse, SpaceSeparatedOptions) {
  // Blanks alone separate the options here. This works for names the parser knows, while the comma
  // inside Slots=(1,2) still belongs to the value.
  ASSERT_EQ(parse("Simulate=True Cache=False RangeCheck=0 DriverSetup=Model=PQM-1 Slots=(1,2) TR3300Timeout=700").code,
            0);
  EXPECT_TRUE(options.simulate);
  EXPECT_FALSE(options.cache);
  EXPECT_FALSE(options.rangeCheck);
  EXPECT_EQ(options.model, "pqm-1");
  EXPECT_EQ(slotLists, (std::vector<std::string>{"1,2"}));
  EXPECT_EQ(options.tr3300Timeout, 700);
}

struct SeparatorCase {
  const char* input;
  const char* text;
};

TEST(OptionSeparators, InsertsOnlyBeforeRealNames) {
  // After a boolean value a known name starts a new item even with no gap, so "truecache=false" is
  // split. Inside a text value it needs white space before it and "=" after it, so
  // "xselftestlogfile=y" and " cache/x.log" stay whole. A second Model is not split off and
  // becomes part of the first one's value. Since ddsdomainid is not split off either, a caller has
  // to put a comma before it.
  const SeparatorCase cases[] = {
      {"Simulate=True Cache=False", "simulate=true,cache=false"},
      {"simulate=truecache=false", "simulate=true,cache=false"},
      {"Cache = False , DriverSetup = LogFile=C:\\Temp\\Run.log, LogMode=a",
       "cache=false,driversetup=logfile=c:\\temp\\run.log,logmode=a"},
      {"cache=false driversetup=model=x tr3300timeout=5", "cache=false,driversetup=model=x,tr3300timeout=5"},
      // Names inside longer names.
      {"selftestlogfile=x", "selftestlogfile=x"},
      {"driversetup=preferddsconnection=true", "driversetup=preferddsconnection=true"},
      {"driversetup=tracearraysizemax=5", "driversetup=tracearraysizemax=5"},
      {"driversetup=model=xselftestlogfile=y", "driversetup=model=xselftestlogfile=y"},
      // Names at the start of a value.
      {"driversetup=model=cache", "driversetup=model=cache"},
      {"driversetup=slots=(101=model)", "driversetup=slots=(101=model)"},
      // Names inside a text value.
      {"driversetup=logfile=/tmp/cache/x.log", "driversetup=logfile=/tmp/cache/x.log"},
      {"driversetup=logfile=/tmp/ cache/x.log", "driversetup=logfile=/tmp/cache/x.log"},
      {"driversetup=logfile=/tmp/a logmode=a", "driversetup=logfile=/tmp/a,logmode=a"},
      {"driversetup=model=a model=b", "driversetup=model=amodel=b"},  // only the first occurrence counts
      {"driversetup=slots=(1,2)model=x", "driversetup=slots=(1,2),model=x"},
      {"driversetup=ddsdata=truedatareaderenabled=false", "driversetup=ddsdata=true,datareaderenabled=false"},
      // "ddsdomainid" is no separated name.
      {"driversetup=ddscontrol=true ddsdomainid=3", "driversetup=ddscontrol=trueddsdomainid=3"},
  };
  for (const SeparatorCase& c : cases) {
    EXPECT_EQ(InsertOptionSeparators(c.input).text, c.text) << c.input;
  }
}

TEST(OptionSeparators, MapsEveryCharacterBackToTheCallersText) {
  // The result takes its characters from positions 1, 2 and 3 of this input, then has an inserted
  // comma, then goes on with 5 to 9, 11 and 13; the blanks in between have no counterpart.
  const std::string input = " A=1 Cache = X";
  const OptionText t = InsertOptionSeparators(input);
  ASSERT_EQ(t.text, "a=1,cache=x");
  // The loop indexes both containers with one counter, so their sizes must match first.
  ASSERT_EQ(t.origin.size(), t.text.size());
  for (size_t i = 0; i < t.text.size(); ++i) {
    // The input has no comma of its own, so any comma found here was inserted and points to no
    // character of the caller.
    if (t.text[i] == ',') {
      EXPECT_EQ(t.origin[i], OptionText::kInserted);
    } else {
      // The cast is needed because tolower is defined only for unsigned char values and EOF, and a
      // plain char may be negative.
      EXPECT_EQ(t.text[i], std::tolower(static_cast<unsigned char>(input[t.origin[i]]))) << i;
    }
  }
  EXPECT_EQ(t.driverSetupAt, std::string::npos);
  // The name starts at 8, after the seven characters of "cache=1" and one separator. The offset is
  // the same in the caller's text, where a blank stands in place of the comma.
  EXPECT_EQ(InsertOptionSeparators("Cache=1 DriverSetup=x").driverSetupAt, 8u);
}

struct InitCase {
  InitSettings settings;
  const char* text;
};

TEST(InitOptionString, BuiltFromTheIviSettings) {
  // The settings are filled by position: simulate, status query, cache, range check, coercion
  // recording, interchange check, setup text. Inserting or moving a field in the struct would
  // change what the rows mean without a compile error between the booleans. The first four are
  // written in each row, with True or False, but the last two only when they are true. The setup
  // text follows InitializedFromIVI=true after a comma, and an empty one adds nothing, not even
  // the comma.
  const InitCase cases[] = {
      {{}, "Simulate=False,QueryInstrStatus=False,Cache=True,RangeCheck=True, DriverSetup = InitializedFromIVI=true"},
      {{true, true, false, false, false, false, ""},
       "Simulate=True,QueryInstrStatus=True,Cache=False,RangeCheck=False, DriverSetup = InitializedFromIVI=true"},
      {{false, false, true, true, true, false, ""},
       "Simulate=False,QueryInstrStatus=False,Cache=True,RangeCheck=True,RecordCoercions=True, DriverSetup = "
       "InitializedFromIVI=true"},
      {{false, false, true, true, false, true, "Model=PQM"},
       "Simulate=False,QueryInstrStatus=False,Cache=True,RangeCheck=True,InterchangeCheck=True, DriverSetup = "
       "InitializedFromIVI=true,Model=PQM"},
      {{false, false, true, true, true, true, "LogFile=/tmp/A.log, Slots=(1,2)"},
       "Simulate=False,QueryInstrStatus=False,Cache=True,RangeCheck=True,RecordCoercions=True,"
       "InterchangeCheck=True, DriverSetup = InitializedFromIVI=true,LogFile=/tmp/A.log, Slots=(1,2)"},
  };
  for (const InitCase& c : cases) {
    EXPECT_EQ(buildInitOptionString(c.settings), c.text);
  }
}

TEST_F(OptionParse, InitOptionStringParsesBack) {
  InitSettings settings;
  settings.queryInstrStatus = true;
  settings.cache = false;
  // The text is chosen to be hard to carry through: a blank inside a file name, commas inside
  // parentheses and a capitalised model, all behind the item the builder puts first.
  settings.driverSetup = "LogFile=/tmp/Run A.log, Slots=(1,2,101), Model=PQM";
  ASSERT_EQ(parse(buildInitOptionString(settings)).code, 0);
  EXPECT_FALSE(options.simulate);
  EXPECT_TRUE(options.queryInstrStatus);
  EXPECT_FALSE(options.cache);
  // Not set above, so this is the setting's own default, written out by the builder and read back.
  EXPECT_TRUE(options.rangeCheck);
  EXPECT_TRUE(options.initializedFromIVI);
  EXPECT_EQ(options.logFile, "/tmp/Run A.log");
  EXPECT_EQ(options.model, "pqm");
  EXPECT_EQ(slotLists, (std::vector<std::string>{"1,2", "1"}));

  // The two checks this driver does not offer are refused.
  settings.recordCoercions = true;
  // The builder writes RecordCoercions=True as asked; it is the parser that turns it down, so the
  // error appears only when the string is parsed.
  EXPECT_EQ(parse(buildInitOptionString(settings)).code, kUnknownValue);
}

}  // namespace
