#pragma once
// VARIANT: a tagged value as it crosses IDispatch and the configuration
// store. VariantClear releases what the variant owns (BSTR, interface,
// array), never the target of a by-reference variant.
#include <cstdint>

#include "platform/com/api.h"
#include "platform/com/unknown.h"

struct SAFEARRAY;
using VARTYPE = std::uint16_t;

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_PTR = 26,          // type descriptions only
  VT_SAFEARRAY = 27,
  VT_CARRAY = 28,
  VT_USERDEFINED = 29,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

struct VARIANT {
  VARTYPE vt;
  std::uint16_t wReserved1;
  std::uint16_t wReserved2;
  std::uint16_t wReserved3;
  union {
    std::int64_t llVal;
    std::uint64_t ullVal;
    std::int32_t lVal;
    std::uint32_t ulVal;
    std::int16_t iVal;
    std::uint16_t uiVal;
    std::int8_t cVal;
    std::uint8_t bVal;
    std::int32_t intVal;
    std::uint32_t uintVal;
    float fltVal;
    double dblVal;
    double date;
    VARIANT_BOOL boolVal;
    SCODE scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    std::int8_t* pcVal;
    std::uint8_t* pbVal;
    std::int16_t* piVal;
    std::uint16_t* puiVal;
    std::int32_t* plVal;
    std::uint32_t* pulVal;
    std::int64_t* pllVal;
    std::uint64_t* pullVal;
    float* pfltVal;
    double* pdblVal;
    VARIANT_BOOL* pboolVal;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    SAFEARRAY** pparray;
    VARIANT* pvarVal;
    void* byref;
  };
};
using VARIANTARG = VARIANT;

inline constexpr std::uint16_t VARIANT_NOVALUEPROP = 1;
inline constexpr std::uint16_t VARIANT_ALPHABOOL = 2;

// Sets vt to VT_EMPTY; the old contents are not released.
extern "C" ZRIX_COM_API void VariantInit(VARIANT* v);
// Releases what v owns and leaves it VT_EMPTY; DISP_E_BADVARTYPE for an
// unknown type (v is then untouched).
extern "C" ZRIX_COM_API HRESULT VariantClear(VARIANT* v);
// Clears dest, then copies source into it (BSTR duplicated, interfaces
// AddRef'd, arrays copied); dest == source is a no-op.
extern "C" ZRIX_COM_API HRESULT VariantCopy(VARIANT* dest, const VARIANT* source);
// Like VariantCopy, but a by-reference source gives its target's value.
extern "C" ZRIX_COM_API HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* source);
// Converts source to type vt into dest (dest may be source). Numbers
// convert with range checks (DISP_E_OVERFLOW), doubles to integers round
// half to even, numbers to VT_BOOL as nonzero -> VARIANT_TRUE, texts parse
// in the C locale ("True"/"False" in any case, "#TRUE#"/"#FALSE#", or a
// number), anything else DISP_E_TYPEMISMATCH. On failure dest is unchanged.
extern "C" ZRIX_COM_API HRESULT VariantChangeType(VARIANT* dest, const VARIANT* source,
                                                  std::uint16_t flags, VARTYPE vt);
