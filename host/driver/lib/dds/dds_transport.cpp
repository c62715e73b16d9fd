/*
 * Turns the larger of two debug levels into Fast DDS's log verbosity: (0, 2) gives Info.
 */
#include "dds/dds_transport.h"

#include <fastdds/dds/log/Log.hpp>

#include <algorithm>

void setDDSDebugLevels(int32_t debugLevel, int32_t transportDebugLevel) {
  using eprosima::fastdds::dds::Log;
  const int32_t level = std::max(debugLevel, transportDebugLevel);
  Log::SetVerbosity(level <= 0 ? Log::Error : level == 1 ? Log::Warning : Log::Info);
}
