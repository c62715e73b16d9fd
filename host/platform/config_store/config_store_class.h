#pragma once
// The configuration store as a COM class: CoCreateInstance of
// CLSID_ZrixConfigStore (in-process) answers a new, empty store, which
// loads itself from a store file. The class lives in this library and is
// entered in the runtime's class table when the module that carries it is
// loaded; naming CLSID_ZrixConfigStore is what makes a module carry it.
#include <string>
#include <string_view>

#include "config_store.h"
#include "platform/com/com.h"

// {DBD49122-9A1F-4B2D-97EB-06AE802B079F}
extern const CLSID CLSID_ZrixConfigStore;

inline constexpr IID IID_IZrixConfigStore = zrix::guid("{992DF9BA-AFFA-45E0-A9CE-D9E1A0DC52C3}");

// The store's interface. The texts are narrow (UTF-8); the session and
// module pointers stay valid while the caller holds the object and loads
// nothing new into it.
struct IZrixConfigStore : IUnknown {
  static constexpr const IID& interfaceId = IID_IZrixConfigStore;
  virtual HRESULT get_ProcessDefaultLocation(std::string* location) = 0;
  virtual HRESULT get_MasterLocation(std::string* location) = 0;
  // Replaces the contents with the file's: S_OK, kNoStoreFile when there is
  // no file, kInvalidStoreFile when it is not a valid store (result->error
  // says what is wrong and where; the store is then empty).
  virtual HRESULT Deserialize(std::string_view location, config_store::LoadResult* result) = 0;
  // A logical name first, then a session name; S_FALSE and null when none.
  virtual HRESULT GetDriverSession(std::string_view name, const config_store::DriverSession** session) = 0;
  // S_FALSE and null when the store has no module of that name.
  virtual HRESULT GetSoftwareModule(std::string_view name, const config_store::SoftwareModule** module) = 0;

 protected:
  ~IZrixConfigStore() = default;
};

namespace config_store {

inline constexpr HRESULT kNoStoreFile = hresultFromWin32(2);        // ERROR_FILE_NOT_FOUND
inline constexpr HRESULT kInvalidStoreFile = hresultFromWin32(13);  // ERROR_INVALID_DATA

// The class object of the store's class, as the runtime's class table and
// DllGetClassObject hand it out.
HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** out);

}  // namespace config_store
