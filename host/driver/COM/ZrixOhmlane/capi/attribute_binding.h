#pragma once
// An attribute's binding: what the attribute functions of its value type
// call once the table's checks have passed, made at compile time from the
// COM property behind it (the interface and the getter and setter member
// pointers) or, for a channel attribute, from the channel's members. The
// bindings of all attributes, one per row of the table, are checked against
// the rows when they compile (BindingsMatchRows).
#include <cstddef>
#include <type_traits>
#include <variant>

#include "capi/attribute_access.h"
#include "capi/attribute_table.h"

namespace capi {

// The arguments of an attribute function that its binding is given besides
// the value, with the attribute's row.
struct AttributeCall {
  ViSession vi;
  ViConstString selector;
  const AttributeInfo& row;
};

// A numeric or Boolean attribute's functions; no setter for a read-only one.
template <typename T>
struct Accessors {
  using Value = T;
  ViStatus (*get)(const AttributeCall& call, T* value) = nullptr;
  ViStatus (*set)(const AttributeCall& call, T value) = nullptr;
  // Whether `set` is given, as a flag: GCC's UndefinedBehaviorSanitizer
  // keeps a function pointer from being compared with null in a constant
  // expression.
  bool writable = false;
};

// A text attribute's getter (no text attribute is writable).
struct TextAccessor {
  using Value = ViConstString;
  ViStatus (*get)(const AttributeCall& call, ViInt32 bufferSize, ViChar* buffer) = nullptr;
};

// The IVI value type code of a C value type.
template <typename T>
constexpr int kTypeCode = 0;
template <>
constexpr int kTypeCode<ViInt32> = IVI_VAL_TYPE_VIINT32;
template <>
constexpr int kTypeCode<ViReal64> = IVI_VAL_TYPE_VIREAL64;
template <>
constexpr int kTypeCode<ViBoolean> = IVI_VAL_TYPE_VIBOOLEAN;
template <>
constexpr int kTypeCode<ViSession> = IVI_VAL_TYPE_VISESSION;
template <>
constexpr int kTypeCode<ViConstString> = IVI_VAL_TYPE_VISTRING;

using AttributeAccess = std::variant<Accessors<ViInt32>, Accessors<ViReal64>, Accessors<ViBoolean>, TextAccessor>;

// Where the value comes from.
enum class AttributeSource { kDriver, kChannels, kConstant };

struct AttributeBinding {
  ViInt32 id;
  AttributeSource source;
  AttributeAccess access;
};

// What a numeric or Boolean getter does with a null value pointer: refuses
// it before anything else, or (the query-status getter) runs its member
// first and then answers the generic error.
enum class NullValue { kRefused, kAfterCall };

namespace binding {

// The property type of a getter or setter member pointer.
template <typename MemberPointer>
struct Member;
template <typename I, typename R>
struct Member<HRESULT (I::*)(R*)> {
  using Raw = R;
};
template <typename I, typename R>
struct Member<HRESULT (I::*)(R)> {
  using Raw = R;
};

// The C value of a COM property: ViBoolean for VARIANT_BOOL, ViReal64 for
// double, ViInt32 for LONG and the enumerations.
template <typename Raw>
  requires std::is_same_v<Raw, VARIANT_BOOL> || std::is_same_v<Raw, double> || std::is_same_v<Raw, LONG> ||
           std::is_enum_v<Raw>
using CValue = std::conditional_t<std::is_same_v<Raw, VARIANT_BOOL>, ViBoolean,
                                  std::conditional_t<std::is_same_v<Raw, double>, ViReal64, ViInt32>>;
template <auto member>
using ValueOf = CValue<typename Member<decltype(member)>::Raw>;

template <auto member>
constexpr bool kIsText = std::is_same_v<typename Member<decltype(member)>::Raw, BSTR>;

// Attributes that need no session are also answered for handle 0, by a
// driver object made for the call.
inline bool temporaryFor(const AttributeCall& call) { return call.row.session == ZRIXOHMLANE_SESSION_OPTIONAL; }

template <const IID& riid, auto getter, NullValue null>
ViStatus getValue(const AttributeCall& call, ValueOf<getter>* value) {
  return ReadValue(call.vi, riid, getter, value, temporaryFor(call), null == NullValue::kAfterCall);
}

template <const IID& riid, auto setter>
ViStatus setValue(const AttributeCall& call, ValueOf<setter> value) {
  return WriteValue(call.vi, riid, setter, value);
}

template <const IID& riid, auto getter>
ViStatus getText(const AttributeCall& call, ViInt32 bufferSize, ViChar* buffer) {
  return ReadText(call.vi, riid, getter, bufferSize, buffer, temporaryFor(call));
}

template <auto getter>
ViStatus getChannel(const AttributeCall& call, ValueOf<getter>* value) {
  return ReadChannel(call.vi, call.selector, getter, value);
}

template <auto setter>
ViStatus setChannels(const AttributeCall& call, ValueOf<setter> value) {
  return WriteChannels(call.vi, call.selector, setter, value);
}

template <auto getter, auto setter>
constexpr void checkPair() {
  if constexpr (!std::is_same_v<decltype(setter), std::nullptr_t>) {
    static_assert(std::is_same_v<ValueOf<getter>, ValueOf<setter>>, "getter and setter of different types");
  }
}

}  // namespace binding

// A property of the driver object's interface `riid`: a text for a BSTR
// getter, else a number or a Boolean, writable when `setter` is given.
template <const IID& riid, auto getter, auto setter = nullptr, NullValue null = NullValue::kRefused>
constexpr AttributeBinding Property(ViInt32 id) {
  binding::checkPair<getter, setter>();
  if constexpr (binding::kIsText<getter>) {
    static_assert(std::is_same_v<decltype(setter), std::nullptr_t>, "a text attribute is read-only");
    return {id, AttributeSource::kDriver, TextAccessor{&binding::getText<riid, getter>}};
  } else {
    Accessors<binding::ValueOf<getter>> access{&binding::getValue<riid, getter, null>};
    if constexpr (!std::is_same_v<decltype(setter), std::nullptr_t>) {
      access.set = &binding::setValue<riid, setter>;
      access.writable = true;
    }
    return {id, AttributeSource::kDriver, access};
  }
}

// A property of the channels the selector names: read on the first, set on
// each in order up to the first nonzero status.
template <auto getter, auto setter = nullptr>
constexpr AttributeBinding ChannelProperty(ViInt32 id) {
  binding::checkPair<getter, setter>();
  Accessors<binding::ValueOf<getter>> access{&binding::getChannel<getter>};
  if constexpr (!std::is_same_v<decltype(setter), std::nullptr_t>) {
    access.set = &binding::setChannels<setter>;
    access.writable = true;
  }
  return {id, AttributeSource::kChannels, access};
}

// A text of the driver's own, answered without a session.
template <ViStatus (*get)(const AttributeCall&, ViInt32, ViChar*)>
constexpr AttributeBinding Constant(ViInt32 id) {
  return {id, AttributeSource::kConstant, TextAccessor{get}};
}

// The value type code of a binding's functions.
constexpr int TypeCode(const AttributeAccess& access) {
  return std::visit([](const auto& functions) { return kTypeCode<typename std::decay_t<decltype(functions)>::Value>; },
                    access);
}

constexpr bool Writable(const AttributeAccess& access) {
  return std::visit(
      [](const auto& functions) {
        if constexpr (requires { functions.writable; }) {
          return functions.writable;
        } else {
          return false;
        }
      },
      access);
}

// The first binding that is not its row's (the same id at the same place,
// the row's value type, a setter exactly when the row is writable, the
// channels exactly for a channel attribute, a constant exactly for the one
// that needs no session at all), or the number of rows when none.
template <std::size_t n>
constexpr std::size_t FirstMismatch(const AttributeBinding (&bindings)[n]) {
  if (n != std::size(kAttributeRows)) {
    return 0;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const AttributeInfo& row = kAttributeRows[i];
    const AttributeBinding& b = bindings[i];
    if (b.id != row.id || TypeCode(b.access) != row.type ||
        Writable(b.access) != (row.access == ZRIXOHMLANE_ACCESS_READ_WRITE) ||
        (b.source == AttributeSource::kChannels) != row.perChannel ||
        (b.source == AttributeSource::kConstant) != (row.session == ZRIXOHMLANE_SESSION_NONE)) {
      return i;
    }
  }
  return n;
}

}  // namespace capi
