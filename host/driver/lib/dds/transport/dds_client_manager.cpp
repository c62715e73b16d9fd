/*
 * Turns path reads and writes into DDS configuration requests and the DDS layer's failures into
 * driver exceptions. Calls without a group go to the ready hosts, which the reset handshake fills,
 * so that handshake has to come first; group calls take hosts and path prefixes from a stored
 * address group. Most operations funnel through read or write, while those returning a single
 * object call the configuration topic themselves. Either way the request is built and sent inside
 * guarded, which does the error translation.
 */
#include "dds/dds_client_manager.h"

#include "zelm/zelm_transfer_errors.h"
#include "dds/dds_exceptions.h"
#include "errors/error_codes.h"
#include "dds/dds_transport.h"
#include "errors/error_message.h"
#include "platform/text.h"

namespace {

// The cast makes the code negative (0x80044003 becomes -2147205117), the sign that
// raiseRemoteError also takes as a driver error rather than a status.
constexpr int32_t kTimeout = static_cast<int32_t>(0x80044003u);

std::vector<std::string> toVector(const std::deque<std::string>& list) { return {list.begin(), list.end()}; }

}  // namespace

// For "x args(7,9)" the "(" is at 6 and the ")" at 10, so three characters from 7 on, "7,9", are
// split. Without "args", or without a "(" after it, the whole message is split instead.
std::vector<std::string> remoteErrorArguments(const std::string& message) {
  std::string list = message;
  const auto args = message.find("args");
  if (args != std::string::npos) {
    const auto open = message.find('(', args);
    if (open != std::string::npos) {
      const auto close = message.find(')', open);
      list = message.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    }
  }
  std::vector<std::string> pieces = platform::splitAt(list, ',');
  // raiseRemoteError indexes pieces 0 to 4 unchecked, so there must be at least five; further
  // pieces are kept.
  pieces.resize(std::max<std::size_t>(pieces.size(), 5));
  return pieces;
}

DDSClientManager::DDSClientManager(ClientManagerOwner* core, const DDSSettings& settings)
    : networkInterface(settings.networkInterface) {
  owner = core;
  setDDSDebugLevels(settings.debugLevel, settings.transportDebugLevel);
  participant = std::make_unique<DDSParticipant>(settings.domainId, settings.networkInterface);
  // The wrapper object exists even when the participant inside it could not be made, so the inner
  // pointer is what has to be tested.
  if (participant->participant != nullptr) {
    configTopic = std::make_unique<DDSConfigurationTopic>(participant->participant);
    // The only successful way out; both kinds of failure fall through to the cleanup and the
    // throw.
    if (configTopic->ready()) return;
  }
  // The topic was built on the participant's raw pointer, so it goes first, here and in the
  // destructor.
  configTopic.reset();
  participant.reset();
  throw makeError(error_codes::internalError, "DDS failed to initialize");
}

DDSClientManager::~DDSClientManager() {
  configTopic.reset();
  participant.reset();
}

void DDSClientManager::clear() {
  clearNodeLists();
  addressGroups.clear();
}

// Collects each distinct host, the text before a prefix's first "/", in order of first appearance:
// "a/1/", "a/2/" and "b/1/" give hosts a and b. A prefix without "/" adds no host but stays in the
// prefix list.
int32_t DDSClientManager::addAddressGroup(std::deque<std::string> prefixes) {
  DDSAddressGroup entry;
  for (const auto& prefix : prefixes) {
    const auto slash = prefix.find('/');
    if (slash == std::string::npos) continue;
    const std::string host = prefix.substr(0, slash);
    bool known = false;
    for (const auto& h : entry.hosts) known = known || h == host;
    if (!known) entry.hosts.push_back(host);
  }
  entry.prefixes = std::move(prefixes);
  addressGroups.push_back(std::move(entry));
  // The group's number is its index. Groups are only appended, so earlier numbers hold until
  // clear() empties the list and numbering restarts at 0.
  return static_cast<int32_t>(addressGroups.size() - 1);
}

