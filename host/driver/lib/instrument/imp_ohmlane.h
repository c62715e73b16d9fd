#pragma once
// The instrument object of one driver session: the interface the COM layer
// holds (LibOhmlane) joined with the session core (ImpZrixInherent), which
// opens and closes the session and calls back through the hooks below. It
// builds the session state and owns its capability objects.
#include <cstdint>
#include <string>
#include <vector>

#include "instrument/imp_ohmlane_channels.h"
#include "instrument/imp_ohmlane_state.h"
#include "instrument/lib_ohmlane.h"
#include "session/imp_zrix_inherent.h"

class ImpOhmlane : public LibOhmlane, public ImpZrixInherent {
 public:
  // Contacts no instrument.
  ImpOhmlane();
  // Releases the modules of an open session (as PreClose does) and deletes
  // the capability objects; no exception leaves it.
  ~ImpOhmlane() override;

  int32_t Close() override;
  int32_t Initialize(const std::string& resourceName, bool idQuery, bool reset) override;
  int32_t Initialize(const std::string& resourceName, bool idQuery, bool reset,
                     const std::string& optionString) override;
  int32_t get_Initialized(bool* value) override;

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
};
