/*
 * Initialises, clears and copies VARIANTs according to their type tag. isKnownType decides which
 * tags are accepted, and clearing and copying consult it before they touch the contents. A
 * by-reference variant owns nothing, so clearing leaves its target alone and VariantCopy copies
 * just the pointer; VariantCopyInd follows the pointer and then has VariantCopy duplicate the
 * value found.
 */
#include "platform/com/variant.h"

#include <cstring>

#include "platform/com/bstr.h"
#include "platform/com/safearray.h"

namespace {

bool isKnownType(VARTYPE vt) {
  const VARTYPE base = vt & VT_TYPEMASK;
  // Refuses bits outside the base type and the two flags. A bare VT_VARIANT is refused further
  // down too: it is valid only as an array or by reference.
  if ((vt & ~(VT_TYPEMASK | VT_ARRAY | VT_BYREF)) != 0) return false;
  switch (base) {
    case VT_EMPTY: case VT_NULL:
      return (vt & (VT_ARRAY | VT_BYREF)) == 0;
    case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR:
    case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_UNKNOWN: case VT_I1: case VT_UI1:
    case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
      return true;
    case VT_VARIANT:
      return (vt & (VT_ARRAY | VT_BYREF)) != 0;
    default:
      return false;
  }
}

}  // namespace

extern "C" {

void VariantInit(VARIANT* v) {
  if (!v) return;
  v->vt = VT_EMPTY;
  v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
  // Zeroes all eight bytes of the union, so every pointer member reads as null.
  v->ullVal = 0;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  if (!isKnownType(v->vt)) return DISP_E_BADVARTYPE;
  if ((v->vt & VT_BYREF) == 0) {
    if (v->vt & VT_ARRAY) {
      if (v->parray) {
        const HRESULT hr = SafeArrayDestroy(v->parray);
        // v keeps its array and its type when the array cannot be destroyed.
        if (FAILED(hr)) return hr;
      }
    } else if (v->vt == VT_BSTR) {
      SysFreeString(v->bstrVal);
    } else if ((v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) && v->punkVal) {
      v->punkVal->Release();
    }
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* source) {
  if (!dest || !source) return E_INVALIDARG;
  if (dest == source) return S_OK;
  if (!isKnownType(source->vt)) return DISP_E_BADVARTYPE;
  // The bitwise copy is already complete for numbers, null pointers and by-reference variants; the
  // branches below replace or AddRef what must not be shared.
  VARIANT copy = *source;
  if ((source->vt & VT_BYREF) == 0) {
    if (source->vt & VT_ARRAY) {
      if (source->parray) {
        const HRESULT hr = SafeArrayCopy(source->parray, &copy.parray);
        if (FAILED(hr)) return hr;
      }
    } else if (source->vt == VT_BSTR && source->bstrVal) {
      copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
      if (!copy.bstrVal) return E_OUTOFMEMORY;
    } else if ((source->vt == VT_UNKNOWN || source->vt == VT_DISPATCH) && source->punkVal) {
      source->punkVal->AddRef();
    }
  }
  // dest is cleared only once the duplicate exists, so a failed copy leaves it unchanged. It must
  // hold an initialised VARIANT, because its old contents are released here.
  const HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(&copy);
    return hr;
  }
  *dest = copy;
  return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* source) {
  if (!dest || !source) return E_INVALIDARG;
  if ((source->vt & VT_BYREF) == 0) return VariantCopy(dest, source);
  if (!isKnownType(source->vt) || !source->byref) return DISP_E_BADVARTYPE;
  const VARTYPE vt = source->vt & ~VT_BYREF;
  // The target is a whole VARIANT and may itself be by reference, so the call repeats on it.
  if (vt == VT_VARIANT) return VariantCopyInd(dest, source->pvarVal);
  VARIANT direct;
  VariantInit(&direct);
  direct.vt = vt;
  std::size_t size;
  if (vt & VT_ARRAY) {
    size = sizeof(SAFEARRAY*);
  } else {
    switch (vt) {
      case VT_I1: case VT_UI1: size = 1; break;
      case VT_I2: case VT_UI2: case VT_BOOL: size = 2; break;
      case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: case VT_R4: size = 4; break;
      case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: size = 8; break;
      case VT_BSTR: size = sizeof(BSTR); break;
      case VT_UNKNOWN: case VT_DISPATCH: size = sizeof(IUnknown*); break;
      default: return DISP_E_BADVARTYPE;
    }
  }
  // The union's members share one address, so the value lands in the right one; bytes beyond size
  // stay zero from VariantInit.
  std::memcpy(&direct.ullVal, source->byref, size);
  // `direct` borrows the target's contents; VariantCopy duplicates them.
  if (dest == source) {
    VARIANT result;
    VariantInit(&result);
    const HRESULT hr = VariantCopy(&result, &direct);
    if (FAILED(hr)) return hr;
    *dest = result;
    // dest was by reference and owned nothing, so overwriting it without VariantClear loses
    // nothing.
    return S_OK;
  }
  return VariantCopy(dest, &direct);
}

}  // extern "C"
