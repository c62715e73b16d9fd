#include "session/stream_manager.h"

#include <H5Cpp.h>

#include <mutex>

namespace {

// HDF5 prints its error stack to stderr on every failed call unless told
// otherwise. The driver never uses HDF5 for anything but switching that off,
// so a process that loads the driver does not get HDF5 noise. Both the C++
// interface and the C library's default stack are silenced; once per process
// is enough, and concurrent session constructions must not race on it.
void silenceHdf5() {
  static std::once_flag once;
  std::call_once(once, [] {
    H5::Exception::dontPrint();
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  });
}

}  // namespace

// Start-up of the socket library: on Linux sockets need none, so there is
// nothing that can fail and no ZRIXCardIOException is ever thrown.
//
// The JSON library's allocator is deliberately left at its default
// (malloc/free). Switching Jansson to another allocator is process-wide: any
// JSON value that this process created before the switch (in the host
// program, another library or a second driver object built on another
// thread) would later be freed by the new allocator, which did not allocate
// it. The driver cannot know whether such values exist, so the only form that
// can never mismatch allocation and release is to keep the default; the JSON
// helpers release Jansson's output with the allocator Jansson reports.
StreamManager::StreamManager(ErrorManager* errorManager, ClientManager* clientManager)
    : errors(errorManager), clients(clientManager) {
  silenceHdf5();
}

bool StreamManager::hdf5PrintsErrors() {
  H5E_auto2_t printer = nullptr;
  void* data = nullptr;
  if (H5Eget_auto2(H5E_DEFAULT, &printer, &data) < 0) return true;
  return printer != nullptr;
}

StreamManager::~StreamManager() { stopReceiver(); }

void StreamManager::stopReceiver() noexcept {
  // The receiver is never started; nothing to join.
  running = false;
  (void)errors;
  (void)clients;
}
