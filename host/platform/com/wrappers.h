/*
 * Ties COM references, strings and variants to C++ scopes on top of the raw platform calls.
 * Copying takes a new reference or duplicates the content, while move construction and detach
 * transfer it and leave the source empty. A put call frees the current content before exposing the
 * storage to an out-parameter, so each call gives up the previous value. ComPtr and Bstr keep a
 * pointer as a member, whereas Variant is itself the VARIANT and can be passed wherever one is
 * expected.
 */
#pragma once
// Owning wrappers: ComPtr<I> holds one reference, Bstr one BSTR, Variant one
// VARIANT. Each releases what it holds when it dies; Detach hands it out.
#include <string>
#include <string_view>
#include <utility>

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/com/utf.h"
#include "platform/com/variant.h"

namespace zrix {

template <typename I>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes its own reference.
  explicit ComPtr(I* p) : p_(p) { if (p_) p_->AddRef(); }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ~ComPtr() { reset(); }
  // The parameter is already a copy or a moved value; after the swap it carries the old pointer
  // and releases it on return. Self-assignment is harmless.
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }

  // Adopts a reference the caller already owns.
  static ComPtr attach(I* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  I* detach() { return std::exchange(p_, nullptr); }
  void reset() {
    // The member is emptied before Release, so code that runs during the release and comes back
    // here finds no pointer to release twice.
    if (I* p = std::exchange(p_, nullptr)) p->Release();
  }

  I* get() const { return p_; }
  I* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-parameters: releases what is held, then answers the slot.
  I** put() {
    reset();
    return &p_;
  }
  void** putVoid() { return reinterpret_cast<void**>(put()); }

  // QueryInterface for J; an empty pointer when this is empty or J is not
  // answered.
  template <typename J>
  ComPtr<J> as() const {
    ComPtr<J> out;
    // The result code is dropped; COM requires QueryInterface to null the slot on failure, which
    // leaves out empty.
    if (p_) p_->QueryInterface(iidOf<J>, out.putVoid());
    return out;
  }
  template <typename J>
  HRESULT queryInterface(ComPtr<J>& out) const {
    // When this is empty, out keeps what it held; otherwise putVoid releases it before the query.
    if (!p_) return E_POINTER;
    return p_->QueryInterface(iidOf<J>, out.putVoid());
  }

  friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }
  friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.p_ == nullptr; }

 private:
  I* p_ = nullptr;
};

class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(LPCOLESTR text) : b_(SysAllocString(text)) {}
  explicit Bstr(std::u16string_view text)
      : b_(SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size()))) {}
  // From UTF-8.
  explicit Bstr(std::string_view text) : b_(bstrFromUtf8(text)) {}
  explicit Bstr(const char* text) : Bstr(std::string_view(text)) {}
  Bstr(const Bstr& other) : b_(copy(other.b_)) {}
  Bstr(Bstr&& other) noexcept : b_(std::exchange(other.b_, nullptr)) {}
  ~Bstr() { SysFreeString(b_); }
  Bstr& operator=(Bstr other) noexcept {
    std::swap(b_, other.b_);
    return *this;
  }

  static Bstr attach(BSTR b) {
    Bstr s;
    s.b_ = b;
    return s;
  }
  BSTR detach() { return std::exchange(b_, nullptr); }
  // A new BSTR with the same text, for an out-parameter.
  BSTR copy() const { return copy(b_); }
  BSTR* put() {
    SysFreeString(std::exchange(b_, nullptr));
    return &b_;
  }

  BSTR get() const { return b_; }
  std::uint32_t length() const { return SysStringLen(b_); }
  bool empty() const { return length() == 0; }
  // A null BSTR gives an empty view, so a null and an empty Bstr compare equal.
  std::u16string_view view() const { return {b_ ? b_ : u"", length()}; }
  std::string utf8() const { return utf8FromBstr(b_); }

  friend bool operator==(const Bstr& a, const Bstr& b) { return a.view() == b.view(); }

 private:
  // Copies by length, which keeps embedded zeros, and keeps null apart from an allocated empty
  // string.
  static BSTR copy(BSTR b) { return b ? SysAllocStringLen(b, SysStringLen(b)) : nullptr; }
  BSTR b_ = nullptr;
};

class Variant : public VARIANT {
 public:
  Variant() { VariantInit(this); }
  Variant(const VARIANT& other) {
    // VariantCopy clears its destination first, so the storage must already be a valid empty
    // variant.
    VariantInit(this);
    VariantCopy(this, &other);
  }
  Variant(const Variant& other) : Variant(static_cast<const VARIANT&>(other)) {}
  // Takes the bits, then resets the source with VariantInit, which frees nothing; VariantClear
  // there would free what was just moved.
  Variant(Variant&& other) noexcept : VARIANT(other) { VariantInit(&other); }
  explicit Variant(std::int32_t value) { vt = VT_I4; lVal = value; }
  explicit Variant(std::uint32_t value) { vt = VT_UI4; ulVal = value; }
  explicit Variant(std::int16_t value) { vt = VT_I2; iVal = value; }
  explicit Variant(double value) { vt = VT_R8; dblVal = value; }
  explicit Variant(bool value) { vt = VT_BOOL; boolVal = value ? VARIANT_TRUE : VARIANT_FALSE; }
  explicit Variant(std::string_view utf8) { vt = VT_BSTR; bstrVal = bstrFromUtf8(utf8); }
  explicit Variant(const char* utf8) : Variant(std::string_view(utf8)) {}
  explicit Variant(std::u16string_view text) {
    vt = VT_BSTR;
    bstrVal = SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size()));
  }
  // Takes its own reference.
  explicit Variant(IDispatch* p) { vt = VT_DISPATCH; pdispVal = p; if (p) p->AddRef(); }
  explicit Variant(IUnknown* p) { vt = VT_UNKNOWN; punkVal = p; if (p) p->AddRef(); }
  ~Variant() { VariantClear(this); }
  Variant& operator=(const Variant& other) {
    if (this != &other) VariantCopy(this, &other);
    return *this;
  }
  Variant& operator=(Variant&& other) noexcept {
    // Without this test a self-move would clear the value before copying it.
    if (this != &other) {
      VariantClear(this);
      static_cast<VARIANT&>(*this) = other;
      VariantInit(&other);
    }
    return *this;
  }

  void clear() { VariantClear(this); }
  // Hands the value out, leaving this empty.
  VARIANT detach() {
    VARIANT v = *this;
    VariantInit(this);
    return v;
  }
  // For out-parameters: clears, then answers the variant.
  VARIANT* put() {
    VariantClear(this);
    return this;
  }
  HRESULT changeType(VARTYPE to, std::uint16_t flags = 0) {
    // Source and destination may be the same because VariantChangeType works on its own copy; if
    // the conversion fails, the present value stays.
    return VariantChangeType(this, this, flags, to);
  }
};

}  // namespace zrix
