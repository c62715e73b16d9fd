#pragma once
// zelm::Object: the typed value tree that carries every value exchanged with
// an instrument (undefined, 64-bit integer, boolean, real, byte string, array
// or object with byte-string keys in sorted order).
//
// A value owns its whole subtree. Copies and assignments are deep. Copying,
// destroying, comparing and printing never recurse, so trees of any depth are
// safe to handle. Strings, containers and their nodes live in per-thread
// tree storage (zelm/zelm_allocator.h).
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "zelm/zelm_allocator.h"

namespace zelm {

// Container access on the wrong type, with a missing index or a missing key.
class BadAccess : public std::exception {
public:
  // "cannot use '<have>' type as a '<wanted>'"
  BadAccess(std::int32_t have, std::int32_t wanted);
  // "no element '<index>' in array of length <length>"
  BadAccess(unsigned index, unsigned length);
  // "no member '<key>' in object"
  explicit BadAccess(const std::string& key);
  BadAccess(const BadAccess&) = default;
  BadAccess& operator=(const BadAccess&) = default;
  ~BadAccess() override = default;

  const char* what() const noexcept override { return message.c_str(); }

  std::string message;
};

// Scalar access on the wrong type. Same text as the two-tag BadAccess.
class BadConversion : public BadAccess {
public:
  BadConversion(std::int32_t have, std::int32_t wanted) : BadAccess(have, wanted) {}
  BadConversion(const BadConversion&) = default;
  BadConversion& operator=(const BadConversion&) = default;
  ~BadConversion() override = default;
};

// The order of object keys: unsigned bytes, a shorter key before a longer
// key with the same beginning. Transparent, so keys can be looked up without
// building a std::string.
struct KeyOrder {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    std::size_t common = a.size() < b.size() ? a.size() : b.size();
    // Keys mostly differ in their first bytes.
    std::size_t i = 0;
    for (; i < common && i < 8; ++i) {
      if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    if (i < common) {
      int order = std::char_traits<char>::compare(a.data() + i, b.data() + i, common - i);
      if (order != 0) return order < 0;
    }
    return a.size() < b.size();
  }
};

class Object final {
public:
  // Type tags as they are tested by callers through type().
  enum Type : std::int32_t {
    UNDEFINED = 0,
    INTEGER = 1,
    BOOLEAN = 2,
    REAL = 3,
    STRING = 4,
    ARRAY = 5,
    OBJECT = 6,
  };

  // Elements are appended and removed at the end; references to elements
  // stay valid while the array grows. An empty array may hold no container
  // at all: it is made with the first element.
  using Array = std::deque<Object, TreeAllocator<Object>>;
  using Members = std::map<std::string, Object, KeyOrder, TreeAllocator<std::pair<const std::string, Object>>>;

  Object() noexcept : type_(UNDEFINED), payload_{.integer = 0} {}
  Object(std::int64_t value) noexcept : type_(INTEGER), payload_{.integer = value} {}
  // Any other integral type is an integer too (without this, an int literal
  // would be ambiguous between the integer, boolean and real forms).
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, std::int64_t>)
  Object(T value) noexcept : Object(static_cast<std::int64_t>(value)) {}
  Object(bool value) noexcept : type_(BOOLEAN), payload_{.integer = 0} { payload_.boolean = value; }
  Object(double value) noexcept : type_(REAL), payload_{.real = value} {}
  Object(const std::string& text);
  Object(std::string&& text);
  // Without this a string literal would convert to a boolean.
  Object(const char* text);

  Object(const Object& other);
  Object(Object&& other) noexcept : type_(other.type_), payload_(other.payload_) {
    other.type_ = UNDEFINED;
    other.payload_.integer = 0;
  }
  Object& operator=(const Object& other);
  // The source becomes undefined. The source may be a descendant of the
  // target; the target must not be a descendant of the source.
  Object& operator=(Object&& other) noexcept;
  virtual ~Object() {
    if (ownsStorage(type_)) release(type_, payload_);
  }

  std::int32_t type() const noexcept { return type_; }
  static std::string typeName(std::int32_t type);

  // The low-level tag switch. A string, array or object payload of the old
  // tag is released. Switching to a container or string tag installs an empty
  // one, and switching to a scalar tag zeroes the payload, so the value is
  // always in a usable state. A tag outside 0 to 6 is stored as given (it
  // reads as "undefined" and makes the encoder fail). Returns whether the tag
  // changed.
  bool setType(std::int32_t type);

