// The identity capability of the instrument object: the driver's own texts
// word for word, and the instrument's manufacturer, model and firmware
// revision on TRP modules, HTTP cards and mixed sessions, as plain texts or
// JSON objects keyed by node id; the failures of card reads and of TRP
// exchanges, and a closed session.
#include "instrument/imp_ohmlane_identity.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "driver/lib/instrument/instrument_fixture.h"
#include "driver/lib/instrument/logged_session.h"
#include "emulator/pqm_host.h"

namespace {

using emulator::HttpFault;
using emulator::PqmCard;
using emulator::TrpFault;
using instrument_test::Failure;
using instrument_test::failureOf;
using instrument_test::joinResources;
using instrument_test::PqmCards;
using instrument_test::textOf;
using I = zrixInherentCapabilityIdentity;
using instrument_test::TrpModules;

// Opens the fixture's logged session on emulated cards, TRP modules or both, calls the identity
// getters and compares the returned text as a whole. Card values come from GETs under
// /card/<name>/common/, module values from commands recorded by the TRP server, so tests clear
// those records after opening and then see what a single getter asks. In these tests a session
// with a card answers with an object keyed by node id; modules alone give plain text, except that
// the firmware of two modules is an object. Failure cases plant a fault or status and compare the
// driver's code and message.
const char* const kVendor = "QTL Instruments Corporation";
using instrument_test::kNotOpen;
// Expected when a card's reply holds something other than a string, even if it is one card only.
const Failure kInconsistent(0x80044050, "Virtual instrument not consistent across slots.");

PqmCard card(const std::string& model, const std::string& vendor, const std::string& version) {
  PqmCard c(model);
  c.vendor = vendor;
  c.version = version;
  return c;
}

// Keeps the order in which the slot received its commands: the size tells how often the slot was
// asked, back() the latest request.
std::vector<uint32_t> commandsTo(const TrpModules& modules, int slot) {
  std::vector<uint32_t> result;
  for (const auto& record : modules.moduleCommands())
    if (record.slot == slot) result.push_back(record.command);
  return result;
}

// Fixture that turns each instrument getter into a call returning its text. The session is a
// member, while the emulated hosts are locals of the test bodies; they are destroyed before it, so
// a session that a test leaves open outlives its hosts.
class Identity : public ::testing::Test {
 protected:
  zrixInherentCapabilityIdentity& identity() { return *session.driver.Identity; }
  std::string manufacturer() { return textOf(identity(), &I::get_InstrumentManufacturer); }
  std::string model() { return textOf(identity(), &I::get_InstrumentModel); }
  std::string firmware() { return textOf(identity(), &I::get_InstrumentFirmwareRevision); }
  std::string id(const std::string& node) { return session.id(node); }

