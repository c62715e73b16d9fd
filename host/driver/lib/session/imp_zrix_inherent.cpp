/*
 * Opens and closes a driver session and works out which node paths belong to it. Initialize takes
 * the session lock, refuses a session that is already open, and runs initializeSteps: options,
 * transport, call line, connect, address groups, hooks, and the session flag at the end. A failure
 * in those steps passes through abandonOpen, so the next Initialize starts with closed logs. Close
 * and get_Initialized run inside an OperationFrame. The client manager is made once and reused by
 * later opens, which is why both opening and closing clear it.
 */
#include "session/imp_zrix_inherent.h"

#include <cstdio>
#include <deque>
#include <map>
#include <optional>
#include <utility>

#include "comm/client_manager.h"
#include "comm/net_address.h"
#include "comm/resource_descriptor.h"
#include "errors/error_codes.h"
#include "session/operation_frame.h"
#include "session/stream_manager.h"
#include "session/transport_factory.h"
#include "zelm/zelm_object.h"
#include "zelm/zelm_transfer_errors.h"

namespace {

// The last field is the open check, which only Close asks for. Initialize builds no OperationFrame
// here; it uses its traits for the log name and for raiseFailure.
const OperationTraits kInitialize{"ImpZrixInherent::Initialize", FrameVariant::generic, "", false};
const OperationTraits kClose{"ImpZrixInherent::Close", FrameVariant::generic, "", true};
const OperationTraits kGetInitialized{"ImpZrixInherent::get_Initialized", FrameVariant::generic, "", false};

std::string hexCode(int32_t code) {
  char text[16];
  // The cast prints the two's complement bits of a negative code: -1 gives 0xFFFFFFFF.
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

bool contains(const std::deque<std::string>& list, const std::string& item) {
  for (const auto& entry : list)
    if (entry == item) return true;
  return false;
}

}  // namespace

// errorManager is declared before callLog and so receives the address of a log that is not
// constructed yet. Its constructor may store that pointer but must not use it.
ImpZrixInherent::ImpZrixInherent(std::unique_ptr<State> sessionState)
    : errorManager(&callLog), state(std::move(sessionState)) {
  if (!state) state = std::make_unique<State>();
  options.restoreDefaults();
  streamManager = std::make_unique<StreamManager>(&errorManager, clientManager.get());
}

// Defined here and not in the header, because deleting through the unique_ptr members needs the
// complete types, which the header only forward-declares.
ImpZrixInherent::~ImpZrixInherent() = default;

std::vector<std::string> ImpZrixInherent::GetModuleIdentification() { return {}; }

void ImpZrixInherent::PreInitialize(const std::string&, bool, bool) {}

// parseOptions hands this to the parser as its callback for unknown keys. The throw ends
// Initialize before the transport is chosen; an instrument layer that has keys of its own
// overrides it.
void ImpZrixInherent::HandleUnknownDriverSetupKey(const std::string& name, const std::string&) {
  throw InternalException(error_codes::unknownOptionName,
                          errorManager.getMessage(error_codes::unknownOptionName, name));
}

void ImpZrixInherent::PostInitialize(bool) {}

void ImpZrixInherent::PreClose() {}

bool ImpZrixInherent::SupportsDDSData() { return false; }

int32_t ImpZrixInherent::Initialize(const std::string& resourceName, bool idQuery, bool reset) {
  return Initialize(resourceName, idQuery, reset, std::string());
}

int32_t ImpZrixInherent::Initialize(const std::string& resourceName, bool idQuery, bool reset,
                                    const std::string& optionString) {
  std::lock_guard<std::recursive_mutex> lock(sessionLock);
  if (state->initialized) {
    // An open session is refused before anything is touched: its logs and
    // options stay as they are.
    raiseFailure(*this, kInitialize,
                 std::make_exception_ptr(InternalException(
                     error_codes::alreadyInitialized,
                     errorManager.getMessage(error_codes::alreadyInitialized, "ImpZrixInherent::Initialize"))));
  }
  // The inner try gives whatever was thrown to raiseFailure; the outer one looks at the resulting
  // code, cleans up and lets the exception go on.
  try {
    try {
      initializeSteps(resourceName, idQuery, reset, optionString);
    } catch (...) {
      raiseFailure(*this, kInitialize, std::current_exception());
    }
  } catch (const Haldor::ZRIXException& failure) {
    // A failed Initialize must look like a failure to the caller: a module's
    // warning status (zero or above) would otherwise read as success at the
    // COM boundary. It also leaves both logs closed, so that the next
    // Initialize can open them again, and no TRP connection open.
    if (failure.code < 0) {
      abandonOpen();
      throw;
    }
    // Code 0 becomes instrumentError. A positive code becomes internalError and is kept in the
    // text: a warning 5 reads "Initialize ended with the warning 0x00000005: " and its message.
    const int32_t code = failure.code == 0 ? error_codes::instrumentError : error_codes::internalError;
    const std::string text =
        failure.code == 0 ? errorManager.getMessage(code)
                          : errorManager.getMessage(code, "Initialize ended with the warning " + hexCode(failure.code) +
                                                              ": " + failure.message);
    // raise comes before abandonOpen because its line needs the call log, which may still be open
    // at this point.
    try {
      errorManager.raise(InternalException(code, text));
    } catch (const Haldor::ZRIXException&) {
      abandonOpen();
      throw;
    }
  } catch (...) {
    abandonOpen();
    throw;
  }
  errorManager.checkThreadErrors();
  return 0;
}

void ImpZrixInherent::initializeSteps(const std::string& resourceName, bool idQuery, bool reset,
                                      const std::string& optionString) {
  PreInitialize(resourceName, idQuery, reset);
  // Errors left in the queues by earlier work would otherwise make checkThreadErrors fail this
  // open at its end.
  errorManager.clear();
  options.reset = reset;
  options.idQuery = idQuery;
  options.resourceName = resourceName;
  parseOptions(optionString);

  // The refusals come before chooseTransport, because a manager made for a refused combination
  // would stay for the life of the driver object.
  if (options.ddsControl && options.preferPCIeConnection) {
    throw InternalException(error_codes::optionConflict,
                            errorManager.getMessage(error_codes::optionConflict, "DDSControl", "True",
                                                    "PreferPCIeConnection", "True"));
  }
  if (options.ddsControl && options.simulate) {
    throw InternalException(error_codes::optionConflict, errorManager.getMessage(error_codes::optionConflict,
                                                                                 "DDSControl", "True", "Simulate", "True"));
  }
  if (options.ddsData) {
    throw InternalException(error_codes::internalError,
                            errorManager.getMessage(error_codes::internalError, "DDSData is currently not supported"));
  }

  chooseTransport();
  // The manager may come from an earlier open, so it is cleared and given this open's cache and
  // simulate options again.
  clientManager->clear();
  clientManager->setReplyCache(options.cache);
  streamManager->preferPCIe = options.preferPCIeConnection;

  // The call line has to wait until parseOptions has opened the log, since addParameter drops what
  // it gets while no file is open. An option error raised before this point therefore has no call
  // line ahead of it.
  callLog.addParameter("resourceName", resourceName);
  callLog.addParameter("idQuery", idQuery);
  callLog.addParameter("reset", reset);
  callLog.addParameter("optionString", optionString);
  callLog.logCall(kInitialize.logName);

  // Set before connectSteps, so that the connect itself already runs with it.
  clientManager->simulate = options.simulate;
  try {
    connectSteps(resourceName);
  } catch (const InternalException&) {
    // Errors that these steps raise themselves (connect and discovery, the
    // hooks) close the logs before they are raised, so their line is not
    // written; transfer failures are mapped with the logs still open.
    closeLogs();
    throw;
  }
  // Set last: after an exception in an earlier step the flag is still false, and the next
  // Initialize is not refused as already open.
  state->initialized = true;
}

void ImpZrixInherent::parseOptions(const std::string& optionString) {
  OptionStringParser parser(options, slotLists, slotTexts,
                            [this](const std::string& name, const std::string& value) {
                              HandleUnknownDriverSetupKey(name, value);
                            });
  parser.ParseOptionString(optionString);
  // Opened after the whole string has been parsed, so a parse that throws neither creates nor
  // truncates a file. Both logs use the same mode. If the second does not open, abandonOpen closes
  // the first.
  if (!options.logFile.empty()) callLog.openFile(options.logFile, options.logMode);
  if (!options.selfTestLogFile.empty()) selfTestLog.openFile(options.selfTestLogFile, options.logMode);
}

void ImpZrixInherent::chooseTransport() {
  // The first manager made stays for the life of the driver object, whatever
  // later options say.
  if (clientManager) return;
  // An interface named in the options is kept. It has to be filled in before the manager is made,
  // because the manager's owner is this object, whose getDDSSettings returns it.
  if (options.ddsControl && options.ddsNetworkInterface.empty()) options.ddsNetworkInterface = firstLocalIPv4Address();
  clientManager = makeClientManager(options.ddsControl ? TransportKind::dds : TransportKind::http, this);
}

void ImpZrixInherent::connectSteps(const std::string& resourceName) {
  // connect comes first because the group and the DDS count below are worked out from the
  // manager's nodes and addresses. PostInitialize runs last, so the hook finds both groups set.
  clientManager->connect(splitResourceList(resourceName));
  allNodesGroup = clientManager->allNodesGroup;
  BuildPlatformGroup();
  // The count itself is not kept, but a transfer error other than 404 on one of these reads fails
  // the open.
  CountDDSEnabledNodes();
  // Zero or a negative value leaves the manager's timeout as it is.
  if (options.tr3300Timeout > 0) clientManager->setTrpTimeout(options.tr3300Timeout);
  PostInitialize(options.reset);
}

void ImpZrixInherent::abandonOpen() noexcept {
  closeLogs();
  // The manager is still null when the first open fails before chooseTransport.
  if (clientManager) clientManager->closeTrpClient();
}

void ImpZrixInherent::closeLogs() noexcept {
  // Each log has a try of its own, so a failure on the first does not leave the second open.
  try {
    callLog.closeFile();
  } catch (...) {
  }
  try {
    selfTestLog.closeFile();
  } catch (...) {
  }
}

int32_t ImpZrixInherent::Close() {
  OperationFrame(*this, kClose).run([&] {
    // The hook runs first, while the logs and the TRP connection are still open.
    try {
      PreClose();
    } catch (...) {
      // The release steps are best effort: the session closes regardless.
    }
    callLog.closeFile();
    selfTestLog.closeFile();
    if (clientManager) {
      clientManager->closeTrpClient();
      clientManager->clear();
    }
    // The manager is kept: a later Initialize uses it again, with the transport it was made for.
    state->initialized = false;
  });
  return 0;
}

int32_t ImpZrixInherent::get_Initialized(bool* value) {
  // Runs without the open check, so it answers false before the first Initialize and after Close.
  // A null pointer is accepted.
  OperationFrame(*this, kGetInitialized).runUnchecked([&] {
    if (value != nullptr) *value = state->initialized;
  });
  return 0;
}

namespace {

// What a node's platform path depends on: the listing it is found from and
// the card named for a "_platform" entry.
struct PlatformBase {
  std::string base;
  std::string alternative;
  // Gives std::map its key order: base first, then alternative.
  auto operator<=>(const PlatformBase&) const = default;
};

// "h/card/inst0/" gives the base "h/card/" and "inst0". A node without "card/" has it appended, so
// "h/" gives "h/card/" and "slot0_1".
PlatformBase platformBaseOf(const std::string& node) {
  const size_t card = node.find("card/");
  return {(card == std::string::npos ? node : node.substr(0, card)) + "card/",
          node.find("inst0") != std::string::npos ? "inst0" : "slot0_1"};
}

}  // namespace

void ImpZrixInherent::BuildPlatformGroup() {
  std::deque<std::string> prefixes;
  // Every card of a host has the same platform path: it is resolved once
  // per host (a failure too), so the work stays linear in the cards.
  std::map<PlatformBase, std::optional<std::string>> resolved;
  for (const auto& node : clientManager->nodes) {
    if (!clientManager->isCard(node)) continue;
    // A new entry starts as nullopt and stays so when resolving throws; later cards with the same
    // key then skip without a request. "h/card/a/" and "h/card/b/" share the key "h/card/" with
    // "slot0_1", so the second reuses the first's path.
    auto [known, added] = resolved.try_emplace(platformBaseOf(node));
    if (added) {
      try {
        known->second = ResolvePlatformPath(node);
      } catch (...) {
      }
    }
    if (!known->second) continue;
    const std::string& path = *known->second;
    // Different keys can still lead to the same path, which must enter the group once.
    if (!path.empty() && !contains(prefixes, path)) prefixes.push_back(path);
  }
  platformGroup = clientManager->addAddressGroup(prefixes);
}

// Goes through the entries in listing order and returns the first match. With the base "h/card/",
// the entry "x/" gives "h/card/x/platform/" if that path can be read, and "a_platform" gives
// "h/card/slot0_1/platform/" without a read. When nothing matches, the base itself is the result.
std::string ImpZrixInherent::ResolvePlatformPath(const std::string& node) {
  const PlatformBase where = platformBaseOf(node);
  const std::string& base = where.base;
  const std::string& alternative = where.alternative;

  // The listing that discovery read in this Initialize, else read now.
  ClientManager::Values values;
  const auto listed = clientManager->cardListings.find(base);
  if (listed != clientManager->cardListings.end()) {
    values = listed->second;
  } else {
    clientManager->getPathValues(base, values);
  }
  std::vector<std::string> entries;
  for (const auto& value : values)
    for (const auto& element : value.elements()) entries.push_back(element.asString());

  for (const auto& entry : entries) {
    // A bare "/" is left out because it would give an empty card name.
    if (entry.size() > 1 && entry.back() == '/') {
      // A name that is not plain would change the path built from it.
      if (!isPlainCardName(entry.substr(0, entry.size() - 1))) continue;
      const std::string candidate = base + entry + "platform/";
      // Only the success of the read counts, the values are dropped. Any failure means that this
      // card has no platform path, and the search goes on.
      try {
        ClientManager::Values probe;
        clientManager->getPathValues(candidate, probe);
        return candidate;
      } catch (...) {
        continue;
      }
    }
    if (entry.find("_platform") != std::string::npos) return base + alternative + "/platform/";
  }
  return base;
}

bool ImpZrixInherent::readFlagUnless404(const std::string& path) {
  zelm::Object value;
  try {
    clientManager->get(path, value);
  } catch (const zelm::BadTransfer& e) {
    // Only 404 means that the flag does not exist; other transfer errors must not pass for
    // "disabled".
    if (e.hasCode(404)) return false;
    throw;
  }
  return value.asBoolean();
}

int32_t ImpZrixInherent::CountDDSEnabledNodes() {
  int32_t count = 0;
  // The host test comes first, so a TRP host is never sent the request. Addresses carry no
  // trailing "/", hence the one before "dds".
  for (const auto& address : clientManager->addresses)
    if (!contains(clientManager->trpHosts, address) && readFlagUnless404(address + "/dds/enabled")) ++count;
  return count;
}

bool ImpZrixInherent::IsDeviceStreamingDDS() {
  // Stops at the first node that answers true. Unlike the addresses above, node paths end in "/",
  // so the suffix starts without one.
  for (const auto& node : clientManager->nodes)
    if (!clientManager->isTrpNode(node) && readFlagUnless404(node + "common/stream/enable_dds")) return true;
  return false;
}
