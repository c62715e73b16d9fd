#pragma once
// One entry of a node's attribute cache: a valid flag and the last value.
// Under simulation the cache is the store of the attribute values.
#include <cstdint>

class CCacheEntryBase {
 public:
  virtual ~CCacheEntryBase() = default;
  // Clears the valid flag; answers whether the entry was valid before.
  virtual bool Invalidate() {
    const bool was = valid_;
    valid_ = false;
    return was;
  }
  virtual void SetValid() { valid_ = true; }
  virtual bool IsValid() const { return valid_; }

 private:
  bool valid_ = false;
};

template <typename T>
struct CacheEntryTraits {
  T value{};
};

// The traits of the 16-bit VARIANT_BOOL entries.
template <typename T>
struct SimpleCacheEntryTraits {
  T value{};
};

template <typename T>
class CCacheEntry : public CCacheEntryBase, public CacheEntryTraits<T> {};

template <>
class CCacheEntry<int16_t> : public CCacheEntryBase, public SimpleCacheEntryTraits<int16_t> {
 public:
  // False (out unchanged) while the entry is invalid.
  bool TryGetValue(int16_t* out) const {
    if (!IsValid()) {
      return false;
    }
    *out = value;
    return true;
  }
};
