// The platform capability: serial numbers of HTTP cards and TRP modules
// joined in order, the hardware revision as a JSON object keyed by node id,
// their failures, and the call log opened and closed on request.
#include "instrument/imp_ohmlane_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/lib/instrument/instrument_fixture.h"
#include "driver/lib/instrument/logged_session.h"
#include "emulator/pqm_host.h"

namespace {

using emulator::HttpFault;
using emulator::PqmCard;
using emulator::TrpFault;
using instrument_test::asCode;
using instrument_test::Failure;
using instrument_test::failureOf;
using instrument_test::joinResources;
using instrument_test::PqmCards;
using instrument_test::textOf;
using instrument_test::TrpModules;

using instrument_test::kNotOpen;
// Raised when a card's hardware revision is neither a text nor an object that holds texts only.
const Failure kInconsistent(0x80044050, "Virtual instrument not consistent across slots.");

PqmCard cardWithSerial(const std::string& serial) {
  PqmCard c;
  c.serial = serial;
  return c;
}

// Changes the running emulator, so it can be used before or after the session is opened; the next
// serial number request sees the new text.
void setSerial(TrpModules& modules, int slot, const std::string& serial) {
  modules.server.updateModule(slot, [&](auto& m) { m.serial = serial; });
}

// A reply of the status without body to every request of the path.
HttpFault statusReply(const std::string& path, int status) {
  HttpFault f;
  f.path = path;
  f.status = status;
  f.body = std::string();
  return f;
}

// The slots that received the given command, in the order of arrival; other commands are skipped.
// It also checks that each of these requests came without payload, so every caller gets that check
// with it.
std::vector<int> slotsAsked(const TrpModules& modules, uint32_t command) {
  std::vector<int> slots;
  for (const auto& record : modules.moduleCommands()) {
    if (record.command != command) continue;
    EXPECT_TRUE(record.payload.empty());
    slots.push_back(record.slot);
  }
  return slots;
}

// Holds one session for the tests. The hosts are created in each test, because their slots and
// cards differ, and the session is then opened on their resource.
class Platform : public ::testing::Test {
 protected:
  LibOhmlanePlatform& platform() { return *session.driver.Platform; }
  std::string serial() { return textOf(platform(), &LibOhmlanePlatform::get_SerialNumber); }
  std::string revision() { return textOf(platform(), &LibOhmlanePlatform::get_InstrumentHardwareRevision); }
  std::string id(const std::string& node) { return session.id(node); }
  // The fault is taken by value and its path overwritten, so callers fill in just the reply, and
  // one prepared reply could serve several paths.
  void fault(PqmCards& cards, const std::string& path, HttpFault f) {
    f.path = path;
    cards.host.server().addFault(std::move(f));
  }

