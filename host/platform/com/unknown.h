#pragma once
// The base interfaces: IUnknown, IClassFactory, IDispatch and the class
// information interfaces. Interfaces are abstract structs whose member order
// is their vtable order; every member answers an HRESULT except AddRef and
// Release.
#include "platform/com/guid.h"
#include "platform/com/types.h"

namespace zrix {
// The interface id of an interface type: its static member `interfaceId` unless
// specialised. ComPtr and the object templates use it.
template <typename I>
inline constexpr IID iidOf = I::interfaceId;
}  // namespace zrix

struct VARIANT;
using VARIANTARG = VARIANT;
struct ITypeInfo;

inline constexpr IID IID_IUnknown = zrix::guid("{00000000-0000-0000-C000-000000000046}");
inline constexpr IID IID_IClassFactory = zrix::guid("{00000001-0000-0000-C000-000000000046}");
inline constexpr IID IID_IDispatch = zrix::guid("{00020400-0000-0000-C000-000000000046}");
inline constexpr IID IID_IProvideClassInfo = zrix::guid("{B196B283-BAB4-101A-B69C-00AA00341D07}");
inline constexpr IID IID_IProvideClassInfo2 = zrix::guid("{A6BC3AC0-DBAA-11CE-9DE3-00AA004BB851}");

struct IUnknown {
  static constexpr const IID& interfaceId = IID_IUnknown;
  virtual HRESULT QueryInterface(REFIID riid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
  static constexpr const IID& interfaceId = IID_IClassFactory;
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) = 0;
  virtual HRESULT LockServer(int lock) = 0;

 protected:
  ~IClassFactory() = default;
};

inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr std::uint16_t DISPATCH_METHOD = 1;
inline constexpr std::uint16_t DISPATCH_PROPERTYGET = 2;
inline constexpr std::uint16_t DISPATCH_PROPERTYPUT = 4;
inline constexpr std::uint16_t DISPATCH_PROPERTYPUTREF = 8;

// Arguments of IDispatch::Invoke in COM's reverse order: rgvarg[0] is the
// LAST argument, rgvarg[cArgs - 1] the first.
struct DISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  std::uint32_t cArgs;
  std::uint32_t cNamedArgs;
};

struct EXCEPINFO {
  std::uint16_t wCode;
  std::uint16_t wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};

struct IDispatch : IUnknown {
  static constexpr const IID& interfaceId = IID_IDispatch;
  virtual HRESULT GetTypeInfoCount(std::uint32_t* count) = 0;
  virtual HRESULT GetTypeInfo(std::uint32_t index, LCID lcid, ITypeInfo** out) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, std::uint32_t count, LCID lcid,
                                DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, std::uint16_t flags,
                         DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                         std::uint32_t* argError) = 0;

 protected:
  ~IDispatch() = default;
};

struct IProvideClassInfo : IUnknown {
  static constexpr const IID& interfaceId = IID_IProvideClassInfo;
  virtual HRESULT GetClassInfo(ITypeInfo** out) = 0;

 protected:
  ~IProvideClassInfo() = default;
};

inline constexpr DWORD GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;

struct IProvideClassInfo2 : IProvideClassInfo {
  static constexpr const IID& interfaceId = IID_IProvideClassInfo2;
  virtual HRESULT GetGUID(DWORD kind, GUID* out) = 0;

 protected:
  ~IProvideClassInfo2() = default;
};
