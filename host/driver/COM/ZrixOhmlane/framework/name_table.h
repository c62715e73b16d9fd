#pragma once
// The framework's hash table of narrow-text keys (compared byte for byte,
// case-sensitively). Its layout fixes the order of a walk, which callers can
// observe (the order in which option pairs are applied):
// - hash: h = h * 33 + c for each byte, c as a signed 8-bit value, h as an
//   unsigned 32-bit value that wraps;
// - 17 bins at the start, a key lives in bin h mod 17, each bin holds the most
//   recently added key first; setting a present key keeps its place;
// - a walk visits bins 0 to 16, each from its head;
// - when a new key makes the count exceed 2.25 times the bins, the table is
//   rebuilt with more bins (the order of such large tables is not promised).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

uint32_t NameTableHash(std::string_view key);

template <typename V>
class NameTable {
 public:
  static constexpr size_t kInitialBins = 17;

  NameTable() : bins_(kInitialBins) {}

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  size_t binCount() const { return bins_.size(); }
  static size_t BinOf(std::string_view key, size_t bins) { return NameTableHash(key) % bins; }

  // The value stored under the key, or null. The pointer stays valid until
  // the table is changed.
  V* find(std::string_view key) {
    Bin& bin = bins_[BinOf(key, bins_.size())];
    for (Entry& entry : bin) {
      if (entry.first == key) {
        return &entry.second;
      }
    }
    return nullptr;
  }
  const V* find(std::string_view key) const { return const_cast<NameTable*>(this)->find(key); }
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  // Stores the value under the key (replacing a present value in its place)
  // and returns the stored value.
  V& set(std::string_view key, V value) {
    if (V* present = find(key)) {
      *present = std::move(value);
      return *present;
    }
    if (count_ + 1 > bins_.size() * 9 / 4) {
      rebuild(nextBinCount());
    }
    Bin& bin = bins_[BinOf(key, bins_.size())];
    bin.emplace_back(std::string(key), std::move(value));
    ++count_;
    return bin.back().second;
  }

  bool erase(std::string_view key) {
    Bin& bin = bins_[BinOf(key, bins_.size())];
    for (auto it = bin.begin(); it != bin.end(); ++it) {
      if (it->first == key) {
        bin.erase(it);
        --count_;
        return true;
      }
    }
    return false;
  }

  void clear() {
    bins_.clear();
    bins_.resize(kInitialBins);
    count_ = 0;
  }

  // Calls fn(key, value) for every entry in walk order.
  template <typename F>
  void forEach(F&& fn) {
    for (Bin& bin : bins_) {
      for (auto it = bin.rbegin(); it != bin.rend(); ++it) {
        fn(static_cast<const std::string&>(it->first), it->second);
      }
    }
  }
  template <typename F>
  void forEach(F&& fn) const {
    for (const Bin& bin : bins_) {
      for (auto it = bin.rbegin(); it != bin.rend(); ++it) {
        fn(it->first, it->second);
      }
    }
  }

  // The keys in walk order, for walks that may change the table.
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    out.reserve(count_);
    forEach([&out](const std::string& key, const V&) { out.push_back(key); });
    return out;
  }

 private:
  // Newest entry at the back; a walk reads each bin backwards.
  using Entry = std::pair<std::string, V>;
  using Bin = std::vector<Entry>;

  size_t nextBinCount() const {
    static constexpr size_t kSizes[] = {17, 53, 131, 307, 719, 1597, 3541, 7919, 17683, 39371, 87481, 194413, 432073};
    for (size_t bins : kSizes) {
      if (bins > bins_.size()) {
        return bins;
      }
    }
    return bins_.size() * 2 + 1;
  }

  void rebuild(size_t bins) {
    std::vector<Bin> old(bins);
    old.swap(bins_);
    for (Bin& bin : old) {
      for (Entry& entry : bin) {
        bins_[BinOf(entry.first, bins)].push_back(std::move(entry));
      }
    }
  }

  std::vector<Bin> bins_;
  size_t count_ = 0;
};
