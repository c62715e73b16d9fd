#pragma once
// What the member entry (member_entry.h) knows of a member's values and
// parameters: per value type its traits (the reset value of an [out,
// retval] value, its trace forms, the type the simulation store keeps, and
// the conversions from and to what the instrument layer passes); and the
// parameter forms In, InOut and Out, each tested, reset and traced as the
// member's COM signature says.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "framework/call_context.h"
#include "framework/message_table.h"
#include "framework/method_trace.h"
#include "framework/node.h"
#include "platform/com/com.h"

namespace zrix_ohmlane {

// Per value type: the value the entry resets an [out, retval] value to, the
// trace parameters, the type the simulation store keeps, the type the
// instrument layer passes, and the conversions.
template <typename T, typename = void>
struct ValueTraits;

template <>
struct ValueTraits<VARIANT_BOOL> {
  using Stored = int16_t;
  using Converted = bool;
  static constexpr VARIANT_BOOL kReset = VARIANT_FALSE;
  static TraceParameter* In(std::string_view name, VARIANT_BOOL value) { return TraceParameter::BoolIn(name, value); }
  static TraceParameter* Out(std::string_view name, VARIANT_BOOL* value) { return TraceParameter::BoolOut(name, value); }
  static bool Native(VARIANT_BOOL value) { return value != VARIANT_FALSE; }
  static HRESULT Convert(bool native, VARIANT_BOOL* val, HRESULT result) {
    *val = native ? VARIANT_TRUE : VARIANT_FALSE;
    return result;
  }
};

// Values passed as they are, traced by the given forms.
template <typename T, TraceParameter* (*TraceIn)(std::string_view, T), TraceParameter* (*TraceOut)(std::string_view, T*)>
struct PlainValueTraits {
  using Stored = T;
  static constexpr T kReset{};
  static TraceParameter* In(std::string_view name, T value) { return TraceIn(name, value); }
  static TraceParameter* Out(std::string_view name, T* value) { return TraceOut(name, value); }
  static T Native(T value) { return value; }
  static T* Direct(T* val) { return val; }
};

template <>
struct ValueTraits<LONG> : PlainValueTraits<LONG, &TraceParameter::LongIn, &TraceParameter::LongOut> {};
template <>
struct ValueTraits<double> : PlainValueTraits<double, &TraceParameter::DoubleIn, &TraceParameter::DoubleOut> {};

// The driver's enumerations: traced and kept as 32-bit integers, and
// passed to the instrument layer as what they are.
template <typename E>
struct ValueTraits<E, std::enable_if_t<std::is_enum_v<E>>> {
  static_assert(sizeof(E) == sizeof(int32_t));
  using Stored = int32_t;
  static constexpr E kReset = static_cast<E>(0);
  static TraceParameter* In(std::string_view name, E value) { return TraceParameter::LongIn(name, value); }
  static TraceParameter* Out(std::string_view name, E* value) {
    return TraceParameter::LongOut(name, reinterpret_cast<LONG*>(value));
  }
  static int32_t Native(E value) { return static_cast<int32_t>(value); }
  static int32_t* Direct(E* val) { return reinterpret_cast<int32_t*>(val); }
};

template <>
struct ValueTraits<BSTR> {
  using Converted = std::string;
  static constexpr BSTR kReset = nullptr;
  static TraceParameter* In(std::string_view name, BSTR value) { return TraceParameter::StringIn(name, value); }
  static TraceParameter* Out(std::string_view name, BSTR* value) { return TraceParameter::StringOut(name, value); }
  // A body that wrote the value itself keeps it.
  static HRESULT Convert(const std::string& native, BSTR* val, HRESULT result) {
    if (*val != nullptr) {
      return result;
    }
    BSTR copy = zrix::bstrFromUtf8(native);
    if (copy == nullptr) {
      return E_OUTOFMEMORY;
    }
    *val = copy;
    return result;
  }
  // An [in, out] text replaced by a new one; the one passed in is freed.
  static HRESULT Replace(BSTR* val, const std::string& text) {
    BSTR copy = zrix::bstrFromUtf8(text);
    if (copy == nullptr) {
      return E_OUTOFMEMORY;
    }
    SysFreeString(*val);
    *val = copy;
    return S_OK;
  }
};

// Interface pointers: another interface of an object, with a reference.
template <typename I>
struct ValueTraits<I*, std::enable_if_t<std::is_base_of_v<IUnknown, I>>> {
  static constexpr I* kReset = nullptr;
  static TraceParameter* Out(std::string_view name, I** value) {
    return TraceParameter::UnknownOut(name, reinterpret_cast<IUnknown**>(value));
  }
  static I** Direct(I** val) { return val; }
};

// An array the member fills in ([in, out]).
template <>
struct ValueTraits<SAFEARRAY*> {
  static TraceParameter* Out(std::string_view name, SAFEARRAY** value) { return TraceParameter::ArrayOut(name, value); }
};

// The parameters of a member, in the order of its COM signature.
template <typename T>
struct In {  // [in]: traced In, not tested
  // Constructors here and below, not aggregate initialisation from
  // parentheses, which clang 14 does not take.
  constexpr In(std::string_view parameter, T passed) : name(parameter), value(passed) {}

  std::string_view name;
  T value;
  HRESULT Test(CNode&, const CallContext&) const { return S_OK; }
  void Reset() const {}
  TraceParameter* Trace() const { return ValueTraits<T>::In(name, value); }
};

template <typename T>
struct InOut {  // [in, out]: tested, kept as passed, traced Out
  constexpr InOut(std::string_view parameter, T* passed) : name(parameter), value(passed) {}

  std::string_view name;
  T* value;
  HRESULT Test(CNode& node, const CallContext& context) const {
    return value != nullptr ? S_OK : node.Error(kMessageNullPointer, {context.MethodName, name});
  }
  void Reset() const {}
  TraceParameter* Trace() const { return ValueTraits<T>::Out(name, value); }
};

template <typename T>
struct Out : InOut<T> {  // [out, retval]: tested, reset, traced Out
  using InOut<T>::InOut;
  void Reset() const { *this->value = ValueTraits<T>::kReset; }
};

template <typename T>
In(const char*, T) -> In<T>;
template <typename T>
InOut(const char*, T*) -> InOut<T>;

}  // namespace zrix_ohmlane
