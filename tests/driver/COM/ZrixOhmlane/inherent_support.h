#pragma once
// What the inherent-member tests share: a member's answer as code, value
// text and error text, the driver's inherent interfaces, and driver objects
// opened in simulation or on emulated TRP modules.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "driver/lib/instrument/instrument_fixture.h"
#include "ivi_inherent.h"
#include "server_fixture.h"

namespace inherent_test {

using namespace server_test;

struct Answer {
  HRESULT hr = S_OK;
  std::string value;
  std::string error;  // the description of the thread's error information
};

inline std::string hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

inline Answer answer(HRESULT hr, std::string value = {}) {
  return {hr, std::move(value), takeError().description};
}

inline std::string flagText(VARIANT_BOOL value) {
  return value == VARIANT_TRUE ? "true" : value == VARIANT_FALSE ? "false" : "bad";
}

// Frees the BSTR; "(null)" for none.
inline std::string take(BSTR text) {
  if (text == nullptr) return "(null)";
  std::string result = zrix::utf8FromBstr(text);
  SysFreeString(text);
  return result;
}

template <typename I>
zrix::ComPtr<I> as(IUnknown* object) {
  zrix::ComPtr<I> out;
  EXPECT_EQ(object->QueryInterface(I::iid, reinterpret_cast<void**>(out.put())), S_OK);
  return out;
}

inline const char* kSimulatedResource = "TCPIP::127.0.0.1::INSTR";

inline HRESULT initialize(IZrixOhmlane* driver, const std::string& resource, const std::string& options,
                          bool reset = false) {
  return driver->Initialize(zrix::Bstr(resource).get(), VARIANT_FALSE, reset ? VARIANT_TRUE : VARIANT_FALSE,
                            zrix::Bstr(options).get());
}

}  // namespace inherent_test
