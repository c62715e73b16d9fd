#pragma once
// The coercion records of a driver, oldest first, at most a capacity of
// them. Nothing in this driver adds records.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>

class CoercionRecordQueue {
 public:
  explicit CoercionRecordQueue(size_t capacity) : capacity_(capacity) {}

  // Drops the oldest record when the queue is full.
  void Add(std::string record) {
    if (capacity_ == 0) {
      return;
    }
    if (records_.size() == capacity_) {
      records_.pop_front();
    }
    records_.push_back(std::move(record));
  }
  std::optional<std::string> TakeOldest() {
    if (records_.empty()) {
      return std::nullopt;
    }
    std::string record = std::move(records_.front());
    records_.pop_front();
    return record;
  }
  size_t Count() const { return records_.size(); }
  size_t Capacity() const { return capacity_; }

 private:
  size_t capacity_;
  std::deque<std::string> records_;
};