  instrument_test::LoggedSession session;
};

TEST_F(Platform, SerialNumbersOfCardsThenTrpModulesAreJoinedByCommas) {
  struct SerialCase {
    const char* what;
    std::vector<std::string> cardSerials;
    std::vector<std::pair<int, std::string>> modules;  // slot, serial
    bool trpFirst;                                     // TRP host first in the resource
    std::string expected;
  };
  // A serial is preceded by a comma only if the text so far is not empty. "A1" followed by an
  // empty serial therefore gives "A1,", while an empty serial followed by "T2" gives "T2" without
  // a leading comma. Cards come before modules even when the TRP host is first in the resource.
  // The last text is built with its length of 7, since the plain literal would already end at the
  // NUL.
  const SerialCase cases[] = {
      {"one card", {"SN1234"}, {}, false, "SN1234"},
      {"two cards", {"A1", "B2"}, {}, false, "A1,B2"},
      {"a card and a module", {"A1"}, {{3, "T9"}}, false, "A1,T9"},
      {"a module listed before a card", {"A1"}, {{3, "T9"}}, true, "A1,T9"},
      {"two modules", {}, {{3, "T1"}, {5, "T2"}}, false, "T1,T2"},
      {"one module", {}, {{7, "TR-7"}}, false, "TR-7"},
      // A module that succeeds without a serial still adds its comma.
      {"a card and a module without serial", {"A1"}, {{3, ""}}, false, "A1,"},
      {"a module without serial before one with", {}, {{3, ""}, {5, "T2"}}, false, "T2"},
      {"texts end at their first NUL", {}, {{3, std::string("T9\0junk", 7)}}, false, "T9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Pointers, because a case may need just one kind of host and an absent one must not appear in
    // the resource. They are declared before the session so that the hosts outlive it.
    std::unique_ptr<PqmCards> cards;
    std::unique_ptr<TrpModules> modules;
    std::vector<std::string> resources;
    if (!c.cardSerials.empty()) {
      std::vector<std::pair<std::string, PqmCard>> list;
      for (size_t i = 0; i < c.cardSerials.size(); ++i)
        list.emplace_back("slot" + std::to_string(i + 1) + "_1", cardWithSerial(c.cardSerials[i]));
      cards = std::make_unique<PqmCards>(list);
      resources.push_back(cards->resource());
    }
    if (!c.modules.empty()) {
      std::vector<int> slots;
      for (const auto& m : c.modules) slots.push_back(m.first);
      modules = std::make_unique<TrpModules>(slots);
      for (const auto& [slot, text] : c.modules) setSerial(*modules, slot, text);
      // The position in this list becomes the position in the resource string, which is how a case
      // puts the TRP host before the cards.
      resources.insert(c.trpFirst ? resources.begin() : resources.end(), modules->resource());
    }
    std::string resource;
    for (const auto& r : resources) resource += (resource.empty() ? "" : "|") + r;
    // Each case opens a session of its own instead of the fixture's, as each has a different set
    // of hosts.
    instrument_test::LoggedSession one;
    one.open(resource);
    // Opening the session has caused traffic on the hosts. It is dropped here so that the paths
    // and slots checked below come from the one serial number read.
    if (modules) modules->server.clearCommands();
    if (cards) cards->host.server().clearLog();

    std::string value;
    EXPECT_EQ(one.driver.Platform->get_SerialNumber(value), 0);
    EXPECT_EQ(value, c.expected);
    if (cards) {
      std::vector<std::string> expectedPaths;
      for (size_t i = 0; i < c.cardSerials.size(); ++i)
        expectedPaths.push_back("/card/slot" + std::to_string(i + 1) + "_1/common/serial");
      // One group read: the cards are asked side by side, in any order.
      std::vector<std::string> paths = cards->paths("GET");
      // The expected paths were built in ascending slot order, so sorting the recorded ones makes
      // the comparison independent of the order of arrival.
      std::sort(paths.begin(), paths.end());
      EXPECT_EQ(paths, expectedPaths);
    }
    if (modules) {
      std::vector<int> expectedSlots;
      for (const auto& m : c.modules) expectedSlots.push_back(m.first);
      // Unlike the cards, the modules are asked one after the other, so their order is compared as
      // it was recorded. The accessor is read only afterwards, since it would add a second round
      // of requests.
      EXPECT_EQ(slotsAsked(*modules, 0x7FFF0005), expectedSlots);
    }
    EXPECT_EQ(one.driver.Platform->SerialNumber.get(), c.expected);
  }
}

// Every module is asked even after one fails; the last failing module's code
// is raised, a warning status included, and the output keeps its text.
TEST_F(Platform, ATrpFailureIsRaisedAfterEveryModuleWasAsked) {
  TrpModules modules({3, 5, 7});
  setSerial(modules, 5, "T2");
  session.open(modules.resource());
  // The statuses to reply with per slot, the code that must be raised, and the start of the log
  // line for it.
  struct StatusCase {
    const char* what;
    std::vector<std::pair<int, int32_t>> statuses;
    int32_t code;
    const char* line;
  };
  // Status 3 is positive and counts as a warning, yet it is raised here too; only the log prefix
  // differs. With errors on slots 3 and 7, the code of 7 replaces that of 3, although 3 failed
  // first.
  const StatusCase cases[] = {
      {"a warning on the first", {{3, 3}}, 3, "Warning:  "},
      {"an error on the first", {{3, asCode(0x80008003)}}, asCode(0x80008003), "Error:  "},
      {"errors on the first and last",
       {{3, asCode(0x80008003)}, {7, asCode(0x8000800E)}},
       asCode(0x8000800E),
       "Error:  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    instrument_test::replyWithStatuses(modules, c.statuses);
    // A marker that no module returns. Module 5 does deliver "T2" in these cases, so finding the
    // marker again shows that a partly joined text is not handed out.
    std::string value = "kept";
    const Failure failure = failureOf([&] { platform().get_SerialNumber(value); });
    EXPECT_EQ(failure.code, c.code);
    EXPECT_EQ(value, "kept");
    // The full list in each case: neither the error on slot 3 nor the warning there ends the walk
    // early.
    EXPECT_EQ(slotsAsked(modules, 0x7FFF0005), (std::vector<int>{3, 5, 7}));
    EXPECT_NE(session.logText().find(c.line + failure.message + "\n"), std::string::npos) << failure.message;
  }
}

// A module that acknowledges without payload succeeds with no serial
// number: after a text it still adds the separator.
TEST_F(Platform, ATrpReplyWithoutPayloadAddsAnEmptySerialNumber) {
  TrpModules modules({3, 5});
  setSerial(modules, 3, "T1");
  setSerial(modules, 5, "T2");
  session.open(modules.resource());
  // With slot 5 empty, "T1" is already there, so the empty serial adds a comma and gives "T1,".
  // With slot 3 empty, the text is still empty when "T2" arrives, so no comma is put before it.
  const std::pair<int, const char*> cases[] = {{5, "T1,"}, {3, "T2"}};
  for (const auto& [slot, expected] : cases) {
    SCOPED_TRACE(slot);
    modules.server.clearFaults();
    modules.fault(TrpFault::Kind::NoPayload, slot, 0x7FFF0005);
    EXPECT_EQ(serial(), expected);
  }
}

TEST_F(Platform, ATrpReplyWithoutItsValuesOrInTimeFailsTheSerialNumber) {
  TrpModules modules({3, 5});
  session.open(modules.resource());
  // The first kind brings a status but no serial and fails on the number of values. The second
  // brings no reply at all and fails by time-out.
  const std::pair<TrpFault::Kind, Failure> cases[] = {
      {TrpFault::Kind::StatusOnly, Failure(0xBAAD002C, "Operation arguments do not match expected.")},
      {TrpFault::Kind::Silent, Failure(0xBAAD001A, "Network timeout.")},
  };
  for (const auto& [kind, expected] : cases) {
    SCOPED_TRACE(static_cast<int>(kind));
    modules.server.clearFaults();
    TrpFault f;
    f.kind = kind;
    f.slot = 5;
    f.command = 0x7FFF0005;
    // The fault is used up after one request. It is bound to slot 5, so module 3 has already
    // delivered its serial when the call fails, and that serial must not reach the output.
    f.times = 1;
    modules.server.addFault(f);
    std::string value = "kept";
    EXPECT_EQ(failureOf([&] { platform().get_SerialNumber(value); }), expected);
    EXPECT_EQ(value, "kept");
  }
  modules.server.clearFaults();
  // The session has to survive the time-out: the next call asks both modules again and joins their
  // serials as usual.
  EXPECT_EQ(serial(), modules.server.module(3).serial + "," + modules.server.module(5).serial);
}

TEST_F(Platform, ACardSerialThatIsNotAStringIsAnInternalError) {
  PqmCards cards({{"slot1_1", PqmCard()}, {"slot2_1", PqmCard()}});
  session.open(cards.resource());
  // The reply is well formed and the transfer succeeds; only the type of the value is wrong. The
  // failure therefore arises when the value is converted to a text.
  HttpFault integer;
  integer.body = emulator::zelmBody(zelm::Object(int64_t{1234}));
  fault(cards, "/card/slot2_1/common/serial", integer);
  // The expected text is taken from the library's own exception, so the test does not depend on
  // how the library words it.
  const std::string conversion = zelm::BadConversion(zelm::Object::INTEGER, zelm::Object::STRING).what();
  std::string value = "kept";
  EXPECT_EQ(failureOf([&] { platform().get_SerialNumber(value); }),
            Failure(0x80044000, "An internal error has occurred: " + conversion + "."));
  EXPECT_EQ(value, "kept");
}

TEST_F(Platform, TransferFailuresOfBothPropertiesAreMappedWithTheirNames) {
  PqmCards cards({{"slot1_1", PqmCard()}});
  session.open(cards.resource());
  // The last piece of the path with the getter that reads it, so that both properties run through
  // the same statuses.
  const std::pair<const char*, std::function<void(std::string&)>> properties[] = {
      {"serial", [&](std::string& v) { platform().get_SerialNumber(v); }},
      {"hardware_revision", [&](std::string& v) { platform().get_InstrumentHardwareRevision(v); }},
  };
  // Parallel to the table above by index: the path uses one spelling of the property, the error
  // message the other.
  const char* names[] = {"SerialNumber", "InstrumentHardwareRevision"};
  for (size_t i = 0; i < 2; ++i) {
    const std::string path = std::string("/card/slot1_1/common/") + properties[i].first;
    // 404 and 405 mean that the card lacks the property, and the message names it. 500 is a
    // transfer error that quotes the status in its text. 204 is a success in HTTP, but it brings
    // no value, so it is reported as an instrument error.
    for (const int status : {404, 405, 500, 204}) {
      SCOPED_TRACE(path + " " + std::to_string(status));
      cards.host.server().clearFaults();
      cards.host.server().addFault(statusReply(path, status));
      std::string value = "kept";
      const Failure failure = failureOf([&] { properties[i].second(value); });
      if (status == 404 || status == 405) {
        EXPECT_EQ(failure, Failure(0x80047012,
                                   std::string("Does not support this class-compliant feature: property ") + names[i]));
      } else if (status == 500) {
        // Only the code and the quoted status are pinned down here; the rest of the message is
        // left open.
        EXPECT_EQ(failure.code, asCode(0x80044001));
        EXPECT_NE(failure.message.find("(500)"), std::string::npos) << failure.message;
      } else {
        EXPECT_EQ(failure,
                  Failure(0x80047001, "Instrument error detected. Use ErrorQuery() to determine the error(s)."));
      }
      EXPECT_EQ(value, "kept");
    }
  }
}

TEST_F(Platform, HardwareRevisionsAreKeyedByNodeIdAndTrpModulesAreNotAsked) {
  zelm::Object components;
  // Added with "fpga" first, while the expected text has "board" first: the members are written in
  // the order of their names, not in that of their creation.
  components.member("fpga") = zelm::Object("F2");
  components.member("board") = zelm::Object("B3");
  PqmCard plain;
  plain.hardwareRevision = zelm::Object("B");
  PqmCard parts;
  parts.hardwareRevision = components;
  PqmCards cards({{"slot2_1", plain}, {"slot3_1", parts}});
  TrpModules modules({4});
  // The TRP host is named first in the resource, yet its module comes last in the expected text,
  // after both cards.
  session.open(joinResources({modules.resource(), cards.resource()}));
  modules.server.clearCommands();
  // A revision that is a text becomes a quoted value, and one made of components becomes a nested
  // object under the node's id. The module gets a fixed text in the same place, so no node is
  // absent from the result.
  const std::string expected = "{\"" + id(cards.node("slot2_1")) + "\": \"B\", \"" + id(cards.node("slot3_1")) +
                               "\": {\"board\": \"B3\", \"fpga\": \"F2\"}, \"" + id(modules.node(4)) +
                               "\": \"Cannot query from instrument\"}";
  EXPECT_EQ(revision(), expected);
  EXPECT_EQ(platform().InstrumentHardwareRevision.get(), expected);
  // The fixed text is given without any request to the module, through the getter as well as
  // through the accessor.
  EXPECT_TRUE(modules.moduleCommands().empty());
}

TEST_F(Platform, OnlyTrpModulesGiveTheirPlaceholdersWithoutARequest) {
  TrpModules modules({2, 6});
  session.open(modules.resource());
  modules.server.clearCommands();
  EXPECT_EQ(revision(), "{\"" + id(modules.node(2)) + "\": \"Cannot query from instrument\", \"" + id(modules.node(6)) +
                            "\": \"Cannot query from instrument\"}");
  EXPECT_TRUE(modules.moduleCommands().empty());
}

// A component named like a path piece is still a plain member name.
TEST_F(Platform, AComponentNameIsNeverReadAsAPath) {
  zelm::Object components;
  components.member("board") = zelm::Object("B3");
  // Braces and slashes would act as a placeholder or a separator if the name were used to look the
  // member up by a path. Taken as plain text, the three members keep their names and are sorted:
  // "a/b" before "board", and "{0}" last because the brace follows the letters.
  components.member("{0}") = zelm::Object("X");
  components.member("a/b") = zelm::Object("Y");
  PqmCard c;
  c.hardwareRevision = components;
  PqmCards cards({{"slot2_1", c}});
  session.open(cards.resource());
  EXPECT_EQ(revision(), "{\"201\": {\"a/b\": \"Y\", \"board\": \"B3\", \"{0}\": \"X\"}}");
}

TEST_F(Platform, AHardwareRevisionOfAnotherShapeIsInconsistentAcrossSlots) {
  PqmCards cards({{"slot1_1", PqmCard()}, {"slot2_1", PqmCard()}});
  session.open(cards.resource());
  // One of the two members is a proper text. The integer beside it is enough to refuse the whole
  // revision.
  zelm::Object withNumber;
  withNumber.member("board") = zelm::Object("B3");
  withNumber.member("fpga") = zelm::Object(int64_t{2});
  zelm::Object array;
  array.element(0) = zelm::Object("B3");
  const std::pair<const char*, zelm::Object> values[] = {{"an integer", zelm::Object(int64_t{7})},
                                                         {"a boolean", zelm::Object(false)},
                                                         {"an array", array},
                                                         {"an object with an integer member", withNumber}};
  for (const auto& [what, v] : values) {
    SCOPED_TRACE(what);
    // Faults pile up on the host, so the one of the previous value is removed before the next is
    // added.
    cards.host.server().clearFaults();
    HttpFault f;
    f.body = emulator::zelmBody(v);
    // Only the second card answers in another shape. The valid revision of the first is not
    // returned on its own; the call fails as a whole.
    fault(cards, "/card/slot2_1/common/hardware_revision", f);
    std::string value = "kept";
    EXPECT_EQ(failureOf([&] { platform().get_InstrumentHardwareRevision(value); }), kInconsistent);
    EXPECT_EQ(value, "kept");
  }
}

TEST_F(Platform, ASimulatedSessionHasNoHardwareRevisionToAsk) {
  // Calls Initialize directly because the options have to switch the simulation on. No host is
  // started, so the result cannot depend on any reply.
  ASSERT_EQ(session.driver.Initialize("sim::slot2_1|sim::slot3_1", false, false, "Simulate=True"), 0);
  // A plain sentence and not a JSON object, so a caller that parses the revision has to expect
  // this text while simulating.
  EXPECT_EQ(revision(), "Not available while simulating");
  // A simulated module answers nothing: the serial numbers stay empty.
  EXPECT_EQ(serial(), "");
}

TEST_F(Platform, TheNodesGroupHoldsEveryCardNodeAndIsRenewedOnEveryInitialize) {
  PqmCards cards({{"slot1_1", PqmCard()}, {"slot2_1", PqmCard()}});
  TrpModules modules({3});
  // The group's number is a member of the implementation class, so the interface reference is cast
  // to reach it.
  auto& impl = static_cast<ImpOhmlanePlatform&>(platform());
  session.open(joinResources({cards.resource(), modules.resource()}));
  // The TRP node is left out of the group: a group read goes to the HTTP cards, while modules are
  // asked one by one.
  EXPECT_EQ(session.driver.getClientManager()->getAddressGroup(impl.nodesGroup),
            (std::deque<std::string>{cards.node("slot1_1"), cards.node("slot2_1")}));
  session.driver.Close();

  // A second host with another slot on the same driver object. If the old group were kept or
  // extended, it would still hold the nodes of the first host.
  PqmCards other({{"slot5_1", PqmCard()}});
  session.open(other.resource());
  EXPECT_EQ(session.driver.getClientManager()->getAddressGroup(impl.nodesGroup),
            (std::deque<std::string>{other.node("slot5_1")}));
  // The serial number read goes through the renewed group and brings the one new card's serial,
  // without any from the earlier session.
  EXPECT_EQ(serial(), "PQM000001");
}

// Holds an open session whose options name no log file, so each test decides when a log is opened.
// Requests go to a single TRP module.
class PlatformLog : public ::testing::Test {
 protected:
  // A fatal assertion here keeps the test body from running on a session that did not open.
  void SetUp() override { ASSERT_EQ(driver.Initialize(modules.resource(), false, false, ""), 0); }
  void TearDown() override {
    bool open = false;
    driver.get_Initialized(&open);
    // Several tests end with the session already closed, so it is closed here only if it is still
    // open.
    if (open) driver.Close();
  }
  LibOhmlanePlatform& platform() { return *driver.Platform; }
  std::vector<std::string> lines(const std::string& path) {
    std::vector<std::string> result;
    const std::string text = session_test::readFile(path);
    size_t start = 0;
    // Each piece runs up to the next line break, and a rest without one is dropped. "a\nb\n" gives
    // two lines, not a third empty one, so the line counts in the tests are exact.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      result.push_back(text.substr(start, end - start));
    return result;
  }
  // The part of a call line after its time stamp.
  static std::string callOf(const std::string& line) {
    const std::string head = "Function call:  ";
    // A line that does not start like a call, or is too short to hold the 26 characters of the
    // stamp, is returned with a note. That keeps substr from throwing on a start beyond the end
    // and shows the odd line in the failed comparison.
    if (line.rfind(head, 0) != 0 || line.size() < head.size() + 26) return "not a call line: " + line;
    return line.substr(head.size() + 26);
  }

  // The driver is declared last and so destroyed first, while the directory of its log and the
  // emulator it talks to still exist.
  TrpModules modules{{3}};
  session_test::TempDir dir;
  ImpOhmlane driver;
};

TEST_F(PlatformLog, OpenLogFileAppendsWithItsOwnCallLineFirstAndASecondOpenFails) {
  const std::string log = dir.file("calls.log");
  // Content from before the session, which append mode has to leave in place.
  session_test::writeFile(log, "earlier line\n");
  EXPECT_EQ(platform().OpenLogFile(log, "a"), 0);
  EXPECT_EQ(failureOf([&] { platform().OpenLogFile(log, "a"); }), Failure(0x80044052, "Log file already open."));
  // Write mode would create or empty its file. That other.log does not exist afterwards proves
  // that the open log is noticed before the new file is touched.
  EXPECT_EQ(failureOf([&] { platform().OpenLogFile(dir.file("other.log"), "w"); }),
            Failure(0x80044052, "Log file already open."));
  EXPECT_FALSE(std::filesystem::exists(dir.file("other.log")));
  const auto text = lines(log);
  // The earlier line, the call line of the successful open, and one error line for each refused
  // open. The refused calls write no call line of their own.
  ASSERT_EQ(text.size(), 4u);
  EXPECT_EQ(text[0], "earlier line");
  EXPECT_EQ(callOf(text[1]), "ImpOhmlanePlatform::OpenLogFile    fileName = " + log + ", accessMode = a");
  EXPECT_EQ(text[2], "Error:  Log file already open.");
  EXPECT_EQ(text[3], "Error:  Log file already open.");
}

TEST_F(PlatformLog, OpenLogFileInWriteModeTruncatesAndLaterCallsAreLogged) {
  const std::string log = dir.file("calls.log");
  session_test::writeFile(log, "old content\n");
  EXPECT_EQ(platform().OpenLogFile(log, "w"), 0);
  std::string text;
  // The value does not matter; this is just a later call that has to leave its line in the log.
  driver.Platform->get_SerialNumber(text);
  const auto content = lines(log);
  // Two lines and not three: the old content is gone, and the file begins with the call that
  // opened it.
  ASSERT_EQ(content.size(), 2u);
  EXPECT_EQ(callOf(content[0]), "ImpOhmlanePlatform::OpenLogFile    fileName = " + log + ", accessMode = w");
  EXPECT_EQ(callOf(content[1]), "ImpOhmlanePlatform::get_SerialNumber    ");
}

TEST_F(PlatformLog, OpenLogFileRefusesOtherModesAndUnopenableFilesAndCreatesNothing) {
  // Only the exact single letters are accepted: the upper-case form, a word that begins with a
  // valid letter, and the empty text are all refused.
  const std::pair<std::string, Failure> cases[] = {
      {"W", Failure(0x80044053, "Invalid log file access mode. Valid modes are 'w' for write, or 'a' for append.")},
      {"append",
       Failure(0x80044053, "Invalid log file access mode. Valid modes are 'w' for write, or 'a' for append.")},
      {"", Failure(0x80044053, "Invalid log file access mode. Valid modes are 'w' for write, or 'a' for append.")},
  };
  for (const auto& [mode, failure] : cases) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(failureOf([&] { platform().OpenLogFile(dir.file("calls.log"), mode); }), failure);
    // The mode is checked before the file is opened, so a refused call leaves no empty file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("calls.log")));
  }
  // Here the mode is valid but the directory does not exist, so opening itself fails and has a
  // code of its own.
  EXPECT_EQ(failureOf([&] { platform().OpenLogFile(dir.file("missing/calls.log"), "w"); }),
            Failure(0x80047002, "Cannot open file."));
  // None of them left a log open.
  EXPECT_EQ(platform().OpenLogFile(dir.file("calls.log"), "w"), 0);
}

TEST_F(PlatformLog, CloseLogFileWritesItsCallLineThenClosesAndNeedsNoOpenLog) {
  // Closing is allowed without an open log and succeeds, so callers need not keep track of whether
  // one is open.
  EXPECT_EQ(platform().CloseLogFile(), 0) << "nothing to close";
  const std::string log = dir.file("calls.log");
  platform().OpenLogFile(log, "w");
  EXPECT_EQ(platform().CloseLogFile(), 0);
  std::string text;
  // This call and the second close run with no log open. They must add nothing to the file, which
  // the count of two lines below confirms.
  driver.Platform->get_SerialNumber(text);
  EXPECT_EQ(platform().CloseLogFile(), 0);
  const auto content = lines(log);
  ASSERT_EQ(content.size(), 2u);
  EXPECT_EQ(callOf(content[1]), "ImpOhmlanePlatform::CloseLogFile    ");

  // The log can be opened again, in append mode.
  platform().OpenLogFile(log, "a");
  platform().CloseLogFile();
  // The two lines from before stay because of the append mode, and the reopening and closing calls
  // add one each, which makes four.
  EXPECT_EQ(lines(log).size(), 4u);
}

TEST_F(PlatformLog, ALogOpenedByTheDriverSetupCannotBeOpenedAgain) {
  // The fixture has opened the session without a log, so it is closed and initialized again with a
  // log file named in the driver setup.
  driver.Close();
  const std::string log = dir.file("setup.log");
  ASSERT_EQ(driver.Initialize(modules.resource(), false, false, "DriverSetup=LogFile=" + log), 0);
  EXPECT_EQ(failureOf([&] { platform().OpenLogFile(dir.file("calls.log"), "w"); }),
            Failure(0x80044052, "Log file already open."));
  // The refusal is written to the log that is already open, the one from the setup, and the
  // requested file is not created.
  EXPECT_NE(session_test::readFile(log).find("Error:  Log file already open.\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.file("calls.log")));
}

TEST_F(PlatformLog, AClosedSessionRefusesEveryOperationOpensNothingAndSendsNothing) {
  // Remembered to show that Close does not replace the capability object; a caller may keep the
  // pointer across sessions.
  LibOhmlanePlatform* before = driver.Platform;
  driver.Close();
  EXPECT_EQ(driver.Platform, before) << "the capability lives as long as the driver object";
  // Drops what was recorded while the session was opened and closed, so the final check covers the
  // refused calls alone.
  modules.server.clearCommands();
  // Both getters get this text, and it must come through unchanged when they refuse.
  std::string text = "kept";
  EXPECT_EQ(failureOf([&] { platform().get_SerialNumber(text); }), kNotOpen);
  EXPECT_EQ(failureOf([&] { platform().get_InstrumentHardwareRevision(text); }), kNotOpen);
  EXPECT_EQ(failureOf([&] { platform().SerialNumber.get(); }), kNotOpen);
  EXPECT_EQ(failureOf([&] { platform().CloseLogFile(); }), kNotOpen);
  EXPECT_EQ(failureOf([&] { platform().OpenLogFile(dir.file("calls.log"), "w"); }), kNotOpen);
  EXPECT_EQ(text, "kept");
  EXPECT_FALSE(std::filesystem::exists(dir.file("calls.log")));
  EXPECT_TRUE(modules.moduleCommands().empty());
}

// OpenLogFile refuses a closed session before it writes anything, while
// CloseLogFile writes its call line first; seen through a log that is open
// while the session is not.
TEST_F(PlatformLog, OnAClosedSessionOnlyCloseLogFileWritesACallLine) {
  driver.Close();
  const std::string log = dir.file("calls.log");
  // Opened directly on the driver's call log, because OpenLogFile itself refuses while the session
  // is closed.
  driver.getCallLog().openFile(log, "w");
  EXPECT_EQ(failureOf([&] { platform().OpenLogFile(dir.file("other.log"), "a"); }), kNotOpen);
  EXPECT_EQ(failureOf([&] { platform().CloseLogFile(); }), kNotOpen);
  // Closed directly as well: the CloseLogFile call above was refused, so it wrote its line but
  // left the log open.
  driver.getCallLog().closeFile();
  const auto content = lines(log);
  // OpenLogFile leaves only its error, while CloseLogFile leaves its call line and then its error,
  // which makes three lines.
  ASSERT_EQ(content.size(), 3u);
  EXPECT_EQ(content[0], "Error:  A connection to the instrument has not been established.");
  EXPECT_EQ(callOf(content[1]), "ImpOhmlanePlatform::CloseLogFile    ");
  EXPECT_EQ(content[2], "Error:  A connection to the instrument has not been established.");
  EXPECT_FALSE(std::filesystem::exists(dir.file("other.log")));
}

TEST(PlatformObject, CapabilityPointersExistFromConstructionAndTheAccessorsAreReadOnly) {
  ImpOhmlane driver;
  ASSERT_NE(driver.Platform, nullptr);
  ASSERT_NE(driver.Identity, nullptr);
  EXPECT_TRUE(driver.Platform->SerialNumber.readOnly());
  EXPECT_TRUE(driver.Platform->InstrumentHardwareRevision.readOnly());
  EXPECT_EQ(driver.Platform->SerialNumber.owner, driver.Platform);
  // Before the first Initialize no node group exists yet, and -1 marks that.
  EXPECT_EQ(static_cast<ImpOhmlanePlatform*>(driver.Platform)->nodesGroup, -1);
}

}  // namespace
