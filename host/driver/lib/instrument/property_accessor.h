#pragma once
// Records that bind a property of an object to that object's operations.
// An interface declares them as data members and leaves them empty; the
// implementation's constructor binds each one to the object itself. The
// member pointers name operations of the interface, so a call through them
// reaches the implementation's override.
#include <cstdint>
#include <stdexcept>
#include <string>

// How a getter hands its value out: through a pointer, or, for a text, into
// the caller's string.
template <class Owner, class Value>
struct AccessorCalls {
  using Getter = int32_t (Owner::*)(Value*);
  using Setter = int32_t (Owner::*)(Value);
  static Value read(Owner* owner, Getter getter) {
    Value value{};
    (owner->*getter)(&value);
    return value;
  }
};

template <class Owner>
struct AccessorCalls<Owner, std::string> {
  using Getter = int32_t (Owner::*)(std::string&);
  using Setter = int32_t (Owner::*)(const std::string&);
  static std::string read(Owner* owner, Getter getter) {
    std::string value;
    (owner->*getter)(value);
    return value;
  }
};

template <class Owner, class Value>
struct PropertyAccessor {
  using Getter = typename AccessorCalls<Owner, Value>::Getter;
  using Setter = typename AccessorCalls<Owner, Value>::Setter;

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
    return AccessorCalls<Owner, Value>::read(owner, getter);
  }

  void set(Value value) const {
    if (owner == nullptr || setter == nullptr) throw std::logic_error("property accessor has no setter");
    (owner->*setter)(value);
  }
};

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
