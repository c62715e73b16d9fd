#pragma once
// A trace listener in an in-process server of its own, for the driver's
// trace tests: the test registers its class under the driver's category.
// What every instance received is counted for the whole module; a test may
// give it a callback that each event runs (a listener calling back into the
// driver).
#include "platform/com/com.h"

inline constexpr CLSID CLSID_TestTraceListener = zrix::guid("{7B3E5A10-2C4D-4E6F-8A9B-0C1D2E3F4A51}");

struct ListenerStats {
  int created;
  int alive;
  int events;
  unsigned lastProcessId;
};

// Exported by the server (looked up with dlsym).
using ListenerStatsFunction = void (*)(ListenerStats* stats, char* lastText, unsigned size);
using ListenerCallbackFunction = void (*)(void (*callback)(void* context), void* context);
