#pragma once
// The session core of a driver object: opens and closes the session to the
// instruments, owns everything that lives as long as the driver object (the
// error service, the call and self-test logs, the parsed options, the
// transport, the session state, the stream manager), chooses the transport on
// the first open, and calls the instrument layer, which derives from it, back
// through its hooks.
//
// All work of one session is serialised by the session lock
// (sessionMutex()): the instrument object may be called from two threads at
// once, but the transports and the logs are made for one caller at a time.
// It is the session's only lock: the COM driver object and its channels
// take this same mutex for their whole member calls, so the framework's
// state and the instrument layer are guarded together. The lock is
// recursive, so an operation may call another.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "comm/client_manager_owner.h"
#include "session/error_manager.h"
#include "session/function_logger.h"
#include "session/session_options.h"

class ClientManager;
class StreamManager;
struct DDSDataStream;

// The abstract session interface.
class zrixInherent {
 public:
  virtual ~zrixInherent() = default;
  virtual int32_t Close() = 0;
  virtual int32_t Initialize(const std::string& resourceName, bool idQuery, bool reset) = 0;
  virtual int32_t Initialize(const std::string& resourceName, bool idQuery, bool reset,
                             const std::string& optionString) = 0;
  virtual int32_t get_Initialized(bool* value) = 0;
};

// The session state handed to the core by its creator; `initialized` is the
// session flag, true from the end of a successful Initialize until Close.
class State {
 public:
  State() = default;
  virtual ~State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  bool initialized = false;
};

class ImpZrixInherent : public virtual zrixInherent, public ClientManagerOwner {
 public:
  // Takes ownership of the state (a plain State when none is given).
  // Contacts no instrument.
  ImpZrixInherent() : ImpZrixInherent(nullptr) {}
  explicit ImpZrixInherent(std::unique_ptr<State> sessionState);
  // Neither closes the session nor calls PreClose: the derived class does
  // so before.
  ~ImpZrixInherent() override;
  ImpZrixInherent(const ImpZrixInherent&) = delete;
  ImpZrixInherent& operator=(const ImpZrixInherent&) = delete;

  int32_t Close() override;
  int32_t Initialize(const std::string& resourceName, bool idQuery, bool reset) override;
  int32_t Initialize(const std::string& resourceName, bool idQuery, bool reset,
                     const std::string& optionString) override;
  int32_t get_Initialized(bool* value) override;

  // Hooks of the instrument layer, in their order of use. The core alone (no
  // instrument layer) names no module family, does nothing before and after
  // the connect and at close, and refuses every DriverSetup key it does not
  // know with 0x8004704B.
  std::vector<std::string> GetModuleIdentification() override;
  virtual void PreInitialize(const std::string& resourceName, bool idQuery, bool reset);
  virtual void HandleUnknownDriverSetupKey(const std::string& name, const std::string& value);
  virtual void PostInitialize(bool reset);
  virtual void PreClose();
  virtual bool SupportsDDSData();

  // Steps of Initialize.
  void BuildPlatformGroup();
  std::string ResolvePlatformPath(const std::string& node);
  int32_t CountDDSEnabledNodes();
  bool IsDeviceStreamingDDS();

  // The real that every prefix of the group answers at the path; modules
  // that answer differently (or with another type) fail with 0x80044050.
  void ReadConsistentReal(int32_t group, std::string path, double& out);

  ErrorManager& getErrorManager() { return errorManager; }
  const ErrorManager& getErrorManager() const { return errorManager; }
  FunctionLogger& getCallLog() { return callLog; }
  SelfTestLogger& getSelfTestLog() { return selfTestLog; }
  SessionOptions& getOptions() { return options; }
  bool isSimulated() override { return options.simulate; }
  DDSSettings getDDSSettings() override {
    return {options.ddsDomainId, options.ddsNetworkInterface, options.ddsDebugLevel, options.ddsTransportDebugLevel};
  }
  std::vector<std::string>& getSlotLists() override { return slotLists; }
  std::map<std::string, std::string>& getSlotTexts() { return slotTexts; }
  // Null until the first Initialize that creates it; then it lives until
  // the destructor.
  ClientManager* getClientManager() { return clientManager.get(); }
  State& getState() { return *state; }
  StreamManager& getStreamManager() { return *streamManager; }
  bool isInitialized() const { return state->initialized; }
  int32_t getAllNodesGroup() const { return allNodesGroup; }
  int32_t getPlatformGroup() const { return platformGroup; }

  // The session lock, which every operation takes and which the COM layer
  // holds around its members as well.
  std::recursive_mutex& sessionMutex() { return sessionLock; }

 private:
  void initializeSteps(const std::string& resourceName, bool idQuery, bool reset, const std::string& optionString);
  void connectSteps(const std::string& resourceName);
  void parseOptions(const std::string& optionString);
  void chooseTransport();
  void closeLogs() noexcept;
  // What a failed Initialize leaves: both logs and the TRP connections
  // closed.
  void abandonOpen() noexcept;
  // A boolean read, false when the instrument answers 404 for the path.
  bool readFlagUnless404(const std::string& path);

  // Declared first so that it is destroyed last.
  std::recursive_mutex sessionLock;

  // Destroyed in reverse order of declaration, which is the order the
  // session needs: the slot containers, the data stream, the stream
  // manager, the state, the transport, the options, the logs and last the
  // error service that their final lines may still need.
  ErrorManager errorManager;
  FunctionLogger callLog;
  SelfTestLogger selfTestLog;
  SessionOptions options;
  std::unique_ptr<ClientManager> clientManager;
  std::unique_ptr<State> state;
  std::unique_ptr<StreamManager> streamManager;
  std::shared_ptr<DDSDataStream> dataStream;
  int32_t allNodesGroup = -1;
  int32_t platformGroup = -1;
  std::vector<std::string> slotLists;
  std::map<std::string, std::string> slotTexts;
};
