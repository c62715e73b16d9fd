#pragma once
// Error information: the description, source, interface and help of the
// last failure, one slot per thread for the whole process. A server sets it
// with SetErrorInfo before it returns a failure; the client takes it with
// GetErrorInfo, which also clears the slot.
#include "platform/com/api.h"
#include "platform/com/unknown.h"

inline constexpr IID IID_IErrorInfo = zrix::guid("{1CF2B120-547D-101B-8E65-08002B2BD119}");
inline constexpr IID IID_ICreateErrorInfo = zrix::guid("{22F03340-547D-101B-8E65-08002B2BD119}");
inline constexpr IID IID_ISupportErrorInfo = zrix::guid("{DF0B3D60-548F-101B-8E65-08002B2BD119}");

struct IErrorInfo : IUnknown {
  static constexpr const IID& interfaceId = IID_IErrorInfo;
  virtual HRESULT GetGUID(GUID* out) = 0;
  virtual HRESULT GetSource(BSTR* out) = 0;
  virtual HRESULT GetDescription(BSTR* out) = 0;
  virtual HRESULT GetHelpFile(BSTR* out) = 0;
  virtual HRESULT GetHelpContext(DWORD* out) = 0;

 protected:
  ~IErrorInfo() = default;
};

struct ICreateErrorInfo : IUnknown {
  static constexpr const IID& interfaceId = IID_ICreateErrorInfo;
  virtual HRESULT SetGUID(REFGUID guid) = 0;
  virtual HRESULT SetSource(LPCOLESTR source) = 0;
  virtual HRESULT SetDescription(LPCOLESTR description) = 0;
  virtual HRESULT SetHelpFile(LPCOLESTR helpFile) = 0;
  virtual HRESULT SetHelpContext(DWORD context) = 0;

 protected:
  ~ICreateErrorInfo() = default;
};

struct ISupportErrorInfo : IUnknown {
  static constexpr const IID& interfaceId = IID_ISupportErrorInfo;
  // S_OK when members of interface riid set error information, else S_FALSE.
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;

 protected:
  ~ISupportErrorInfo() = default;
};

// A new, empty error-information object (it answers IErrorInfo too).
extern "C" ZRIX_COM_API HRESULT CreateErrorInfo(ICreateErrorInfo** out);
// Replaces the calling thread's error information (null clears it). The
// reserved argument must be 0 (E_INVALIDARG otherwise).
extern "C" ZRIX_COM_API HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info);
// Takes the calling thread's error information: S_OK and the object (which
// the caller releases), or S_FALSE and null when there is none. The slot is
// empty afterwards.
extern "C" ZRIX_COM_API HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** out);