  instrument_test::LoggedSession session;
};

// The driver's own identity, before any session, while one is open and
// after it closed.
TEST_F(Identity, TheDriverTextsAreConstantWhetherOrNotASessionIsOpen) {
  struct TextCase {
    const char* name;
    int32_t (zrixInherentCapabilityIdentity::*getter)(std::string&);
    const char* text;
  };
  const TextCase texts[] = {
      {"Description", &I::get_Description, "Software driver to interface with QTL Instruments Ohmlane instruments"},
      {"Identifier", &I::get_Identifier, "ZrixOhmlane"},
      {"Revision", &I::get_Revision, "4.2.6.0"},
      {"Vendor", &I::get_Vendor, "QTL Instruments Corporation"},
      {"SupportedInstrumentModels", &I::get_SupportedInstrumentModels,
       "tr3300-5500, PQM-2104, PQM-2105, PQM-2106, PQM-2107, PQM-2114, PQM-2115, PQM-2116"},
  };
  TrpModules modules({3});
  auto check = [&](const char* when) {
    for (const TextCase& t : texts) {
      SCOPED_TRACE(std::string(when) + " " + t.name);
      // A value other than the expected one shows up a getter that returns 0 without writing.
      std::string value = "previous";
      EXPECT_EQ((identity().*t.getter)(value), 0);
      EXPECT_EQ(value, t.text);
    }
    int32_t major = -1;
    int32_t minor = -1;
    identity().get_SpecificationMajorVersion(&major);
    identity().get_SpecificationMinorVersion(&minor);
    EXPECT_EQ(major, 0) << when;
    EXPECT_EQ(minor, 0) << when;
    EXPECT_EQ(identity().Description.get(), texts[0].text) << when;
  };
  check("before Initialize");
  // Unlike the driver texts, the group capabilities need an open session: they are refused before
  // Initialize with the argument left alone, refused again after Close, and an empty text in
  // between.
  std::string groups = "previous";
  EXPECT_EQ(failureOf([&] { identity().get_GroupCapabilities(groups); }), kNotOpen);
  EXPECT_EQ(groups, "previous");

  session.open(modules.resource());
  modules.server.clearCommands();
  check("open");
  EXPECT_EQ(identity().get_GroupCapabilities(groups), 0);
  EXPECT_EQ(groups, "");
  EXPECT_TRUE(modules.moduleCommands().empty()) << "the driver texts ask no module";

  session.driver.Close();
  check("after Close");
  EXPECT_EQ(failureOf([&] { identity().get_GroupCapabilities(groups); }), kNotOpen);
}

TEST_F(Identity, OneTrpModuleGivesPlainTextsAndOnlyTheFirmwareIsAsked) {
  TrpModules modules({3});
  // Spaces and a suffix in the revision show that the text is passed on unparsed.
  modules.server.updateModule(3, [](auto& m) { m.firmware = "5.0.1-beta build 7"; });
  session.open(modules.resource());
  modules.server.clearCommands();
  EXPECT_EQ(manufacturer(), kVendor);
  EXPECT_EQ(model(), "tr3300-5500");
  // For a session with this module alone the vendor and model are fixed texts, so no command goes
  // out.
  EXPECT_TRUE(modules.moduleCommands().empty());
  EXPECT_EQ(firmware(), "5.0.1-beta build 7");
  const auto records = modules.moduleCommands();
  ASSERT_EQ(records.size(), 1u);
  // Command 1 without payload is the firmware request.
  EXPECT_EQ(records[0].command, 1u);
  EXPECT_TRUE(records[0].payload.empty());
  EXPECT_EQ(session.driver.Identity->InstrumentFirmwareRevision.get(), "5.0.1-beta build 7");
}

TEST_F(Identity, TwoTrpModulesKeyOnlyTheFirmwareByNodeId) {
  TrpModules modules({3, 5});
  modules.server.updateModule(3, [](auto& m) { m.firmware = "3.0"; });
  modules.server.updateModule(5, [](auto& m) { m.firmware = "5.0"; });
  session.open(modules.resource());
  EXPECT_EQ(firmware(), "{\"" + id(modules.node(3)) + "\": \"3.0\", \"" + id(modules.node(5)) + "\": \"5.0\"}");
  // The fixed texts are the same for both modules and stay plain, where the firmware needs an
  // object to tell the modules apart.
  EXPECT_EQ(manufacturer(), kVendor);
  EXPECT_EQ(model(), "tr3300-5500");
}

TEST_F(Identity, OneCardGivesObjectsWithTheMemberOfItsNodeId) {
  PqmCards cards({{"slot2_1", card("PQM-2105", "Vendor T", "9.9.1")}});
  session.open(cards.resource());
  // The id is 100 times the slot plus the instance: slot2_1 gives 100 * 2 + 1 = 201.
  ASSERT_EQ(id(cards.node("slot2_1")), "201");
  cards.host.server().clearLog();
  EXPECT_EQ(manufacturer(), "{\"201\": \"Vendor T\"}");
  EXPECT_EQ(model(), "{\"201\": \"PQM-2105\"}");
  EXPECT_EQ(firmware(), "{\"201\": \"9.9.1\"}");
  // One GET per getter, in the order of the calls; nothing is read ahead or together.
  EXPECT_EQ(cards.paths("GET"), (std::vector<std::string>{"/card/slot2_1/common/vendor", "/card/slot2_1/common/model",
                                                          "/card/slot2_1/common/version"}));
}

TEST_F(Identity, ACardAndATrpModuleGiveOneMemberEachAndOnlyTheModelAndFirmwareAskTheModule) {
  PqmCards cards({{"slot2_1", card("PQM-2107", "Card vendor", "2.2")}});
  TrpModules modules({5});
  modules.server.updateModule(5, [](auto& m) {
    // A model unlike the fixed "tr3300-5500" shows that in a mixed session the module's own reply
    // is used.
    m.model = "tr3300-5500 rev B";
    m.firmware = "7.1";
  });
  session.open(joinResources({cards.resource(), modules.resource()}));
  const std::string c = id(cards.node("slot2_1"));
  const std::string t = id(modules.node(5));
  modules.server.clearCommands();

  EXPECT_EQ(manufacturer(), "{\"" + c + "\": \"Card vendor\", \"" + t + "\": \"" + kVendor + "\"}");
  EXPECT_TRUE(modules.moduleCommands().empty());
  EXPECT_EQ(model(), "{\"" + c + "\": \"PQM-2107\", \"" + t + "\": \"tr3300-5500 rev B\"}");
  // 0x7FFF0005 asks for the model, 1 below for the firmware; a single command each.
  EXPECT_EQ(commandsTo(modules, 5), std::vector<uint32_t>{0x7FFF0005});
  modules.server.clearCommands();
  EXPECT_EQ(firmware(), "{\"" + c + "\": \"2.2\", \"" + t + "\": \"7.1\"}");
  EXPECT_EQ(commandsTo(modules, 5), std::vector<uint32_t>{1});
}

TEST_F(Identity, CardsComeFirstThenTrpModulesEachInNodeOrder) {
  PqmCards cards({{"slot2_1", card("PQM-2104", "V1", "1.1")}, {"inst4", card("PQM-2116", "V2", "1.2")}});
  TrpModules modules({3, 5});
  // The modules are given first in the resource, yet the cards lead the answer: the order follows
  // the kind of node, then the node order.
  session.open(joinResources({modules.resource(), cards.resource()}));
  const std::string expected = "{\"" + id(cards.node("slot2_1")) + "\": \"1.1\", \"" + id(cards.node("inst4")) +
                               "\": \"1.2\", \"" + id(modules.node(3)) + "\": \"3.4.2\", \"" + id(modules.node(5)) +
                               "\": \"3.4.2\"}";
  EXPECT_EQ(firmware(), expected);
}

TEST_F(Identity, TwoNodesWithTheSameIdLeaveOneMemberWithTheLaterText) {
  // A card of instance 0 takes the next unnamed instance on the slot after
  // the hosts: on a session of one host, 1 + 100 * 1, the id of slot1_1.
  PqmCards cards({{"slot1_1", card("PQM-2104", "V", "first")},
                  {"slot13_0", card("PQM-2104", "V", "second")},
                  {"inst4", card("PQM-2104", "V", "third")}});
  session.open(cards.resource());
  const std::string a = id(cards.node("slot1_1"));
  // By the sum above both ids are 101; without this equality the test would not reach the case of
  // a shared member.
  ASSERT_EQ(a, id(cards.node("slot13_0")));
  // Three cards are read but two members remain: "second" replaces "first" under the shared id.
  EXPECT_EQ(firmware(), "{\"" + a + "\": \"second\", \"" + id(cards.node("inst4")) + "\": \"third\"}");
}

TEST_F(Identity, ACardTextThatIsNotUtf8SetsNothing) {
  // The bytes FF and FE never occur in UTF-8. That card's member is left out, and the call still
  // succeeds with the text of the other card.
  PqmCards cards({{"slot1_1", card("PQM-2104", "\xFF\xFE", "1")}, {"slot2_1", card("PQM-2104", "Good", "1")}});
  session.open(cards.resource());
  EXPECT_EQ(manufacturer(), "{\"" + id(cards.node("slot2_1")) + "\": \"Good\"}");
}

TEST_F(Identity, ACardValueThatIsNotAStringIsInconsistentAcrossSlots) {
  PqmCards cards({{"slot1_1", PqmCard()}, {"slot2_1", PqmCard()}});
  session.open(cards.resource());
  zelm::Object object;
  object.member("major") = zelm::Object(int64_t{2});
  // values[i] and getters[i] belong together, so both lists must keep the same order: version,
  // model, vendor.
  const std::pair<const char*, zelm::Object> values[] = {
      {"version", zelm::Object(int64_t{1234})}, {"model", object}, {"vendor", zelm::Object(true)}};
  const std::function<void(std::string&)> getters[] = {
      [&](std::string& v) { identity().get_InstrumentFirmwareRevision(v); },
      [&](std::string& v) { identity().get_InstrumentModel(v); },
      [&](std::string& v) { identity().get_InstrumentManufacturer(v); }};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(values[i].first);
    cards.host.server().clearFaults();
    HttpFault f;
    // Only slot2_1 gets the fault; slot1_1 answers with a string, and still the whole call fails.
    f.path = std::string("/card/slot2_1/common/") + values[i].first;
    f.body = emulator::zelmBody(values[i].second);
    cards.host.server().addFault(f);
    std::string value = "kept";
    EXPECT_EQ(failureOf([&] { getters[i](value); }), kInconsistent);
  }
  EXPECT_NE(session.logText().find("Error:  Virtual instrument not consistent across slots.\n"), std::string::npos);
}