  // Scalar accessors: BadConversion on another type, no conversions.
  std::int32_t asInt() const {  // the low 32 bits
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(asInteger()));
  }
  std::int64_t asInteger() const {
    if (type_ != INTEGER) throwConversion(type_, INTEGER);
    return payload_.integer;
  }
  bool asBoolean() const {
    if (type_ != BOOLEAN) throwConversion(type_, BOOLEAN);
    return payload_.boolean;
  }
  double asReal() const {
    if (type_ != REAL) throwConversion(type_, REAL);
    return payload_.real;
  }
  std::string asString() const;
  const std::string& stringValue() const {
    if (type_ != STRING) throwConversion(type_, STRING);
    return *payload_.string;
  }

  // Container accessors.
  unsigned size() const;
  unsigned resize(unsigned n);
  Object& element(unsigned i);
  const Object& at(unsigned i) const;
  Object& member(const std::string& key);
  const Object& get(const char* key) const;
  Members::iterator insert(const std::string& key, const Object& value);

  // Read access to the containers themselves, for walking them in order.
  // BadAccess (have, ARRAY or OBJECT) on another type.
  const Array& elements() const {
    if (type_ != ARRAY) throwAccess(type_, ARRAY);
    return payload_.array != nullptr ? *payload_.array : emptyArray();
  }
  const Members& members() const {
    if (type_ != OBJECT) throwAccess(type_, OBJECT);
    return *payload_.object;
  }

  bool operator==(const Object& other) const;

private:
  union Payload {
    std::int64_t integer;
    bool boolean;
    double real;
    std::string* string;
    Array* array;
    Members* object;
    void* pointer;
  };

  [[noreturn]] static void throwConversion(std::int32_t have, std::int32_t wanted);
  [[noreturn]] static void throwAccess(std::int32_t have, std::int32_t wanted);
  static const Array& emptyArray() noexcept;
  // The container of an array value, made when it has none yet.
  Array& arrayForAppend() {
    if (payload_.array == nullptr) payload_.array = create<Array>();
    return *payload_.array;
  }
  static bool isContainer(std::int32_t type) noexcept { return type == ARRAY || type == OBJECT; }
  static bool ownsStorage(std::int32_t type) noexcept { return type == STRING || isContainer(type); }
  // Strings and containers of payloads live in tree storage.
  template <class T, class... Args>
  static T* create(Args&&... args);
  template <class T>
  static void dispose(T* payload) noexcept;
  // Frees what a payload of the given tag owns; the recursion is bounded
  // (destroyTree takes over below a fixed depth).
  static void release(std::int32_t type, Payload payload) noexcept;
  static void destroyTree(std::int32_t type, void* container) noexcept;
  // Takes over the tag and payload of a temporary, releasing the old ones.
  void adopt(Object& from) noexcept;
  void copyTree(const Object& source);

  // Used by the decoder to build values in place.
  friend class Decoder;
  // Becomes an empty array without a container.
  void makeEmptyArray() noexcept;
  Members& objectForInsert() {
    if (type_ == UNDEFINED) {
      payload_.object = create<Members>();
      type_ = OBJECT;
    }
    return *payload_.object;
  }
  void setString(std::string&& text);
  // roomy as for detail::Text.
  void setText(const char* text, std::size_t length, bool roomy) {
    if (type_ == STRING) {
      payload_.string->assign(text, length);
      return;
    }
    std::string* created = detail::makeString(text, length, roomy);
    std::int32_t oldType = type_;
    Payload oldPayload = payload_;
    type_ = STRING;
    payload_.string = created;
    if (ownsStorage(oldType)) release(oldType, oldPayload);
  }
  void setScalar(std::int32_t type, std::int64_t bits) noexcept {
    if (!ownsStorage(type_)) {
      type_ = type;
      payload_ = scalarPayload(type, bits);
    } else {
      replaceByScalar(type, bits);
    }
  }
  void replaceByScalar(std::int32_t type, std::int64_t bits) noexcept;
  static Payload scalarPayload(std::int32_t type, std::int64_t bits) noexcept {
    Payload payload{.integer = bits};
    if (type == REAL) {
      payload.real = std::bit_cast<double>(bits);
    } else if (type == BOOLEAN) {
      payload.integer = 0;
      payload.boolean = bits != 0;
    }
    return payload;
  }

  std::int32_t type_;
  Payload payload_;
};

std::ostream& operator<<(std::ostream& stream, const Object& value);

template <class T, class... Args>
T* Object::create(Args&&... args) {
  static_assert(sizeof(T) <= detail::largestCachedBlock);
  void* block = detail::allocateBlock(sizeof(T));
  try {
    return ::new (block) T(std::forward<Args>(args)...);
  } catch (...) {
    detail::releaseBlock(block, sizeof(T));
    throw;
  }
}

template <class T>
void Object::dispose(T* payload) noexcept {
  payload->~T();
  detail::releaseBlock(payload, sizeof(T));
}

}  // namespace zelm
