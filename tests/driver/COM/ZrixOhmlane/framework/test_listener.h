#pragma once
// The test trace-listener server (listener_server/) as the trace tests use
// it: registered under the driver's listener category in the test's
// registry, and its statistics read back through the function it exports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listener_server/listener_server.h"
#include "framework/method_trace.h"
#include "platform/registry/registry.h"

namespace framework_test {

// Registers the server's class machine-wide under the listener category.
inline void registerTestListener() {
  namespace reg = zrix::registry;
  const std::string key = "Software\\Classes\\CLSID\\" + zrix::guidText(CLSID_TestTraceListener);
  ASSERT_EQ(reg::setValue(reg::Root::LocalMachine, key + "\\InprocServer32", "",
                          reg::Value::string(ZRIX_TEST_TRACE_LISTENER)),
            S_OK);
  ASSERT_EQ(reg::createKey(reg::Root::LocalMachine,
                           key + "\\Implemented Categories\\" + zrix::guidText(CATID_ZrixOhmlaneTraceListeners)),
            S_OK);
}

// The server's counters, and the text of the last event when asked for.
inline ListenerStats readListenerStats(ListenerStatsFunction statistics, std::string* text = nullptr) {
  ListenerStats out{};
  std::vector<char> buffer(1 << 16);
  statistics(&out, buffer.data(), static_cast<unsigned>(buffer.size()));
  if (text) *text = buffer.data();
  return out;
}

}  // namespace framework_test
