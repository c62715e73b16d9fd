/*
 * Creates, indexes, copies and destroys arrays whose elements may own strings, interface
 * references or variants. SafeArrayCreate fixes the element type, size and ownership flags in the
 * descriptor, and the later calls rely on them. Element access goes through offsetOf for the
 * bounds check and copyElement for the ownership rules, while releaseElements undoes that
 * ownership on destruction. A lock count in the descriptor holds off destruction while a caller
 * uses the raw data.
 */
#include "platform/com/safearray.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/com/bstr.h"

namespace {

// Zero marks a type that arrays cannot hold, and SafeArrayCreate refuses it. A new type that owns
// something also needs its case in featuresOf, releaseElements and copyElement.
std::uint32_t elementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: return 8;
    case VT_BSTR: return sizeof(BSTR);
    case VT_UNKNOWN: case VT_DISPATCH: return sizeof(IUnknown*);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
  }
}

// releaseElements goes by these flags while copyElement goes by the type, so the two must agree on
// which elements own something.
std::uint16_t featuresOf(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR: return FADF_BSTR | FADF_HAVEVARTYPE;
    case VT_UNKNOWN: return FADF_UNKNOWN | FADF_HAVEVARTYPE;
    case VT_DISPATCH: return FADF_DISPATCH | FADF_HAVEVARTYPE;
    case VT_VARIANT: return FADF_VARIANT | FADF_HAVEVARTYPE;
    default: return FADF_HAVEVARTYPE;
  }
}

// Number of elements, or false when it overflows what we can allocate.
bool countOf(const SAFEARRAY* a, std::size_t& count) {
  std::size_t n = 1;
  for (std::uint16_t d = 0; d < a->cDims; ++d) {
    const std::size_t c = a->rgsabound[d].cElements;
    // Divides before multiplying, so the product itself can never wrap. A zero bound skips the
    // test and makes the whole count zero.
    if (c != 0 && n > std::numeric_limits<std::size_t>::max() / c) return false;
    n *= c;
  }
  // Holds the size in bytes to half the range of size_t, so that byte offsets also fit a signed
  // type. An array of 3 x 4 four-byte elements gives n = 12 and 48 bytes.
  if (a->cbElements != 0 && n > (std::numeric_limits<std::size_t>::max() >> 1) / a->cbElements) return false;
  count = n;
  return true;
}

// Answers zero if the count overflows; SafeArrayCreate has already turned such bounds away.
std::size_t countOf(const SAFEARRAY* a) {
  std::size_t n = 0;
  countOf(a, n);
  return n;
}

// Gives up what the elements own but neither clears the slots nor frees the block, so the caller
// must discard the data right afterwards.
void releaseElements(SAFEARRAY* a) {
  if (!a->pvData) return;
  const std::size_t n = countOf(a);
  if (a->fFeatures & FADF_BSTR) {
    auto* items = static_cast<BSTR*>(a->pvData);
    for (std::size_t i = 0; i < n; ++i) SysFreeString(items[i]);
  } else if (a->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    auto* items = static_cast<IUnknown**>(a->pvData);
    for (std::size_t i = 0; i < n; ++i) {
      if (items[i]) items[i]->Release();
    }
  } else if (a->fFeatures & FADF_VARIANT) {
    auto* items = static_cast<VARIANT*>(a->pvData);
    for (std::size_t i = 0; i < n; ++i) VariantClear(&items[i]);
  }
}

// Offset of the element at indices (first dimension first), or false when
// an index is outside its bounds.
bool offsetOf(const SAFEARRAY* a, const LONG* indices, std::size_t& offset) {
  std::size_t flat = 0;
  // The last dimension varies slowest in memory: element (i0, i1) of an
  // array of c0 x c1 is at i0 + c0 * i1.
  for (int d = a->cDims - 1; d >= 0; --d) {
    const SAFEARRAYBOUND& b = a->rgsabound[d];
    // Computed in 64 bits, since an index minus a negative lower bound may not fit a LONG. With
    // lower bound 2, index 5 becomes 3.
    const std::int64_t i = std::int64_t{indices[d]} - b.lLbound;
    if (i < 0 || i >= std::int64_t{b.cElements}) return false;
    // For bounds 3 x 4 from zero and indices (2, 1), the last dimension gives flat = 1 and the
    // first then gives 1 * 3 + 2 = 5, which is byte 20 for four-byte elements.
    flat = flat * b.cElements + static_cast<std::size_t>(i);
  }
  offset = flat * a->cbElements;
  return true;
}