TEST_F(Identity, CardReadFailuresAreMappedAsTransferErrorsOfAnOperation) {
  PqmCards cards({{"slot1_1", PqmCard()}});
  session.open(cards.resource());
  // The three statuses share one code; the number in brackets, such as "(404)", is what tells them
  // apart in the message.
  for (const int status : {404, 405, 500}) {
    SCOPED_TRACE(status);
    cards.host.server().clearFaults();
    HttpFault f;
    f.path = "/card/slot1_1/common/vendor";
    f.status = status;
    cards.host.server().addFault(f);
    std::string value;
    const Failure failure = failureOf([&] { identity().get_InstrumentManufacturer(value); });
    EXPECT_EQ(failure.code, instrument_test::asCode(0x80044001)) << failure.message;
    EXPECT_EQ(failure.message.rfind("A network error has occurred: ", 0), 0u) << failure.message;
    EXPECT_NE(failure.message.find("(" + std::to_string(status) + ")"), std::string::npos) << failure.message;
  }
  cards.host.server().clearFaults();
  HttpFault warning;
  warning.path = "/card/slot1_1/common/model";
  // A 204 counts as a warning and not as a transfer error: the code is 0x80047001 in place of
  // 0x80044001, and the text points to ErrorQuery.
  warning.status = 204;
  warning.body.emplace();  // no body
  cards.host.server().addFault(warning);
  std::string value;
  EXPECT_EQ(failureOf([&] { identity().get_InstrumentModel(value); }),
            Failure(0x80047001, "Instrument error detected. Use ErrorQuery() to determine the error(s)."));
}

