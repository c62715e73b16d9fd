#pragma once
// The interfaces of the instrument layer that the COM layer holds: the
// instrument object, its channel collection and one resistance channel.
// Every operation returns the status 0 and leaves a failure as
// Haldor::ZRIXException. The accessor members are empty in the interface;
// the implementation's constructor binds them to the object itself.
#include <cstdint>
#include <string>
#include <vector>

#include "instrument/imp_ohmlane_utility.h"
#include "instrument/lib_ohmlane_board_temperature.h"
#include "instrument/lib_ohmlane_platform.h"
#include "instrument/lib_ohmlane_self_test.h"
#include "instrument/lib_ohmlane_trigger.h"
#include "session/property_accessor.h"
#include "session/imp_zrix_inherent.h"
#include "session/zrix_inherent_capability_driver_operation.h"
#include "session/zrix_inherent_capability_identity.h"

class ImpOhmlaneSelfTest;

// One resistance channel.
class LibOhmlaneChannel {
 public:
  virtual ~LibOhmlaneChannel() = default;
  virtual int32_t put_Enabled(bool enabled) = 0;
  virtual int32_t get_Enabled(bool* enabled) = 0;
  virtual int32_t put_Output(double resistance) = 0;
  virtual int32_t get_Output(double* resistance) = 0;
  virtual int32_t get_OverCurrent(bool* flag) = 0;
  virtual int32_t get_OverVoltage(bool* flag) = 0;
  virtual int32_t put_SwitchMode(int32_t mode) = 0;
  virtual int32_t get_SwitchMode(int32_t* mode) = 0;
  virtual int32_t put_BusConnection(bool connected) = 0;
  virtual int32_t get_BusConnection(bool* connected) = 0;
  virtual int32_t put_SenseConnection(bool connected) = 0;
  virtual int32_t get_SenseConnection(bool* connected) = 0;

  PropertyAccessor<LibOhmlaneChannel, bool> Enabled;
  PropertyAccessor<LibOhmlaneChannel, double> Output;
  PropertyAccessor<LibOhmlaneChannel, bool> OverCurrent;
  PropertyAccessor<LibOhmlaneChannel, bool> OverVoltage;
  PropertyAccessor<LibOhmlaneChannel, int32_t> SwitchMode;
  PropertyAccessor<LibOhmlaneChannel, bool> BusConnection;
  PropertyAccessor<LibOhmlaneChannel, bool> SenseConnection;
};

// The channels of the open session, by name and by position.
class LibOhmlaneChannels {
 public:
  virtual ~LibOhmlaneChannels() = default;
  virtual int32_t get_Count(int32_t* count) = 0;
  // The channel whose name matches, ignoring the case of ASCII letters. The
  // collection keeps ownership.
  virtual LibOhmlaneChannel* get_Item(const std::string& name) = 0;
  // The name at the 1-based position.
  virtual std::string get_Name(int32_t index) = 0;

  PropertyAccessor<LibOhmlaneChannels, int32_t> Count;
  IndexedPropertyAccessor<LibOhmlaneChannels, const std::string&, LibOhmlaneChannel*> Item;
  IndexedPropertyAccessor<LibOhmlaneChannels, int32_t, std::string> Name;
};

// The instrument object: the session interface plus the capability objects,
// which it owns and which live as long as it does.
class LibOhmlane : public virtual zrixInherent {
 public:
  ~LibOhmlane() override = default;
  virtual int32_t GetOdometers(const std::string& relayList, std::vector<int32_t>& counts) = 0;
  virtual int32_t get_BackplaneFailsafe(bool* flag) = 0;
  virtual int32_t get_OverTemperature(int32_t* mask) = 0;

  PropertyAccessor<zrixInherent, bool> Initialized;
  // The capability pointers are views: the implementation owns the objects.
  ImpOhmlaneUtility* Utility = nullptr;
  zrixInherentCapabilityDriverOperation* DriverOperation = nullptr;
  zrixInherentCapabilityIdentity* Identity = nullptr;
  PropertyAccessor<LibOhmlane, bool> BackplaneFailsafe;
  PropertyAccessor<LibOhmlane, int32_t> OverTemperature;
  LibOhmlaneChannels* Channels = nullptr;
  LibOhmlaneTrigger* Trigger = nullptr;
  LibOhmlanePlatform* Platform = nullptr;
  ImpOhmlaneSelfTest* SelfTest = nullptr;  // complete in instrument/imp_ohmlane.h
  LibOhmlaneBoardTemperature* Temperature = nullptr;
};