// The reference points into the deque; adding groups at the end leaves it valid, clear() does not.
const DDSAddressGroup& DDSClientManager::group(int32_t number) const {
  if (number < 0 || static_cast<std::size_t>(number) >= addressGroups.size())
    throw makeError(error_codes::internalError, "no address group " + std::to_string(number));
  return addressGroups[static_cast<std::size_t>(number)];
}

std::deque<std::string> DDSClientManager::getAddressGroup(int32_t number) { return group(number).prefixes; }

void DDSClientManager::raiseRemoteError(const std::string& message, int32_t code) {
  // 404 and 405 say the module does not offer the feature; other codes of
  // zero or more are statuses as an HTTP reply would carry them, never a
  // success.
  if (code >= 0) throw zelm::BadTransfer(message, code);
  std::string text;
  // If splitting or formatting with the separate arguments throws, the whole message becomes the
  // single argument. The final throw stands outside this try, or the catch-all would swallow it.
  try {
    const auto a = remoteErrorArguments(message);
    text = error_tables::formatMessage(code, a[0], a[1], a[2], a[3], a[4]);
  } catch (...) {
    text = error_tables::formatMessage(code, message);
  }
  throw InternalException(code, text);
}

// Handlers are tried in order, so the general DDSException one stays last; earlier it would also
// take anything derived from it. Exceptions of other types pass through unchanged.
template <class F>
void DDSClientManager::guarded(F&& request) {
  try {
    request();
  } catch (const DDSRemoteException& e) {
    raiseRemoteError(e.message(), e.code());
  } catch (const DDSTimeoutException&) {
    throw InternalException(kTimeout, error_tables::formatMessage(kTimeout, "Timeout exceeded."));
  } catch (const DDSException& e) {
    // A failure of no code of its own is an internal error, never a success.
    const int32_t code = e.code() == 0 ? error_codes::internalError : e.code();
    throw InternalException(code, error_tables::formatMessage(code, e.message()));
  }
}

void DDSClientManager::read(const std::vector<std::string>& hosts, std::vector<std::string> paths, Values& out) {
  guarded([&] {
    // A null values pointer makes this a read; write passes the address of its values. Building
    // the request inside guarded means that a DDS failure there is translated too.
    QTLConfiguration request = makeConfigurationRequest(hosts, std::move(paths), nullptr);
    configTopic->get_values(request, requestTimeout, out);
  });
}

void DDSClientManager::write(const std::vector<std::string>& hosts, std::vector<std::string> paths,
                             const Values& values) {
  guarded([&] {
    QTLConfiguration request = makeConfigurationRequest(hosts, std::move(paths), &values);
    configTopic->set_values(request, requestTimeout);
  });
}

namespace {

// Joins by plain concatenation, adding no "/", so the prefix or the path must bring it. Prefixes
// "h/1/" and "h/2/" with paths x and y give h/1/x, h/1/y, h/2/x, h/2/y. A filter keeps the
// prefixes that contain it anywhere; null keeps them all, and the result may be empty.
std::vector<std::string> prefixed(const DDSAddressGroup& g, const std::deque<std::string>& paths,
                                  const std::string* filter = nullptr) {
  std::vector<std::string> out;
  for (const auto& prefix : g.prefixes) {
    if (filter != nullptr && prefix.find(*filter) == std::string::npos) continue;
    for (const auto& path : paths) out.push_back(prefix + path);
  }
  return out;
}

}  // namespace

void DDSClientManager::get(std::string path, zelm::Object& value) {
  guarded([&] {
    QTLConfiguration request = makeConfigurationRequest(ready(), {path}, nullptr);
    value = configTopic->get_value(request, requestTimeout);
  });
}

void DDSClientManager::getPathValues(std::string path, Values& values) { read(ready(), {path}, values); }

void DDSClientManager::getPaths(Paths paths, Values& values) { read(ready(), toVector(paths), values); }

