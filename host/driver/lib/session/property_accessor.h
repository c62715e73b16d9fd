#pragma once
// Records that bind a property of an object to that object's operations.
// An interface declares them as data members and leaves them empty; the
// implementation's constructor binds each one to the object itself. The
// member pointers name operations of the interface, so a call through them
// reaches the implementation's override.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>

// Out is how the getter hands its value out: through a pointer (the usual
// form) or into the caller's reference (the text getters that fill a
// std::string&).
template <class Owner, class Value, class Out = Value*>
struct PropertyAccessor {
  using Getter = int32_t (Owner::*)(Out);
  using Setter = int32_t (Owner::*)(Value);

  Owner* owner = nullptr;
  Getter getter = nullptr;
  Setter setter = nullptr;  // null for a read-only property

  void bind(Owner* boundOwner, Getter boundGetter, Setter boundSetter = nullptr) {
    owner = boundOwner;
    getter = boundGetter;
    setter = boundSetter;
  }

  bool readOnly() const { return setter == nullptr; }

  // Calls the getter on the owner and gives its value.
  Value get() const {
    if (owner == nullptr || getter == nullptr) throw std::logic_error("property accessor is not bound");
    Value value{};
    if constexpr (std::is_pointer_v<Out>)
      (owner->*getter)(&value);
    else
      (owner->*getter)(value);
    return value;
  }

  void set(Value value) const {
    if (owner == nullptr || setter == nullptr) throw std::logic_error("property accessor has no setter");
    (owner->*setter)(value);
  }
};

// A read-only text whose getter fills the caller's string.
template <class Owner>
using TextAccessor = PropertyAccessor<Owner, std::string, std::string&>;

// A keyed read: an owner and a getter that takes a key and gives a result.
template <class Owner, class Key, class Result>
struct IndexedPropertyAccessor {
  using Getter = Result (Owner::*)(Key);

  Owner* owner = nullptr;
  Getter getter = nullptr;

  void bind(Owner* boundOwner, Getter boundGetter) {
    owner = boundOwner;
    getter = boundGetter;
  }

  Result get(Key key) const {
    if (owner == nullptr || getter == nullptr) throw std::logic_error("indexed accessor is not bound");
    return (owner->*getter)(key);
  }
};
