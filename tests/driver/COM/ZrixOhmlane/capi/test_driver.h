#pragma once
// A small COM driver class for the C API's tests: it answers IIviDriver,
// IIviDriverUtility and IIviDriverIdentity, and does what the test's script
// says (results and error texts of Initialize, Close and Reset, a Reset
// that waits for the test). The C API creates it through SetDriverClass.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "capi/com_session.h"
#include "framework/ivi_inherent.h"
#include "platform/com/com.h"

namespace capi_test {

struct Script {
  HRESULT initResult = S_OK;
  std::string initError;  // set as COM error information when not empty
  HRESULT closeResult = S_OK;
  std::string closeError;
  HRESULT resetResult = S_OK;
  std::string resetError;
  std::string revision = "4.3.0.0";
  std::string firmware = "{\"3\": \"1.2\"}";
  // Reset waits until `releaseReset` once `holdReset` is set, Close until
  // `releaseClose` once `holdClose` is set.
  bool holdReset = false;
  bool holdClose = false;
  // What Initialize was given.
  std::u16string resource;
  std::u16string options;
  VARIANT_BOOL idQuery = 0;
  VARIANT_BOOL reset = 0;
};

// The script of every test driver object, and what they saw.
Script& script();
std::atomic<int>& liveObjects();
std::atomic<int>& closeCalls();
std::atomic<int>& resetCalls();
// Reset and Close park here while holdReset or holdClose is set.
void waitForResetEntered();
void releaseReset();
void waitForCloseEntered();
void releaseClose();

// Installs the test class as the C API's driver class for a scope, with a
// fresh script.
class TestDriverClass {
 public:
  TestDriverClass();
  ~TestDriverClass();
  TestDriverClass(const TestDriverClass&) = delete;
  TestDriverClass& operator=(const TestDriverClass&) = delete;

 private:
  capi::DriverClass previous_;
};

}  // namespace capi_test
