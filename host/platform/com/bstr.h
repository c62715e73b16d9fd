#pragma once
// BSTR: UTF-16 text with a 32-bit byte-length prefix before the first
// character and a NUL after the last, allocated by this library for the
// whole process (every module frees what another allocated). A null BSTR is
// the empty text. Lengths are counted, so embedded NULs are kept.
#include <cstddef>
#include <cstdint>

#include "platform/com/api.h"
#include "platform/com/types.h"

// A copy of the NUL-terminated text; null for null text or when no memory.
extern "C" ZRIX_COM_API BSTR SysAllocString(LPCOLESTR text);
// `length` characters copied from text (text may be null: the characters
// are then zero); null when no memory or the length does not fit.
extern "C" ZRIX_COM_API BSTR SysAllocStringLen(LPCOLESTR text, std::uint32_t length);
// `bytes` bytes copied from data (null: zeroed), an odd count allowed.
extern "C" ZRIX_COM_API BSTR SysAllocStringByteLen(const char* data, std::uint32_t bytes);
// Replaces *target with a copy of text; false (and *target unchanged) when
// no memory.
extern "C" ZRIX_COM_API int SysReAllocString(BSTR* target, LPCOLESTR text);
extern "C" ZRIX_COM_API int SysReAllocStringLen(BSTR* target, LPCOLESTR text, std::uint32_t length);
// Null is ignored.
extern "C" ZRIX_COM_API void SysFreeString(BSTR text);
// Characters (0 for null).
extern "C" ZRIX_COM_API std::uint32_t SysStringLen(BSTR text);
extern "C" ZRIX_COM_API std::uint32_t SysStringByteLen(BSTR text);