// A module's failure is raised once every module was asked; the code is that
// of the last module that failed, and a warning status fails the call too.
TEST_F(Identity, ATrpFailureIsRaisedAfterEveryModuleWasAsked) {
  PqmCards cards({{"slot1_1", PqmCard()}});
  TrpModules modules({3, 5});
  // The card is needed for the model getter: a session of modules alone answers the model without
  // asking them, so no status could come back.
  session.open(joinResources({cards.resource(), modules.resource()}));
  struct StatusCase {
    const char* what;
    std::vector<std::pair<int, int32_t>> statuses;  // slot, status
    int32_t code;
    const char* line;
  };
  // In the first case slot 5 succeeds after the warning on slot 3, and the call still fails with
  // 3. In the second both fail and slot 5, the later module, decides the code: 0x8000800E, not
  // 0x80008003.
  const StatusCase cases[] = {
      {"a warning on the first", {{3, 3}}, 3, "Warning:  "},
      {"errors on both",
       {{3, instrument_test::asCode(0x80008003)}, {5, instrument_test::asCode(0x8000800E)}},
       instrument_test::asCode(0x8000800E),
       "Error:  "},
  };
  const std::pair<const char*, std::function<void(std::string&)>> getters[] = {
      {"firmware", [&](std::string& v) { identity().get_InstrumentFirmwareRevision(v); }},
      {"model", [&](std::string& v) { identity().get_InstrumentModel(v); }}};
  for (const auto& c : cases) {
    for (const auto& [name, get] : getters) {
      SCOPED_TRACE(std::string(c.what) + " " + name);
      // Nothing else in the loop empties the command records, so the counts of one below rely on
      // this call to start them anew.
      instrument_test::replyWithStatuses(modules, c.statuses);
      std::string value = "kept";
      const Failure failure = failureOf([&] { get(value); });
      EXPECT_EQ(failure.code, c.code);
      EXPECT_EQ(commandsTo(modules, 3).size(), 1u);
      // Slot 5 is asked once even though slot 3 has a failing status.
      EXPECT_EQ(commandsTo(modules, 5).size(), 1u);
      EXPECT_NE(session.logText().find(c.line + failure.message + "\n"), std::string::npos) << failure.message;
    }
  }
}

