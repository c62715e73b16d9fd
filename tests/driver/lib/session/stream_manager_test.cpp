#include "session/stream_manager.h"

#include <gtest/gtest.h>
#include <jansson.h>

#include <cstdlib>

namespace {

TEST(StreamManager, BuildsWithoutStartingItsReceiverAndSilencesHdf5) {
  StreamManager manager(nullptr, nullptr);
  EXPECT_FALSE(manager.receiverRunning());
  EXPECT_FALSE(manager.preferPCIe);
  EXPECT_FALSE(StreamManager::hdf5PrintsErrors());
}

// The JSON allocator stays the process default, so a JSON value made before
// any session (here, by the test itself) is still freed by the allocator that
// made it once sessions come and go.
TEST(StreamManager, KeepsTheJsonAllocatorOfTheProcess) {
  json_t* early = json_string("made before any session");
  {
    StreamManager first(nullptr, nullptr);
    StreamManager second(nullptr, nullptr);
  }
  json_malloc_t allocate = nullptr;
  json_free_t release = nullptr;
  json_get_alloc_funcs(&allocate, &release);
  EXPECT_EQ(allocate, &std::malloc);
  EXPECT_EQ(release, &std::free);
  json_decref(early);
}

}  // namespace