// Copies one element so that the target owns its own string, reference or variant. clearOld tells
// whether the target holds a valid old value to release; pass false for raw memory, whose contents
// must not be read.
HRESULT copyElement(VARTYPE vt, void* to, const void* from, bool clearOld) {
  switch (vt) {
    case VT_BSTR: {
      BSTR source = *static_cast<const BSTR*>(from);
      // Copied by length, so embedded null characters survive. The old string is freed only after
      // the copy succeeds, which keeps the target intact when memory runs out.
      BSTR copy = source ? SysAllocStringLen(source, SysStringLen(source)) : nullptr;
      if (source && !copy) return E_OUTOFMEMORY;
      if (clearOld) SysFreeString(*static_cast<BSTR*>(to));
      *static_cast<BSTR*>(to) = copy;
      return S_OK;
    }
    case VT_UNKNOWN: case VT_DISPATCH: {
      IUnknown* p = *static_cast<IUnknown* const*>(from);
      // The new reference is taken before the old one is released, so storing the pointer a slot
      // already holds cannot destroy the object.
      if (p) p->AddRef();
      IUnknown*& slot = *static_cast<IUnknown**>(to);
      if (clearOld && slot) slot->Release();
      slot = p;
      return S_OK;
    }
    case VT_VARIANT: {
      auto* target = static_cast<VARIANT*>(to);
      // VariantCopy clears its target first, so raw memory must be made an empty variant
      // beforehand.
      if (!clearOld) VariantInit(target);
      return VariantCopy(target, static_cast<const VARIANT*>(from));
    }
    default:
      std::memcpy(to, from, elementSize(vt));
      return S_OK;
  }
}

}  // namespace

