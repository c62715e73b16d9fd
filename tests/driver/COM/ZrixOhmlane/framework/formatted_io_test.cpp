// Every formatted-I/O service on a driver class without a formatted-I/O
// session, on the driver and on a channel: the "IO not available." failure
// through the reporter (never an exception), E_INVALIDARG for element types
// the transfers do not take, and the services that succeed without a
// session.
#include <gtest/gtest.h>

#include <cstdarg>
#include <functional>
#include <string>
#include <vector>

#include "test_driver.h"

namespace {

using framework_test::NewDriver;
using framework_test::TakeErrorInfo;

// The literal does not fit a signed 32-bit HRESULT, hence the cast. Its high bit is set, so it
// counts as a failure.
constexpr HRESULT kUnrecoverable = static_cast<HRESULT>(0x80047000);
// Compared as a whole with the description the service leaves behind, so the line break must stay
// exactly CR LF.
const std::string kNotAvailable = "ZrixOhmlane: Unrecoverable failure.\r\nIO not available.";

// An aggregate with defaults: a row that gives just a name and a call expects the missing-session
// failure. A row that expects something else lists result and text after the call, in that order,
// so reordering the fields would break those rows.
struct Row {
  std::string name;
  std::function<HRESULT(CNode&)> call;
  HRESULT result = kUnrecoverable;
  std::string text = kNotAvailable;  // empty: no error information
};

// IoVPrintf takes a va_list, which can only be started inside a variadic function, so the row goes
// through this wrapper. The result is held in a local so that va_end runs before the return.
HRESULT vprintfOf(CNode& node, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const HRESULT result = node.IoVPrintf(format, arguments);
  va_end(arguments);
  return result;
}

// One row per element type of a templated transfer.
template <typename F>
void addForEachElement(std::vector<Row>& rows, const std::string& name, F call) {
  // The element type cannot be deduced from the node argument, so operator() is called with it
  // spelled out; the template keyword is needed because the type of call is itself a template
  // parameter. The inner lambda copies call, since the row runs long after this function has
  // returned. With the name IoReadBlock this line gives the row "IoReadBlock<int16_t>".
  rows.push_back({name + "<int16_t>", [call](CNode& n) { return call.template operator()<int16_t>(n); }});
  rows.push_back({name + "<int32_t>", [call](CNode& n) { return call.template operator()<int32_t>(n); }});
  rows.push_back({name + "<float>", [call](CNode& n) { return call.template operator()<float>(n); }});
  rows.push_back({name + "<double>", [call](CNode& n) { return call.template operator()<double>(n); }});
  rows.push_back({name + "<uint8_t>", [call](CNode& n) { return call.template operator()<uint8_t>(n); }});
}

// Builds a fresh table on each call, but the rows run after it has returned. The shared output
// targets are therefore static: a lambda that referred to an ordinary local here would be left
// with a dangling reference.
std::vector<Row> everyService() {
  // Where the services would write; nothing is written.
  static std::string text;
  // Value-initialised, so its type tag starts as VT_EMPTY.
  static VARIANT variant{};
  // Serves both as the status byte target and as the element count of the block and list reads.
  static int32_t count = 0;
  std::vector<Row> rows = {
      {"IoPrintf", [](CNode& n) { return n.IoPrintf("VOLT %d", 5); }},
      {"IoSendPrefix", [](CNode& n) { return n.IoSendPrefix(); }},
      {"IoVPrintf", [](CNode& n) { return vprintfOf(n, "VOLT %d", 5); }},
      {"IoVSendPrefix", [](CNode& n) { return n.IoVSendPrefix(); }},
      {"IoPrintfQuery", [](CNode& n) { return n.IoPrintfQuery("MEAS? %d", 1, &text); }},
      {"ReportIoError", [](CNode& n) { return n.ReportIoError(); }, static_cast<HRESULT>(0x80044214),
       "ZrixOhmlane: I/O error: ."},
      {"ReportIoTimeout", [](CNode& n) { return n.ReportIoTimeout(); }, static_cast<HRESULT>(0x80044215),
       "ZrixOhmlane: I/O timeout error: ."},
      {"IoClear", [](CNode& n) { return n.IoClear(); }},
      {"IoReadStatusByte", [](CNode& n) { return n.IoReadStatusByte(&count); }},
      {"IoFlush", [](CNode& n) { return n.IoFlush(); }},
      {"IoAssertTrigger", [](CNode& n) { return n.IoAssertTrigger(); }},
      {"IoReadReply(int32_t)", [](CNode& n) { int32_t v; return n.IoReadReply(&v); }},
      {"IoReadReply(int16_t)", [](CNode& n) { int16_t v; return n.IoReadReply(&v); }},
      {"IoReadReply(uint8_t)", [](CNode& n) { uint8_t v; return n.IoReadReply(&v); }},
      {"IoReadReply(double)", [](CNode& n) { double v; return n.IoReadReply(&v); }},
      {"IoReadReply(float)", [](CNode& n) { float v; return n.IoReadReply(&v); }},
      {"IoReadReply(text)", [](CNode& n) { return n.IoReadReply(&text); }},
      {"IoReadReply(VARIANT)", [](CNode& n) { return n.IoReadReply(&variant); }},
      {"IoQueryBool", [](CNode& n) { VARIANT_BOOL v; return n.IoQueryBool("OUTP?", &v); }},
      {"IoQueryBool(null)", [](CNode& n) { return n.IoQueryBool("OUTP?", nullptr); }, E_POINTER, ""},
      {"IoWrite", [](CNode& n) { return n.IoWrite("*CLS"); }},
      {"IoWritef", [](CNode& n) { return n.IoWritef("VOLT %g", 1.5); }},
      {"IoQuery", [](CNode& n) { return n.IoQuery("*IDN?", &text); }},
      {"IoWriteValue(int32_t)", [](CNode& n) { return n.IoWriteValue("VOLT", int32_t{1}); }},
      {"IoWriteValue(int16_t)", [](CNode& n) { return n.IoWriteValue("VOLT", int16_t{1}); }},
      {"IoWriteValue(double)", [](CNode& n) { return n.IoWriteValue("VOLT", 1.5); }},
      {"IoWriteValue(float)", [](CNode& n) { return n.IoWriteValue("VOLT", 1.5F); }},
      {"IoWriteValue(text)", [](CNode& n) { return n.IoWriteValue("SYST:NAME", std::string_view("a")); }},
      {"IoQueryValue(int32_t)", [](CNode& n) { int32_t v; return n.IoQueryValue("VOLT?", &v); }},
      {"IoQueryValue(int16_t)", [](CNode& n) { int16_t v; return n.IoQueryValue("VOLT?", &v); }},
      {"IoQueryValue(double)", [](CNode& n) { double v; return n.IoQueryValue("VOLT?", &v); }},
      {"IoQueryValue(float)", [](CNode& n) { float v; return n.IoQueryValue("VOLT?", &v); }},
      {"IoQueryValue(text)", [](CNode& n) { return n.IoQueryValue("SYST:NAME?", &text); }},
      {"IoQueryValue(array)", [](CNode& n) { return n.IoQueryValue("TRAC?", VT_R8, &variant); }},
      {"IoQueryValue(array of texts)", [](CNode& n) { return n.IoQueryValue("TRAC?", VT_BSTR, &variant); },
       E_INVALIDARG, ""},
      {"IoWriteString", [](CNode& n) { return n.IoWriteString("*RST"); }},
      {"IoWriteNumber(int32_t)", [](CNode& n) { return n.IoWriteNumber(int32_t{7}); }},
      {"IoWriteNumber(double)", [](CNode& n) { return n.IoWriteNumber(7.5); }},
      {"IoReadString", [](CNode& n) { return n.IoReadString(&text); }},
      {"IoReadNumber(int32_t)", [](CNode& n) { int32_t v; return n.IoReadNumber(&v); }},
      {"IoReadNumber(int16_t)", [](CNode& n) { int16_t v; return n.IoReadNumber(&v); }},
      {"IoReadNumber(double)", [](CNode& n) { double v; return n.IoReadNumber(&v); }},
      {"IoReadNumber(float)", [](CNode& n) { float v; return n.IoReadNumber(&v); }},
      {"IoReadToEnd", [](CNode& n) { return n.IoReadToEnd(&text); }},
  };
  // T appears only in the body, which is why the helper has to name it. The length passed must
  // match the array, here two zeroed elements. Each of these six calls adds five rows, thirty in
  // all.
  addForEachElement(rows, "IoWriteBlock", []<typename T>(CNode& n) {
    const T values[2]{};
    return n.IoWriteBlock("TRAC", values, 2);
  });
  // The 2 is the room in the array, and count is where the number of elements read would go.
  addForEachElement(rows, "IoReadBlock", []<typename T>(CNode& n) {
    T values[2]{};
    return n.IoReadBlock(values, 2, &count);
  });
  addForEachElement(rows, "IoQueryBlock", []<typename T>(CNode& n) {
    T values[2]{};
    return n.IoQueryBlock("TRAC?", values, 2, &count);
  });
  // The list transfers run over the same five element types as the block transfers, so a type
  // added to the helper has to be accepted by both families.
  addForEachElement(rows, "IoWriteList", []<typename T>(CNode& n) {
    const T values[2]{};
    return n.IoWriteList("TRAC", values, 2);
  });
  addForEachElement(rows, "IoReadList", []<typename T>(CNode& n) {
    T values[2]{};
    return n.IoReadList(values, 2, &count);
  });
  addForEachElement(rows, "IoQueryList", []<typename T>(CNode& n) {
    T values[2]{};
    return n.IoQueryList("TRAC?", values, 2, &count);
  });
  // The VARIANT forms: every element type they take, and what they refuse.
  for (const VARTYPE type : {VT_I2, VT_I4, VT_R4, VT_R8, VT_UI1}) {
    // VARTYPE is an unsigned short, so to_string prints its number: VT_R8 is 5 and the row is
    // named "IoWriteBlock(5)".
    const std::string of = "(" + std::to_string(type) + ")";
    rows.push_back({"IoWriteBlock" + of, [type](CNode& n) {
                      VARIANT values{};
                      // The OR yields an int, hence the cast back; VT_ARRAY with VT_R8 gives
                      // 0x2005. Only the tag is set and the array pointer stays null from the
                      // braces, so the row relies on the service reporting the missing session
                      // before it reads any element.
                      values.vt = static_cast<VARTYPE>(VT_ARRAY | type);
                      return n.IoWriteBlock("TRAC", values);
                    }});
    rows.push_back({"IoReadBlock" + of, [type](CNode& n) { return n.IoReadBlock(type, &variant); }});
    rows.push_back({"IoQueryBlock" + of, [type](CNode& n) { return n.IoQueryBlock("TRAC?", type, &variant); }});
  }
  // Lists take texts as well as the five numeric types, so VT_BSTR is expected to get as far as
  // the missing session here, while the block forms below refuse it.
  for (const VARTYPE type : {VT_I2, VT_I4, VT_R4, VT_R8, VT_UI1, VT_BSTR}) {
    const std::string of = "(" + std::to_string(type) + ")";
    rows.push_back({"IoWriteList" + of, [type](CNode& n) {
                      VARIANT values{};
                      values.vt = static_cast<VARTYPE>(VT_ARRAY | type);
                      return n.IoWriteList("TRAC", values);
                    }});
    rows.push_back({"IoReadList" + of, [type](CNode& n) { return n.IoReadList(type, &variant); }});
    rows.push_back({"IoQueryList" + of, [type](CNode& n) { return n.IoQueryList("TRAC?", type, &variant); }});
  }
  // These rows expect E_INVALIDARG although there is no session either, which fixes the order of
  // the checks: the element type is judged before the session is looked for. The empty text also
  // requires that the refusal leaves no error information.
  for (const VARTYPE type : {VT_BSTR, VT_BOOL, VT_I8, VT_EMPTY}) {
    const std::string of = "(refused " + std::to_string(type) + ")";
    rows.push_back({"IoWriteBlock" + of, [type](CNode& n) {
                      VARIANT values{};
                      values.vt = static_cast<VARTYPE>(VT_ARRAY | type);
                      return n.IoWriteBlock("TRAC", values);
                    }, E_INVALIDARG, ""});
    rows.push_back({"IoReadBlock" + of, [type](CNode& n) { return n.IoReadBlock(type, &variant); }, E_INVALIDARG, ""});
    rows.push_back({"IoQueryBlock" + of, [type](CNode& n) { return n.IoQueryBlock("TRAC?", type, &variant); },
                    E_INVALIDARG, ""});
  }
  // VT_BSTR is absent because the list forms accept it.
  for (const VARTYPE type : {VT_BOOL, VT_I8, VT_EMPTY}) {
    const std::string of = "(refused " + std::to_string(type) + ")";
    rows.push_back({"IoReadList" + of, [type](CNode& n) { return n.IoReadList(type, &variant); }, E_INVALIDARG, ""});
    rows.push_back({"IoQueryList" + of, [type](CNode& n) { return n.IoQueryList("TRAC?", type, &variant); },
                    E_INVALIDARG, ""});
  }
  // An array VARIANT is needed: a plain value or a reference is refused.
  for (const VARTYPE vt : {VARTYPE{VT_R8}, static_cast<VARTYPE>(VT_ARRAY | VT_BYREF | VT_R8)}) {
    // The two names end in 5 and 24581, the latter being 0x2000 + 0x4000 + 5.
    const std::string of = "(not an array " + std::to_string(vt) + ")";
    rows.push_back({"IoWriteBlock" + of, [vt](CNode& n) {
                      VARIANT values{};
                      // The second tag does have the VT_ARRAY bit, so a test of that bit alone
                      // would let it through; VT_BYREF has to be refused as well.
                      values.vt = vt;
                      return n.IoWriteBlock("TRAC", values);
                    }, E_INVALIDARG, ""});
    rows.push_back({"IoWriteList" + of, [vt](CNode& n) {
                      VARIANT values{};
                      values.vt = vt;
                      return n.IoWriteList("TRAC", values);
                    }, E_INVALIDARG, ""});
  }
  return rows;
}

// Runs the whole table on one node and checks result and error information row by row. It uses
// EXPECT rather than ASSERT, so one failing row does not hide the others; where and the row name
// tell the failures apart.
void expectEveryService(CNode& node, const char* where) {
  for (const Row& row : everyService()) {
    // Discards what setup or the previous row left. Otherwise a row that expects no error
    // information could find an old one, and a row that expects the text could pass on its
    // predecessor's.
    TakeErrorInfo();
    // No row expects S_OK, so a call that throws and leaves this value untouched also fails the
    // comparison below.
    HRESULT result = S_OK;
    EXPECT_NO_THROW(result = row.call(node)) << where << " " << row.name;
    EXPECT_EQ(result, row.result) << where << " " << row.name;
    const auto info = TakeErrorInfo();
    if (row.text.empty()) {
      EXPECT_FALSE(info.present) << where << " " << row.name << ": " << info.description;
    } else {
      // Presence needs no check of its own, because the expected text is not empty here.
      EXPECT_EQ(info.description, row.text) << where << " " << row.name;
    }
  }
}

TEST(FormattedIo, EveryServiceFailsThroughTheReporterWithoutASession) {
  auto driver = NewDriver();
  expectEveryService(*driver.get(), "driver");

  // A channel answers through its driver's reporter.
  framework_test::script() = {};
  // Set before BuildNodeTree so that the tree comes out with exactly one channel, which the size
  // check below confirms.
  framework_test::script().channelNames = {"CH1"};
  ASSERT_EQ(driver->BuildNodeTree(driver.get(), nullptr), S_OK);
  const auto* channels = driver->Children("TestChannel");
  // Fatal checks, because the pointer and then its first element are used right after.
  ASSERT_NE(channels, nullptr);
  ASSERT_EQ(channels->size(), 1u);
  // The same table with the same texts: a channel is expected to give identical results, down to
  // the prefix of the message.
  expectEveryService(*channels->front(), "channel");
  // Comes after the last use of the channel list and its element.
  EXPECT_EQ(driver->ReleaseChildren(), S_OK);
}

TEST(FormattedIo, TheStatusStepsSucceedWithoutASession) {
  auto driver = NewDriver();
  // Not simulated and QueryInstrumentStatus on: the clear-status step
  // and the status check do nothing, with no error information.
  driver->SetQueryInstrumentStatus(true);
  // Emptied once before both calls, so the single check after them covers ClearStatus and the
  // property setter together.
  TakeErrorInfo();
  EXPECT_EQ(driver->ClearStatus(), S_OK);
  EXPECT_EQ(driver->put_QueryInstrumentStatus(VARIANT_TRUE), S_OK);
  EXPECT_FALSE(TakeErrorInfo().present);
  // Asking for the instrument's errors outright does need a session, so it fails with the same
  // code and text as the transfers, unlike the two steps above.
  EXPECT_EQ(driver->PollInstrumentErrors(), kUnrecoverable);
  EXPECT_EQ(TakeErrorInfo().description, kNotAvailable);
}

}  // namespace
