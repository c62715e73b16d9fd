#pragma once
// What a channel object keeps of its session: the driver, taken only under
// the token's lock, which the driver's last Release also takes, so a
// channel can never reach a driver that is being destroyed; and how many of
// the session's attached channels a client holds, which the channels keep
// up to date as they are referenced and released.
#include <atomic>
#include <memory>
#include <mutex>

class ZrixOhmlane;

namespace zrix_ohmlane {

struct SessionToken {
  std::mutex lock;
  ZrixOhmlane* driver = nullptr;  // null once the driver is being destroyed
  // Attached channels with a reference besides the driver's own list.
  std::atomic<int> channelsHeld{0};
};

using SessionTokenPtr = std::shared_ptr<SessionToken>;

}  // namespace zrix_ohmlane
