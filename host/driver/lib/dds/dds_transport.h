#pragma once
// The DDS library's log verbosity (process-wide), from the session's debug
// levels: 0 errors only, 1 warnings, 2 and above everything it reports.
#include <cstdint>

void setDDSDebugLevels(int32_t debugLevel, int32_t transportDebugLevel);
