#pragma once
// SAFEARRAY: a counted, bounded array that owns its elements (BSTRs,
// interfaces and variants are released with it). Bounds are kept in
// dimension order: rgsabound[0] is the first dimension.
#include <cstdint>

#include "platform/com/api.h"
#include "platform/com/variant.h"

struct SAFEARRAYBOUND {
  std::uint32_t cElements;
  LONG lLbound;
};

inline constexpr std::uint16_t FADF_AUTO = 0x0001;
inline constexpr std::uint16_t FADF_STATIC = 0x0002;
inline constexpr std::uint16_t FADF_FIXEDSIZE = 0x0010;
inline constexpr std::uint16_t FADF_BSTR = 0x0100;
inline constexpr std::uint16_t FADF_UNKNOWN = 0x0200;
inline constexpr std::uint16_t FADF_DISPATCH = 0x0400;
inline constexpr std::uint16_t FADF_VARIANT = 0x0800;
inline constexpr std::uint16_t FADF_HAVEVARTYPE = 0x0080;

struct SAFEARRAY {
  std::uint16_t cDims;
  std::uint16_t fFeatures;
  std::uint32_t cbElements;
  std::uint32_t cLocks;
  VARTYPE vt;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];  // cDims entries follow in the same block
};

// An array of vt elements (VT_I1..VT_UI8, VT_R4, VT_R8, VT_BOOL, VT_BSTR,
// VT_VARIANT, VT_UNKNOWN, VT_DISPATCH, VT_ERROR, VT_INT, VT_UINT, VT_CY,
// VT_DATE), zero-filled; null for another type, no dimensions or no memory.
extern "C" ZRIX_COM_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, std::uint32_t dims,
                                                   const SAFEARRAYBOUND* bounds);
extern "C" ZRIX_COM_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound,
                                                         std::uint32_t count);
// DISP_E_ARRAYISLOCKED while locked; null is S_OK.
extern "C" ZRIX_COM_API HRESULT SafeArrayDestroy(SAFEARRAY* array);
extern "C" ZRIX_COM_API HRESULT SafeArrayLock(SAFEARRAY* array);
// E_UNEXPECTED when not locked.
extern "C" ZRIX_COM_API HRESULT SafeArrayUnlock(SAFEARRAY* array);
extern "C" ZRIX_COM_API HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
extern "C" ZRIX_COM_API HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
extern "C" ZRIX_COM_API std::uint32_t SafeArrayGetDim(SAFEARRAY* array);
extern "C" ZRIX_COM_API std::uint32_t SafeArrayGetElemsize(SAFEARRAY* array);
extern "C" ZRIX_COM_API HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
// Dimension dim counts from 1; DISP_E_BADINDEX outside 1..cDims.
extern "C" ZRIX_COM_API HRESULT SafeArrayGetLBound(SAFEARRAY* array, std::uint32_t dim, LONG* bound);
extern "C" ZRIX_COM_API HRESULT SafeArrayGetUBound(SAFEARRAY* array, std::uint32_t dim, LONG* bound);
// indices holds one index per dimension, first dimension first;
// PutElement takes a BSTR, IUnknown* or IDispatch* itself, any other type
// by a pointer to the value;
// DISP_E_BADINDEX outside the bounds. Elements are copied (a BSTR or
// variant duplicated, an interface AddRef'd).
extern "C" ZRIX_COM_API HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* indices, void* out);
extern "C" ZRIX_COM_API HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* indices,
                                                    const void* value);
extern "C" ZRIX_COM_API HRESULT SafeArrayPtrOfIndex(SAFEARRAY* array, const LONG* indices, void** out);
extern "C" ZRIX_COM_API HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** out);