extern "C" {

SAFEARRAY* SafeArrayCreate(VARTYPE vt, std::uint32_t dims, const SAFEARRAYBOUND* bounds) {
  const std::uint32_t size = elementSize(vt);
  // cDims has 16 bits, which sets the limit on dims.
  if (size == 0 || dims == 0 || dims > 0xFFFF || !bounds) return nullptr;
  // The bounds sit at the end of the descriptor, one for each dimension, so its size depends on
  // dims.
  const std::size_t bytes = offsetof(SAFEARRAY, rgsabound) + sizeof(SAFEARRAYBOUND) * dims;
  auto* a = static_cast<SAFEARRAY*>(std::calloc(1, bytes));
  if (!a) return nullptr;
  a->cDims = static_cast<std::uint16_t>(dims);
  a->fFeatures = featuresOf(vt);
  a->cbElements = size;
  a->vt = vt;
  for (std::uint32_t d = 0; d < dims; ++d) a->rgsabound[d] = bounds[d];
  std::size_t count;
  if (!countOf(a, count)) {
    std::free(a);
    return nullptr;
  }
  // An array with a zero bound is valid and has no data block. Otherwise the zeroed block makes
  // every element a null pointer, an empty variant or a zero, which can be released or overwritten
  // at once.
  if (count > 0) {
    a->pvData = std::calloc(count, size);
    if (!a->pvData) {
      std::free(a);
      return nullptr;
    }
  }
  return a;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, std::uint32_t count) {
  const SAFEARRAYBOUND bound{count, lowerBound};
  return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* a) {
  if (!a) return S_OK;
  // A locked array is left wholly untouched, so the caller still owns it and must unlock it before
  // trying again.
  if (a->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  releaseElements(a);
  std::free(a->pvData);
  std::free(a);
  return S_OK;
}

// Locks nest and only count: they keep no other caller out, but each needs its own SafeArrayUnlock
// before the array can be destroyed.
HRESULT SafeArrayLock(SAFEARRAY* a) {
  if (!a) return E_INVALIDARG;
  if (a->cLocks == std::numeric_limits<std::uint32_t>::max()) return E_UNEXPECTED;
  ++a->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* a) {
  if (!a) return E_INVALIDARG;
  if (a->cLocks == 0) return E_UNEXPECTED;
  --a->cLocks;
  return S_OK;
}

// On success the lock stays held until SafeArrayUnaccessData. The pointer answered is null for an
// array without elements.
HRESULT SafeArrayAccessData(SAFEARRAY* a, void** data) {
  if (!a || !data) return E_INVALIDARG;
  const HRESULT hr = SafeArrayLock(a);
  if (FAILED(hr)) return hr;
  *data = a->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* a) { return SafeArrayUnlock(a); }

std::uint32_t SafeArrayGetDim(SAFEARRAY* a) { return a ? a->cDims : 0; }

std::uint32_t SafeArrayGetElemsize(SAFEARRAY* a) { return a ? a->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* a, VARTYPE* vt) {
  if (!a || !vt) return E_INVALIDARG;
  *vt = a->vt;
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* a, std::uint32_t dim, LONG* bound) {
  if (!a || !bound) return E_INVALIDARG;
  // Dimensions are numbered from 1 here, so dimension 1 is rgsabound[0].
  if (dim < 1 || dim > a->cDims) return DISP_E_BADINDEX;
  *bound = a->rgsabound[dim - 1].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* a, std::uint32_t dim, LONG* bound) {
  if (!a || !bound) return E_INVALIDARG;
  if (dim < 1 || dim > a->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& b = a->rgsabound[dim - 1];
  *bound = static_cast<LONG>(std::int64_t{b.lLbound} + std::int64_t{b.cElements} - 1);
  return S_OK;
}

// Answers a pointer into the array's own block, without a lock or a new reference. An empty array
// fails the bounds check for any index, so its null data pointer is never offset.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* a, const LONG* indices, void** out) {
  if (!a || !indices || !out) return E_INVALIDARG;
  std::size_t offset;
  if (!offsetOf(a, indices, offset)) return DISP_E_BADINDEX;
  *out = static_cast<char*>(a->pvData) + offset;
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* a, const LONG* indices, void* out) {
  void* element;
  if (!out) return E_INVALIDARG;
  HRESULT hr = SafeArrayPtrOfIndex(a, indices, &element);
  if (FAILED(hr)) return hr;
  // The caller's memory counts as uninitialised: an old value in it is not released, and the
  // caller must release the copy it receives.
  return copyElement(a->vt, out, element, false);
}

HRESULT SafeArrayPutElement(SAFEARRAY* a, const LONG* indices, const void* value) {
  void* element;
  HRESULT hr = SafeArrayPtrOfIndex(a, indices, &element);
  if (FAILED(hr)) return hr;
  // A BSTR or interface element is passed as the pointer itself (null
  // allowed); every other type as a pointer to the value.
  if (a->vt == VT_BSTR || a->vt == VT_UNKNOWN || a->vt == VT_DISPATCH) return copyElement(a->vt, element, &value, true);
  if (!value) return E_INVALIDARG;
  return copyElement(a->vt, element, value, true);
}

HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** out) {
  if (!source || !out) return E_INVALIDARG;
  *out = SafeArrayCreate(source->vt, source->cDims, source->rgsabound);
  if (!*out) return E_OUTOFMEMORY;
  const std::size_t n = countOf(source);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t offset = i * source->cbElements;
    const HRESULT hr = copyElement(source->vt, static_cast<char*>((*out)->pvData) + offset,
                                   static_cast<const char*>(source->pvData) + offset, true);
    if (FAILED(hr)) {
      // Elements not yet reached are still zero, so destroying the partial copy releases only what
      // was copied.
      SafeArrayDestroy(*out);
      *out = nullptr;
      return hr;
    }
  }
  return S_OK;
}

}  // extern "C"
