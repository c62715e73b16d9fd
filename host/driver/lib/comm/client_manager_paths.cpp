// The group, path and value variants of get and set, over the transport's
// primitives (expandGroup, expandGroupFiltered, getMany, setMany,
// setManyValue).
#include "comm/client_manager.h"

#include "zelm/zelm_transfer_errors.h"

// The argument is a list holding one empty path, not an empty list.
std::deque<std::string> ClientManager::getAddressGroup(int32_t group) { return expandGroup(group, Paths{""}); }

void ClientManager::getGroupPaths(int32_t group, Paths paths, Values& values) {
  getMany(expandGroup(group, paths), values);
}

// The filter may match several addresses: all of them are read in one batch, but only the first
// value is handed back.
void ClientManager::getGroupFiltered(int32_t group, std::string filter, std::string path, zelm::Object& value) {
  const Paths urls = expandGroupFiltered(group, filter, Paths{path});
  // Stops before the transfer when nothing matches; otherwise front() could be called on an empty
  // list, which is undefined.
  if (urls.empty()) throw zelm::EmptyTransfer("empty arguments");
  Values values;
  getMany(urls, values);
  value = values.front();
}

void ClientManager::getGroup(int32_t group, std::string path, Values& values) {
  getMany(expandGroup(group, Paths{path}), values);
}

void ClientManager::getPaths(Paths paths, Values& values) { getMany(paths, values); }

// One path still goes through the batch call as a list of one, so its result arrives in a list
// too.
void ClientManager::getPathValues(std::string path, Values& values) { getMany(Paths{path}, values); }

// The values are passed on beside the expanded URLs without comparing the two lengths here.
void ClientManager::setGroupPaths(int32_t group, Paths paths, Values values) {
  setMany(expandGroup(group, paths), values);
}

void ClientManager::setGroupPathsValue(int32_t group, Paths paths, zelm::Object value) {
  setManyValue(expandGroup(group, paths), value);
}

// Unlike getGroupFiltered, a filter without a match is not refused here: the empty list goes on to
// setManyValue.
void ClientManager::setGroupFiltered(int32_t group, std::string filter, std::string path, zelm::Object value) {
  setManyValue(expandGroupFiltered(group, filter, Paths{path}), value);
}

// A list of values goes to setMany, whereas the variants named for a single value use setManyValue
// with that one value for the whole expansion.
void ClientManager::setGroup(int32_t group, std::string path, Values values) {
  setMany(expandGroup(group, Paths{path}), values);
}

void ClientManager::setGroupValue(int32_t group, std::string path, zelm::Object value) {
  setManyValue(expandGroup(group, Paths{path}), value);
}

void ClientManager::setPaths(Paths paths, Values values) { setMany(paths, values); }

void ClientManager::setPathsValue(Paths paths, zelm::Object value) { setManyValue(paths, value); }

void ClientManager::setPathValues(std::string path, Values values) { setMany(Paths{path}, values); }
