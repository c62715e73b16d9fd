#pragma once
// The backplane trigger routing of the session's modules: which error
// condition drives the backplane output trigger (OutputSource) and which of
// the eight backplane lines it asserts (BackplaneOutput). The values pass
// unchanged in both directions (ZrixOhmlaneBackplaneTriggerEnum and
// ZrixOhmlaneOutputSourceEnum); the modules decide what they accept.
#include <cstdint>

#include "instrument/ohmlane_enumerations.h"
#include "session/property_accessor.h"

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
