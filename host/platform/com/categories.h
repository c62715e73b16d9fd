#pragma once
// Component categories: classes registered as implementing a category
// (HKCR\CLSID\{clsid}\Implemented Categories\{catid}) are found through the
// categories manager, CoCreateInstance(CLSID_StdComponentCategoriesMgr, ...)
// for ICatInformation.
#include "platform/com/api.h"
#include "platform/com/unknown.h"
#include "platform/registry/registrar.h"

inline constexpr CLSID CLSID_StdComponentCategoriesMgr = zrix::guid("{0002E005-0000-0000-C000-000000000046}");
inline constexpr IID IID_ICatInformation = zrix::guid("{0002E013-0000-0000-C000-000000000046}");
inline constexpr IID IID_IEnumCLSID = zrix::guid("{0002E000-0000-0000-C000-000000000046}");

struct IEnumCLSID : IUnknown {
  static constexpr const IID& interfaceId = IID_IEnumCLSID;
  // Up to count ids; S_OK when count were fetched, else S_FALSE.
  virtual HRESULT Next(ULONG count, CLSID* ids, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumCLSID** out) = 0;

 protected:
  ~IEnumCLSID() = default;
};

inline constexpr ULONG kAnyCategories = 0xFFFFFFFFu;

struct ICatInformation : IUnknown {
  static constexpr const IID& interfaceId = IID_ICatInformation;
  // Classes that implement at least one of the `implemented` categories
  // (kAnyCategories: every class) and whose required categories are all
  // among `required` (kAnyCategories: requirements are not looked at).
  virtual HRESULT EnumClassesOfCategories(ULONG implementedCount, const CATID* implemented, ULONG requiredCount,
                                          const CATID* required, IEnumCLSID** out) = 0;
  // S_OK when the class implements all of `implemented`, else S_FALSE.
  virtual HRESULT IsClassOfCategories(REFCLSID clsid, ULONG implementedCount, const CATID* implemented,
                                      ULONG requiredCount, const CATID* required) = 0;

 protected:
  ~ICatInformation() = default;
};

namespace zrix {

// The registration-table key that marks a class as implementing a
// category: "Implemented Categories\{catid}", to go below CLSID\{clsid}.
ZRIX_COM_API registry::RegKey implementedCategoryKey(REFGUID catid);

}  // namespace zrix
