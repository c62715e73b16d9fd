/*
 * Fixes the integer widths and result codes that COM code is written against. An HRESULT is a
 * signed 32-bit number whose top bit means failure, so SUCCEEDED and FAILED only look at the sign,
 * and makeHresult turns the usual unsigned hexadecimal spelling into that signed form. System
 * errors join the same scheme in two steps: hresultFromErrno picks the Win32 number for an errno
 * value, and hresultFromWin32 packs that number into a failure code.
 */
#pragma once
// Basic types and result codes of our COM runtime. COM's 32-bit `long` is
// int32_t here (long is 64 bits on Linux), characters are UTF-16 char16_t.
#include <cerrno>
#include <cstdint>

using HRESULT = std::int32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using SCODE = std::int32_t;
using LCID = std::uint32_t;
using DISPID = std::int32_t;
using MEMBERID = std::int32_t;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
// A BSTR points at the first character of a length-prefixed, NUL-terminated
// UTF-16 text allocated by SysAllocString*; a null BSTR reads as "".
using BSTR = OLECHAR*;
using VARIANT_BOOL = std::int16_t;

// All 16 bits are set, so ~VARIANT_TRUE is VARIANT_FALSE. A C++ true converts to 1, which does not
// compare equal to this; map a bool explicitly.
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Any non-negative code passes, S_FALSE included, so a caller that must tell S_OK from S_FALSE has
// to compare the value itself.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// The failure codes do not fit a positive int32_t; the cast keeps the bits and makes them
// negative, so 0x80004005 becomes -2147467259.
constexpr HRESULT makeHresult(std::uint32_t bits) { return static_cast<HRESULT>(bits); }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = makeHresult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = makeHresult(0x80004002);
inline constexpr HRESULT E_POINTER = makeHresult(0x80004003);
inline constexpr HRESULT E_ABORT = makeHresult(0x80004004);
inline constexpr HRESULT E_FAIL = makeHresult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = makeHresult(0x8000FFFF);
// This code and the next two have the form hresultFromWin32 produces, for 5, 14 and 87, so a
// converted system error compares equal to them.
inline constexpr HRESULT E_ACCESSDENIED = makeHresult(0x80070005);
inline constexpr HRESULT E_OUTOFMEMORY = makeHresult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = makeHresult(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = makeHresult(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = makeHresult(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = makeHresult(0x80040154);
inline constexpr HRESULT REGDB_E_READREGDB = makeHresult(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = makeHresult(0x80040151);
inline constexpr HRESULT CO_E_NOTINITIALIZED = makeHresult(0x800401F0);
inline constexpr HRESULT CO_E_CLASSSTRING = makeHresult(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = makeHresult(0x8004015F);
inline constexpr HRESULT CO_E_ERRORINDLL = makeHresult(0x800401F9);
inline constexpr HRESULT RPC_E_CHANGED_MODE = makeHresult(0x80010106);
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = makeHresult(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = makeHresult(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = makeHresult(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = makeHresult(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = makeHresult(0x80020006);
inline constexpr HRESULT DISP_E_EXCEPTION = makeHresult(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = makeHresult(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = makeHresult(0x8002000B);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = makeHresult(0x8002000E);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = makeHresult(0x8002000D);
inline constexpr HRESULT DISP_E_BADVARTYPE = makeHresult(0x80020008);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = makeHresult(0x8002802B);
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = makeHresult(0x8002801D);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = makeHresult(0x80029C4A);
inline constexpr HRESULT SELFREG_E_CLASS = makeHresult(0x80040201);
inline constexpr HRESULT SELFREG_E_TYPELIB = makeHresult(0x80040200);

// The error of a failed system call as an HRESULT: 0x80070000 + the number
// the Win32 error of the same meaning has (ENOENT 2, ENOTDIR/ENAMETOOLONG 3,
// EMFILE 4, EACCES/EPERM/EROFS 5, ENOMEM 14, ENOSPC 112), E_FAIL otherwise.
constexpr HRESULT hresultFromWin32(std::uint32_t code) {
  // Zero is singled out because packing it would give 0x80070000, a failure. Only the low 16 bits
  // of other codes are kept: 112 gives 0x80070070.
  return code == 0 ? S_OK : makeHresult(0x80070000u | (code & 0xFFFFu));
}
// Takes the positive errno value, read before another call can overwrite it. Zero is not treated
// as success: it reaches the default and gives E_FAIL, so call this only once a failure is known.
inline HRESULT hresultFromErrno(int error) {
  switch (error) {
    case ENOENT: return hresultFromWin32(2);
    case ENOTDIR: case ENAMETOOLONG: return hresultFromWin32(3);
    case EMFILE: return hresultFromWin32(4);
    // The result equals E_ACCESSDENIED, so callers can test for that name whichever of the three
    // errors occurred.
    case EACCES: case EPERM: case EROFS: return hresultFromWin32(5);
    case ENOMEM: return E_OUTOFMEMORY;
    case ENOSPC: return hresultFromWin32(112);
    default: return E_FAIL;
  }
}
