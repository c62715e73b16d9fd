#pragma once
// The global interface table: one per process, created with
// CoCreateInstance(CLSID_StdGlobalInterfaceTable, ...). It keeps a
// reference to each registered interface under a cookie, so that another
// thread can take it out again; without marshalling, it hands back the
// registered object itself.
#include "platform/com/unknown.h"

inline constexpr CLSID CLSID_StdGlobalInterfaceTable = zrix::guid("{00000323-0000-0000-C000-000000000046}");
inline constexpr IID IID_IGlobalInterfaceTable = zrix::guid("{00000146-0000-0000-C000-000000000046}");

struct IGlobalInterfaceTable : IUnknown {
  static constexpr const IID& interfaceId = IID_IGlobalInterfaceTable;
  // A nonzero cookie for object's riid interface (E_INVALIDARG for null).
  virtual HRESULT RegisterInterfaceInGlobal(IUnknown* object, REFIID riid, DWORD* cookie) = 0;
  // Drops the table's reference; E_INVALIDARG for an unknown cookie.
  virtual HRESULT RevokeInterfaceFromGlobal(DWORD cookie) = 0;
  // The object's riid interface, AddRef'd; E_INVALIDARG for an unknown cookie.
  virtual HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID riid, void** out) = 0;

 protected:
  ~IGlobalInterfaceTable() = default;
};
