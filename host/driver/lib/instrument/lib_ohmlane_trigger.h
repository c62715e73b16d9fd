#pragma once
// The backplane trigger routing of the session's modules: which error
// condition drives the backplane output trigger (OutputSource) and which of
// the eight backplane lines it asserts (BackplaneOutput). The values pass
// unchanged in both directions; the modules decide what they accept.
#include <cstdint>

#include "session/property_accessor.h"

// Values of BackplaneOutput and OutputSource; the COM server's public
// header declares the same enumerations, whichever comes first counts.
#ifndef ZRIX_OHMLANE_TRIGGER_ENUMS
#define ZRIX_OHMLANE_TRIGGER_ENUMS
enum ZrixOhmlaneBackplaneTriggerEnum : int32_t {
  ZrixOhmlaneBackplaneTriggerNone = 0,
  ZrixOhmlaneBackplaneTriggerBPL0 = 1000,
  ZrixOhmlaneBackplaneTriggerBPL1 = 1001,
  ZrixOhmlaneBackplaneTriggerBPL2 = 1002,
  ZrixOhmlaneBackplaneTriggerBPL3 = 1003,
  ZrixOhmlaneBackplaneTriggerBPL4 = 1004,
  ZrixOhmlaneBackplaneTriggerBPL5 = 1005,
  ZrixOhmlaneBackplaneTriggerBPL6 = 1006,
  ZrixOhmlaneBackplaneTriggerBPL7 = 1007,
};

enum ZrixOhmlaneOutputSourceEnum : int32_t {
  ZrixOhmlaneOutputSourceNone = 0,
  ZrixOhmlaneOutputSourceOverVoltage = 1000,
  ZrixOhmlaneOutputSourceOverCurrent = 1001,
  ZrixOhmlaneOutputSourceOverTemperature = 1002,
  ZrixOhmlaneOutputSourceBackplaneFailsafe = 1003,
  ZrixOhmlaneOutputSourceAny = 1004,
};
#endif

class LibOhmlaneTrigger {
 public:
  virtual ~LibOhmlaneTrigger() = default;
  virtual int32_t put_BackplaneOutput(int32_t line) = 0;
  virtual int32_t get_BackplaneOutput(int32_t* line) = 0;
  virtual int32_t put_OutputSource(int32_t source) = 0;
  virtual int32_t get_OutputSource(int32_t* source) = 0;

  PropertyAccessor<LibOhmlaneTrigger, int32_t> BackplaneOutput;
  PropertyAccessor<LibOhmlaneTrigger, int32_t> OutputSource;
};