void DDSClientManager::getGroup(int32_t number, std::string path, Values& values) {
  // Looked up before the values are cleared, so an unknown number throws and leaves the caller's
  // values as they were.
  const DDSAddressGroup& g = group(number);
  values.clear();
  read(g.hosts, prefixed(g, {path}), values);
}

void DDSClientManager::getGroupFiltered(int32_t number, std::string filter, std::string path, zelm::Object& value) {
  const DDSAddressGroup& g = group(number);
  guarded([&] {
    // The filter narrows the paths only; the request still names every host of the group.
    QTLConfiguration request = makeConfigurationRequest(g.hosts, prefixed(g, {path}, &filter), nullptr);
    value = configTopic->get_value(request, requestTimeout);
  });
}

void DDSClientManager::getGroupPaths(int32_t number, Paths paths, Values& values) {
  const DDSAddressGroup& g = group(number);
  values.clear();
  read(g.hosts, prefixed(g, paths), values);
}

void DDSClientManager::set(std::string path, zelm::Object value) { write(ready(), {path}, Values{value}); }

void DDSClientManager::setPathValues(std::string path, Values values) { write(ready(), {path}, values); }

// The list carries one value however many paths there are; nothing is repeated here, unlike in
// setGroupPaths.
void DDSClientManager::setPathsValue(Paths paths, zelm::Object value) {
  write(ready(), toVector(paths), Values{value});
}

void DDSClientManager::setPaths(Paths paths, Values values) { write(ready(), toVector(paths), values); }

void DDSClientManager::setGroupValue(int32_t number, std::string path, zelm::Object value) {
  const DDSAddressGroup& g = group(number);
  write(g.hosts, prefixed(g, {path}), Values{value});
}

void DDSClientManager::setGroup(int32_t number, std::string path, Values values) {
  const DDSAddressGroup& g = group(number);
  write(g.hosts, prefixed(g, {path}), values);
}

void DDSClientManager::setGroupFiltered(int32_t number, std::string filter, std::string path, zelm::Object value) {
  const DDSAddressGroup& g = group(number);
  write(g.hosts, prefixed(g, {path}, &filter), Values{value});
}

void DDSClientManager::setGroupPathsValue(int32_t number, Paths paths, zelm::Object value) {
  const DDSAddressGroup& g = group(number);
  write(g.hosts, prefixed(g, paths), Values{value});
}

void DDSClientManager::setGroupPaths(int32_t number, Paths paths, Values values) {
  const DDSAddressGroup& g = group(number);
  // One copy of the values per prefix, so the k-th path has the k-th value.
  Values repeated;
  // Matches the order prefixed gives: two prefixes, paths x and y and values 1 and 2 make four
  // paths and the values 1, 2, 1, 2. The pairing holds only when there are as many values as
  // paths.
  for (std::size_t i = 0; i < g.prefixes.size(); ++i) repeated.insert(repeated.end(), values.begin(), values.end());
  write(g.hosts, prefixed(g, paths), repeated);
}

// Sends nothing: it only returns the full paths, in the order in which the group requests name
// them. An unknown number throws, as it does there.
ClientManager::Paths DDSClientManager::expandGroup(int32_t number, const Paths& paths) {
  const auto made = prefixed(group(number), paths);
  return {made.begin(), made.end()};
}

ClientManager::Paths DDSClientManager::expandGroupFiltered(int32_t number, const std::string& filter,
                                                           const Paths& paths) {
  const auto made = prefixed(group(number), paths, &filter);
  return {made.begin(), made.end()};
}

void DDSClientManager::getMany(const Paths& paths, Values& values) { read(ready(), toVector(paths), values); }

void DDSClientManager::setMany(const Paths& paths, const Values& values) { write(ready(), toVector(paths), values); }

void DDSClientManager::setManyValue(const Paths& paths, const zelm::Object& value) {
  write(ready(), toVector(paths), Values{value});
}
