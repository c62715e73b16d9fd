// The C API of libZrixOhmlane_64.so as a C program uses it: the library
// loaded by path, its C functions, driver objects from its own class factory
// (no registration), on emulated cards and modules and in simulation.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capi/ZrixOhmlane.h"
#include "capi_loader.h"
#include "driver/lib/instrument/instrument_fixture.h"
#include "platform/ivi/ivi_session.h"

namespace {

using capi_test::Error;
using capi_test::errorOf;
using emulator::PqmCard;
using instrument_test::PqmCards;
using instrument_test::TrpModules;

// Holds no session of its own: each case closes what it opens, and the cases that need a
// particular init status or work on handle 0 call the C functions without open().
class CapiLibraryTest : public ::testing::Test {
 protected:
  // Opens a session that is expected to succeed. The EXPECT inside only records a failure and the
  // function still returns, so callers follow it with ASSERT_NE(vi, 0u) before using the handle.
  ViSession open(const std::string& resource, const char* options) {
    ViSession vi = 0;
    // The C prototype takes the resource as a non-const ViChar*, hence the cast. The two VI_FALSE
    // arguments ask for neither an ID query nor a reset.
    const ViStatus status = CAPI(ZrixOhmlane_InitWithOptions)(const_cast<ViChar*>(resource.c_str()), VI_FALSE,
                                                             VI_FALSE, options, &vi);
    // A failed init leaves no session to ask, so its reason is read from handle 0.
    EXPECT_EQ(status, VI_SUCCESS) << errorOf(0).text;
    return vi;
  }
};

// The index is one-based: 1 gives the first channel, as the loop in CardsOnTheEmulator relies on.
// The 64 passed is the size of the buffer, terminator included.
std::string channelName(ViSession vi, ViInt32 index) {
  ViChar name[64] = {};
  EXPECT_EQ(CAPI(ZrixOhmlane_GetChannelName)(vi, index, 64, name), VI_SUCCESS);
  return name;
}

// Reads a driver-level string with the empty selector. Cases that expect a failure pass the status
// in expected; the zeroed buffer then makes the result an empty string if the call wrote nothing.
std::string stringAttribute(ViSession vi, ViInt32 id, ViStatus expected = VI_SUCCESS) {
  ViChar text[512] = {};
  // The streamed errorOf(vi) is evaluated only when the comparison fails, so a passing check makes
  // no extra GetError call.
  EXPECT_EQ(CAPI(ZrixOhmlane_GetAttributeViString)(vi, "", id, 512, text), expected) << errorOf(vi).text;
  return text;
}

TEST_F(CapiLibraryTest, SimulatedSessionThroughAttributesAndSelectors) {
  const ViSession vi = open("TCPIP0::127.0.0.1::INSTR", "Simulate=true");
  ASSERT_NE(vi, 0u);
  ViInt32 count = -1;
  // The channel count belongs to the driver and not to a channel, so even a selector that names
  // nothing is accepted. Starting count at -1 shows that the call wrote it.
  EXPECT_EQ(CAPI(ZrixOhmlane_GetAttributeViInt32)(vi, "ignored", ZRIXOHMLANE_ATTR_CHANNEL_COUNT, &count), VI_SUCCESS);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(channelName(vi, 1), "CH1");

  // 1234.5 has an exact binary form, so the value read back can be compared with plain equality.
  EXPECT_EQ(CAPI(ZrixOhmlane_SetAttributeViReal64)(vi, "CH1", ZRIXOHMLANE_ATTR_OUTPUT, 1234.5), VI_SUCCESS);
  ViReal64 output = 0;
  // Surrounding blanks and letter case do not matter in a selector: " ch1 " reaches the same
  // channel as "CH1".
  EXPECT_EQ(CAPI(ZrixOhmlane_GetAttributeViReal64)(vi, " ch1 ", ZRIXOHMLANE_ATTR_OUTPUT, &output), VI_SUCCESS);
  EXPECT_EQ(output, 1234.5);
  // The one channel answers the empty selector too.
  EXPECT_EQ(CAPI(ZrixOhmlane_GetAttributeViReal64)(vi, nullptr, ZRIXOHMLANE_ATTR_OUTPUT, &output), VI_SUCCESS);

  // A setter accepts a range, even one with a single channel. The value 2 is neither VI_TRUE nor
  // VI_FALSE; any normalising shows in the read below, which must give VI_TRUE.
  EXPECT_EQ(CAPI(ZrixOhmlane_SetAttributeViBoolean)(vi, "CH1-CH1", ZRIXOHMLANE_ATTR_ENABLED, 2), VI_SUCCESS);
  // 7 is no valid boolean, so the check for VI_TRUE cannot pass on a value left unwritten.
  ViBoolean enabled = 7;
  EXPECT_EQ(CAPI(ZrixOhmlane_GetAttributeViBoolean)(vi, "CH1", ZRIXOHMLANE_ATTR_ENABLED, &enabled), VI_SUCCESS);
  EXPECT_EQ(enabled, VI_TRUE);

  // Selector faults: a range when reading, no channel at all, an unknown
  // channel (nothing set).
  EXPECT_EQ(CAPI(ZrixOhmlane_GetAttributeViBoolean)(vi, "CH1-CH1", ZRIXOHMLANE_ATTR_ENABLED, &enabled),
            IVI_ERROR_BADLY_FORMED_SELECTOR);
  // This text is the plain IVI message without the driver's prefix, unlike the error for an
  // unknown channel further down.
  EXPECT_EQ(errorOf(vi).text, "The repeated capability selector is badly-formed.");
  // An empty list selects no channel. A getter then has no value to return and fails, while the
  // setter on the next line has nothing to do and succeeds.
  EXPECT_EQ(CAPI(ZrixOhmlane_GetAttributeViReal64)(vi, "[]", ZRIXOHMLANE_ATTR_OUTPUT, &output), VI_ERROR_GENERIC);
  EXPECT_EQ(CAPI(ZrixOhmlane_SetAttributeViReal64)(vi, "[]", ZRIXOHMLANE_ATTR_OUTPUT, 1.0), VI_SUCCESS);
  // CH1 is valid and stands before the unknown CH9, yet it must keep 1234.5: the whole selector is
  // resolved before the first channel is set.
  EXPECT_EQ(CAPI(ZrixOhmlane_SetAttributeViReal64)(vi, "CH1,CH9", ZRIXOHMLANE_ATTR_OUTPUT, 99.0),
            IVI_ERROR_UNKNOWN_PHYSICAL_IDENTIFIER);
  // rfind with start position 0 can match only at the beginning, so this is a starts-with test;
  // the rest of the text is left open.
  EXPECT_EQ(errorOf(vi).text.rfind("ZrixOhmlane: ", 0), 0u);
  EXPECT_EQ(CAPI(ZrixOhmlane_GetAttributeViReal64)(vi, "CH1", ZRIXOHMLANE_ATTR_OUTPUT, &output), VI_SUCCESS);
  EXPECT_EQ(output, 1234.5);

  ViBoolean simulate = 0;
  EXPECT_EQ(CAPI(ZrixOhmlane_GetAttributeViBoolean)(vi, "", IVI_ATTR_SIMULATE, &simulate), VI_SUCCESS);
  EXPECT_EQ(simulate, VI_TRUE);
  // A null result pointer gives the generic error here, where GetOdometers answers a null count
  // pointer with IVI_ERROR_NULL_POINTER.
  EXPECT_EQ(CAPI(ZrixOhmlane_GetAttributeViBoolean)(vi, "", IVI_ATTR_QUERY_INSTRUMENT_STATUS, nullptr),
            VI_ERROR_GENERIC);
  EXPECT_EQ(stringAttribute(vi, IVI_ATTR_IO_RESOURCE_DESCRIPTOR), "TCPIP0::127.0.0.1::INSTR");

  // Success is 0 for both the self test and the error query, so result and code start at -1 to
  // tell a written zero from an untouched variable.
  ViInt16 result = -1;
  ViChar message[256] = {};
  EXPECT_EQ(CAPI(ZrixOhmlane_self_test)(vi, &result, message), VI_SUCCESS) << errorOf(vi).text;
  EXPECT_EQ(result, 0);
  ViInt32 code = -1;
  EXPECT_EQ(CAPI(ZrixOhmlane_error_query)(vi, &code, message), VI_SUCCESS) << errorOf(vi).text;
  EXPECT_EQ(code, 0);
  EXPECT_STREQ(message, "No error.");
  ViChar driverRev[256] = {};
  ViChar instrRev[256] = {};
  EXPECT_EQ(CAPI(ZrixOhmlane_revision_query)(vi, driverRev, instrRev), VI_SUCCESS) << errorOf(vi).text;
  EXPECT_NE(std::string(driverRev), "");

  EXPECT_EQ(CAPI(ZrixOhmlane_close)(vi), VI_SUCCESS);
  // The first close ends the handle's life, so closing again is reported as an invalid session and
  // not ignored.
  EXPECT_EQ(CAPI(ZrixOhmlane_close)(vi), IVI_ERROR_INVALID_SESSION_HANDLE);
}

// Handle 0: the identity attributes come from a driver object made for the
// call, the prefix needs no object at all, everything else fails.
TEST_F(CapiLibraryTest, IdentityWithoutASession) {
  // Size 0 with a null buffer asks how much room is needed, and the answer comes back as a
  // positive status: "ZrixOhmlane" has 11 characters, plus the terminator makes 12.
  EXPECT_EQ(CAPI(ZrixOhmlane_GetAttributeViString)(0, "", IVI_ATTR_SPECIFIC_DRIVER_PREFIX, 0, nullptr), 12);
  EXPECT_EQ(stringAttribute(0, IVI_ATTR_SPECIFIC_DRIVER_PREFIX), "ZrixOhmlane");
  EXPECT_NE(stringAttribute(0, IVI_ATTR_SPECIFIC_DRIVER_DESCRIPTION), "");
  EXPECT_NE(stringAttribute(0, IVI_ATTR_SPECIFIC_DRIVER_VENDOR), "");
  EXPECT_NE(stringAttribute(0, IVI_ATTR_SUPPORTED_INSTRUMENT_MODELS).find("PQM-2104"), std::string::npos);
  // The expected version is 0, so the variable starts at -1 to prove that it was written.
  ViInt32 major = -1;
  EXPECT_EQ(CAPI(ZrixOhmlane_GetAttributeViInt32)(0, "", IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MAJOR_VERSION, &major),
            VI_SUCCESS);
  EXPECT_EQ(major, 0);
  // The returned text is dropped on purpose; the check is the expected status inside the helper.
  // The instrument model needs an instrument, so handle 0 cannot supply it.
  stringAttribute(0, IVI_ATTR_INSTRUMENT_MODEL, IVI_ERROR_INVALID_SESSION_HANDLE);
  ViChar message[256];
  EXPECT_EQ(CAPI(ZrixOhmlane_error_message)(0, IVI_ERROR_BADLY_FORMED_SELECTOR, message), VI_SUCCESS);
  EXPECT_STREQ(message, "The repeated capability selector is badly-formed.");
}

// A failed init keeps its reason for handle 0: the trace file that cannot be
// created, and the broken configuration store when the resource name then
// opens nothing; a session by descriptor does not need the store.
TEST_F(CapiLibraryTest, FailedInitKeepsItsReason) {
  // mkdtemp replaces the six X characters in place, so it gets the string's own writable buffer.
  // The paths below must be built after the call, when folder holds the real name.
  std::string folder = (std::filesystem::temp_directory_path() / "zrix-capi-init-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::string store = folder + "/store.json";
  { std::ofstream(store) << R"({"sessions": [{"name": "Rack:A", "simulate": "yes"}]})"; }
  // The reason names the place in the JSON: element 0 of sessions, member simulate, which holds
  // the string "yes" where a boolean is required.
  const std::string storeFault = store + ": sessions[0].simulate: must be true or false";
  // Each row is one init call with the status and full text that handle 0 must then hold.
  // brokenStore picks between the faulty file and a none.json that is never created.
  const struct {
    const char* name;
    bool brokenStore;
    std::string resource, options;
    ViStatus status;
    std::string text;
  } cases[] = {
      {"trace file", false, "TCPIP::127.0.0.1::INSTR",
       "Simulate=true, DriverSetup=Trace=true, TraceName=" + folder + "/missing/dir/t", VI_ERROR_GENERIC,
       "ZrixOhmlane: Cannot open file.\r\nTrace file '" + folder + "/missing/dir/t.xml': No such file or directory"},
      {"logical name of a broken store", true, "Rack:A", "", IVI_ERROR_RESOURCE_UNKNOWN,
       "ZrixOhmlane: Unknown resource.\r\nThe IVI configuration store could not be loaded: " + storeFault},
      {"descriptor beside a broken store", true, "TCPIP::127.0.0.1::INSTR", "Simulate=true", VI_SUCCESS, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv("ZRIX_IVI_CONFIG_STORE", (c.brokenStore ? store : folder + "/none.json").c_str(), 1);
    // Handle 0 keeps its error between calls. Without this reset the reason from the second row
    // could still be there when the third row expects success and an empty text.
    CAPI(ZrixOhmlane_ClearError)(0);
    // A failed init must write 0 to the handle; 77 makes sure that a handle left alone is noticed.
    ViSession vi = 77;
    EXPECT_EQ(CAPI(ZrixOhmlane_InitWithOptions)(const_cast<ViChar*>(c.resource.c_str()), VI_FALSE, VI_FALSE,
                                                c.options.c_str(), &vi),
              c.status);
    const Error error = errorOf(0);
    EXPECT_EQ(error.code, c.status);
    EXPECT_EQ(error.text, c.text);
    if (c.status == VI_SUCCESS) {
      EXPECT_EQ(CAPI(ZrixOhmlane_close)(vi), VI_SUCCESS);
    } else {
      EXPECT_EQ(vi, 0u);
    }
  }
  ::unsetenv("ZRIX_IVI_CONFIG_STORE");
  std::filesystem::remove_all(folder);
}

// Cards over HTTP, then TRP modules, through the C functions.
TEST_F(CapiLibraryTest, CardsOnTheEmulator) {
  PqmCard card("PQM-2104", 2);
  // Gives names to positions in the odometer list, counted from 0: K1 maps to 1 and so reads 101,
  // K2 maps to 2 and reads 102.
  card.dcf = R"({"Mapping": {"K1": 1, "K2": 2}})";
  card.odometers = {100, 101, 102, 103};
  PqmCards cards({{"slot1_1", card}, {"slot2_1", card}});
  // Turns off the driver's attribute cache, so the reads after the setter are answered by the
  // cards and not from remembered values.
  const ViSession vi = open(cards.resource(), "Cache=false");
  ASSERT_NE(vi, 0u);
  ViInt32 count = 0;
  ASSERT_EQ(CAPI(ZrixOhmlane_GetAttributeViInt32)(vi, "", ZRIXOHMLANE_ATTR_CHANNEL_COUNT, &count), VI_SUCCESS);
  ASSERT_EQ(count, 4);  // two of each card
  std::vector<std::string> names;
  for (ViInt32 i = 1; i <= count; ++i) names.push_back(channelName(vi, i));
  // Takes the first and the last of the four channels in one bracketed list, so a single setter
  // call has to handle channels that are not neighbours.
  const std::string both = "[" + names[0] + "," + names[3] + "]";
  EXPECT_EQ(CAPI(ZrixOhmlane_SetAttributeViReal64)(vi, both.c_str(), ZRIXOHMLANE_ATTR_OUTPUT, 470.0), VI_SUCCESS)
      << errorOf(vi).text;
  for (const std::string& name : {names[0], names[3]}) {
    ViReal64 output = 0;
    EXPECT_EQ(CAPI(ZrixOhmlane_GetAttributeViReal64)(vi, name.c_str(), ZRIXOHMLANE_ATTR_OUTPUT, &output), VI_SUCCESS)
        << name << ": " << errorOf(vi).text;
    EXPECT_EQ(output, 470.0) << name;
  }
  ViChar small[4];
  // With size 0 the call returns the room needed, terminator included, even though the buffer
  // pointer is not null: a three-letter name gives 4.
  EXPECT_EQ(CAPI(ZrixOhmlane_GetChannelName)(vi, 1, 0, small), static_cast<ViStatus>(names[0].size() + 1));

  // Two counts from each card.
  ViInt32 counts[8] = {};
  // With no selector both cards are asked: two names on two cards give 4 counts, which fit in the
  // 8 places. The first card's K1 and K2 come first.
  ViInt32 actual = -1;
  EXPECT_EQ(CAPI(ZrixOhmlane_GetOdometers)(vi, nullptr, "K1,K2", 8, counts, &actual), VI_SUCCESS) << errorOf(vi).text;
  EXPECT_EQ(actual, 4);
  EXPECT_EQ(counts[0], 101);
  EXPECT_EQ(counts[1], 102);
  // A buffer too small for all counts is no error: with room for 2 of the 4, the call succeeds and
  // reports the 2 delivered. Size 0 follows the same rule and reports 0.
  EXPECT_EQ(CAPI(ZrixOhmlane_GetOdometers)(vi, nullptr, "K1,K2", 2, counts, &actual), VI_SUCCESS);
  EXPECT_EQ(actual, 2);
  EXPECT_EQ(CAPI(ZrixOhmlane_GetOdometers)(vi, nullptr, "K1,K2", 0, counts, &actual), VI_SUCCESS);
  EXPECT_EQ(actual, 0);
  // The array may not be null when its size is 8, and the count pointer is required as well. Only
  // the latter has a status of its own and a text that names the parameter.
  EXPECT_EQ(CAPI(ZrixOhmlane_GetOdometers)(vi, nullptr, "K1,K2", 8, nullptr, &actual), VI_ERROR_GENERIC);
  EXPECT_EQ(CAPI(ZrixOhmlane_GetOdometers)(vi, nullptr, "K1", 8, counts, nullptr), IVI_ERROR_NULL_POINTER);
  EXPECT_EQ(errorOf(vi).text, "Parameter CountActualSize is VI_NULL.");

  EXPECT_EQ(CAPI(ZrixOhmlane_close)(vi), VI_SUCCESS);
}

TEST_F(CapiLibraryTest, ModulesOnTheEmulator) {
  // The numbers are module slots; CH1 is the module in slot 3.
  TrpModules modules({3, 5});
  const ViSession vi = open(modules.resource(), "");
  ASSERT_NE(vi, 0u);
  EXPECT_EQ(CAPI(ZrixOhmlane_SetAttributeViReal64)(vi, "CH1", ZRIXOHMLANE_ATTR_OUTPUT, 1500.0), VI_SUCCESS)
      << errorOf(vi).text;
  ViReal64 output = 0;
  EXPECT_EQ(CAPI(ZrixOhmlane_GetAttributeViReal64)(vi, "CH1", ZRIXOHMLANE_ATTR_OUTPUT, &output), VI_SUCCESS)
      << errorOf(vi).text;
  EXPECT_EQ(output, 1500.0);
  // The backplane line belongs to the driver's trigger and not to one channel, so the selector is
  // empty.
  EXPECT_EQ(CAPI(ZrixOhmlane_SetAttributeViInt32)(vi, "", ZRIXOHMLANE_ATTR_BACKPLANE_OUTPUT,
                                                  ZRIXOHMLANE_VAL_BACKPLANE_TRIGGER_BPL3),
            VI_SUCCESS)
      << errorOf(vi).text;
  ViInt32 line = 0;
  EXPECT_EQ(CAPI(ZrixOhmlane_GetAttributeViInt32)(vi, "", ZRIXOHMLANE_ATTR_BACKPLANE_OUTPUT, &line), VI_SUCCESS);
  EXPECT_EQ(line, ZRIXOHMLANE_VAL_BACKPLANE_TRIGGER_BPL3);
  ViChar driverRev[256] = {};
  ViChar instrRev[256] = {};
  EXPECT_EQ(CAPI(ZrixOhmlane_revision_query)(vi, driverRev, instrRev), VI_SUCCESS) << errorOf(vi).text;
  EXPECT_NE(std::string(instrRev), "");
  EXPECT_EQ(CAPI(ZrixOhmlane_close)(vi), VI_SUCCESS);
}

// A setter over a range sets the channels in order and stops at the first
// failure; a selector with an unknown name sets nothing.
TEST_F(CapiLibraryTest, RangeSetterStopsAtTheFirstFailingChannel) {
  PqmCards cards({{"slot1_1", PqmCard("PQM-2104", 3)}});
  const ViSession vi = open(cards.resource(), "Cache=false");
  ASSERT_NE(vi, 0u);
  // Looks straight into the emulated card, past the driver. The index is zero-based, so 0 is CH1
  // and 2 is CH3.
  auto resistance = [&](int index) { return cards.host.card("slot1_1").channels[static_cast<std::size_t>(index)].resistance; };
  EXPECT_EQ(CAPI(ZrixOhmlane_SetAttributeViReal64)(vi, "CH1,CH9", ZRIXOHMLANE_ATTR_OUTPUT, 42.0),
            IVI_ERROR_UNKNOWN_PHYSICAL_IDENTIFIER);
  EXPECT_EQ(resistance(0), 0.0);

  emulator::HttpFault fault;
  // Only a PUT to CH2's resistance is answered with status 500; requests for CH1 and CH3 would go
  // through normally.
  fault.method = "PUT";
  fault.path = "/card/slot1_1/ohmlane/channels/CH2/resistance";
  fault.status = 500;
  cards.host.server().addFault(fault);
  // CH1 is set to 42, CH2 fails, and CH3 must never be asked. The channels already set are not
  // rolled back.
  const ViStatus status = CAPI(ZrixOhmlane_SetAttributeViReal64)(vi, "CH1-CH3", ZRIXOHMLANE_ATTR_OUTPUT, 42.0);
  // The exact code is left open: it has to be an error, and the one stored on the session must be
  // the same.
  EXPECT_LT(status, 0);
  EXPECT_EQ(errorOf(vi).code, status);
  EXPECT_EQ(resistance(0), 42.0);
  // (The emulated card took CH2's value before the fault replaced its reply.)
  EXPECT_EQ(resistance(2), 0.0) << "the channel after the failure is not touched";
  // The resistance alone cannot prove that CH3 was left alone, since a write of 0 would look the
  // same. The recorded requests show that none was sent to it.
  for (const std::string& put : cards.paths("PUT")) {
    EXPECT_EQ(put.find("/CH3/"), std::string::npos) << put;
  }
  EXPECT_EQ(CAPI(ZrixOhmlane_close)(vi), VI_SUCCESS);
}

}  // namespace
