#pragma once
// The instrument object of one driver session: the interface the COM layer
// holds (LibOhmlane) joined with the session core (ImpZrixInherent), which
// opens and closes the session and calls back through the hooks below. It
// builds the session state and owns its capability objects.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "instrument/imp_ohmlane_channels.h"
#include "instrument/imp_ohmlane_self_test.h"
#include "instrument/imp_ohmlane_state.h"
#include "instrument/lib_ohmlane.h"
#include "session/imp_zrix_inherent.h"

// TRP commands of the module status and the relay odometers.
namespace status_commands {
inline constexpr uint32_t backplaneFailsafe = 0x40020u;
inline constexpr uint32_t overTemperature = 0x40021u;
inline constexpr uint32_t relayNames = 0x40022u;
inline constexpr uint32_t relayCounts = 0x40023u;
}  // namespace status_commands

class ImpOhmlaneBoardTemperature;
class ImpOhmlaneIdentity;
class ImpOhmlanePlatform;
class ImpOhmlaneTrigger;
class ImpOhmlaneUtility;
class ImpZrixInherentCapabilityDriverOperation;

class ImpOhmlane : public LibOhmlane, public ImpZrixInherent {
 public:
  // Contacts no instrument.
  ImpOhmlane();
  // Releases the modules of an open session (as PreClose does), then the
  // capability objects go; no exception leaves it.
  ~ImpOhmlane() override;

  int32_t Close() override;
  int32_t Initialize(const std::string& resourceName, bool idQuery, bool reset) override;
  int32_t Initialize(const std::string& resourceName, bool idQuery, bool reset,
                     const std::string& optionString) override;
  int32_t get_Initialized(bool* value) override;

  // Module status and relay odometers (imp_ohmlane_status.cpp). For each
  // node entry in node order, the counts of the requested relays in list
  // order; the status properties exist only on TRP modules and combine
  // theirs by OR.
  int32_t GetOdometers(const std::string& relayList, std::vector<int32_t>& counts) override;
  int32_t get_BackplaneFailsafe(bool* flag) override;
  int32_t get_OverTemperature(int32_t* mask) override;

  // Hooks of the session core. PreInitialize (nothing to do) and
  // HandleUnknownDriverSetupKey (every unknown key fails with 0x8004704B)
  // are the core's own.
  std::vector<std::string> GetModuleIdentification() override;
  void PostInitialize(bool reset) override;
  void PreClose() override;
  bool SupportsDDSData() override;

  ImpOhmlaneState* sessionState;  // the core's state; not owned

 private:
  ImpOhmlaneChannels* channelCollection();

  // The capability objects. The interface pointers of LibOhmlane (Utility,
  // Channels, ...) are views of these; declared in the reverse of the order
  // they are destroyed in.
  std::unique_ptr<ImpOhmlaneSelfTest> selfTest;
  std::unique_ptr<ImpOhmlaneBoardTemperature> temperature;
  std::unique_ptr<ImpOhmlaneChannels> channels;
  std::unique_ptr<ImpOhmlaneTrigger> trigger;
  std::unique_ptr<ImpOhmlanePlatform> platform;
  std::unique_ptr<ImpZrixInherentCapabilityDriverOperation> driverOperation;
  std::unique_ptr<ImpOhmlaneIdentity> identity;
  std::unique_ptr<ImpOhmlaneUtility> utility;
};
