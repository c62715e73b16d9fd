#pragma once
// The streaming receiver built with every driver session. Its receiver is
// never started in this driver; what matters is the process set-up its
// construction does for the rest of the session (see stream_manager.cpp).
#include <cstdint>
#include <string>
#include <utility>

class ErrorManager;
class ClientManager;

// Thrown when the socket library cannot be started while a session core is
// built. On Linux the sockets need no start-up, so it is never thrown here.
struct ZRIXCardIOException {
  int32_t code;
  std::string message;

  ZRIXCardIOException(int32_t c, std::string m) : code(c), message(std::move(m)) {}
};

// The exception of the streaming path; the operation frame converts it.
struct ZRIXStreamException {
  int32_t code;
  std::string message;

  ZRIXStreamException(int32_t c, std::string m) : code(c), message(std::move(m)) {}
};

class StreamManager {
 public:
  // The client manager is still null when the session core builds this.
  StreamManager(ErrorManager* errors, ClientManager* clients);
  ~StreamManager();
  StreamManager(const StreamManager&) = delete;
  StreamManager& operator=(const StreamManager&) = delete;

  // Copied from the PreferPCIeConnection option on every Initialize; nothing
  // acts on it.
  bool preferPCIe = false;

  bool receiverRunning() const { return running; }

  // Whether HDF5 would print its error stack on a failed call (false once a
  // stream manager has been built in this process).
  static bool hdf5PrintsErrors();

 private:
  void stopReceiver() noexcept;

  ErrorManager* errors;
  ClientManager* clients;
  bool running = false;
};