TEST_F(Identity, TrpTransportFailuresFailTheCallInBoundedTime) {
  TrpModules modules({3, 5});
  session.open(modules.resource());
  struct FaultCase {
    TrpFault::Kind kind;
    Failure failure;
  };
  const FaultCase cases[] = {
      {TrpFault::Kind::Silent, Failure(0xBAAD001A, "Network timeout.")},
      {TrpFault::Kind::StatusOnly, Failure(0xBAAD002C, "Operation arguments do not match expected.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    modules.server.clearFaults();
    TrpFault f;
    f.kind = c.kind;
    // The fault hits one firmware request to slot 3, while slot 5 answers normally.
    f.slot = 3;
    f.command = 1;
    f.times = 1;
    modules.server.addFault(f);
    std::string value = "kept";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failureOf([&] { identity().get_InstrumentFirmwareRevision(value); }), c.failure);
    // Guards against a call that waits without end for the silent module.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // The session stays usable.
    modules.server.clearFaults();
    EXPECT_EQ(firmware(), "{\"" + id(modules.node(3)) + "\": \"3.4.2\", \"" + id(modules.node(5)) + "\": \"3.4.2\"}");
  }
}

// A module that acknowledges without payload succeeds and adds nothing:
// its member is left out and the other module's text stands alone.
TEST_F(Identity, AFirmwareReplyWithoutPayloadAddsNothing) {
  TrpModules modules({3, 5});
  session.open(modules.resource());
  modules.fault(TrpFault::Kind::NoPayload, 3, 1);
  // Still an object although just one text came back: the form follows the nodes in the session,
  // not the texts received.
  EXPECT_EQ(firmware(), "{\"" + id(modules.node(5)) + "\": \"3.4.2\"}");
  EXPECT_EQ(commandsTo(modules, 5).back(), 1u);
}

TEST_F(Identity, ATrpTextEndsAtItsFirstNulByte) {
  TrpModules modules({3});
  // The length 12 is needed: 3 characters, the NUL and 8 more. Built from the literal alone, the
  // string would already end at the NUL and the test would show nothing.
  modules.server.updateModule(3, [](auto& m) { m.firmware = std::string("1.2\0trailing", 12); });
  session.open(modules.resource());
  EXPECT_EQ(firmware(), "1.2");
}

TEST_F(Identity, EveryGetterWritesItsCallLineAndAClosedSessionIsRefused) {
  TrpModules modules({3});
  const std::function<void(std::string&)> getters[] = {
      [&](std::string& v) { identity().get_InstrumentManufacturer(v); },
      [&](std::string& v) { identity().get_InstrumentModel(v); },
      [&](std::string& v) { identity().get_InstrumentFirmwareRevision(v); }};
  for (const auto& get : getters) {
    std::string value = "kept";
    EXPECT_EQ(failureOf([&] { get(value); }), kNotOpen);
    EXPECT_EQ(value, "kept");
  }
  session.open(modules.resource());
  for (const auto& get : getters) {
    std::string value;
    get(value);
  }
  const std::string log = session.logText();
  // The name is followed by four blanks and the line end: no argument is logged for these getters.
  for (const char* name : {"ImpOhmlaneIdentity::get_InstrumentManufacturer", "ImpOhmlaneIdentity::get_InstrumentModel",
                           "ImpOhmlaneIdentity::get_InstrumentFirmwareRevision"})
    EXPECT_NE(log.find(std::string("  ") + name + "    \n"), std::string::npos) << name;

  session.driver.Close();
  // Cleared after Close, so that commands sent while closing do not count; a refused getter must
  // send none.
  modules.server.clearCommands();
  for (const auto& get : getters) {
    std::string value = "kept";
    EXPECT_EQ(failureOf([&] { get(value); }), kNotOpen);
  }
  EXPECT_TRUE(modules.moduleCommands().empty());
}

}  // namespace
