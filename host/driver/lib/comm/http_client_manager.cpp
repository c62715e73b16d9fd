/*
 * Carries a session's reads and writes over one zelm client, which also keeps the address groups
 * and the reply cache. Group access takes two steps: the group is expanded to URLs, then these go
 * out as one batch. A single get or set instead puts one request on the queue of its URL and runs
 * the client at once.
 */
#include "comm/http_client_manager.h"

HTTPClientManager::HTTPClientManager(ClientManagerOwner* ownerCore) { owner = ownerCore; }

HTTPClientManager::~HTTPClientManager() = default;

void HTTPClientManager::clear() {
  clearNodeLists();
  client.reset();
}

void HTTPClientManager::setReplyCache(bool enabled) {
  // Emptied on switching off, so a later switch on cannot serve replies from before.
  if (!enabled) client.cache.clear();
  client.useCache = enabled;
}

int32_t HTTPClientManager::addAddressGroup(std::deque<std::string> prefixes) { return client.addAddressGroup(prefixes); }

ClientManager::Paths HTTPClientManager::expandGroup(int32_t group, const Paths& paths) {
  Paths urls;
  client.expandGroup(group, paths, urls);
  return urls;
}

ClientManager::Paths HTTPClientManager::expandGroupFiltered(int32_t group, const std::string& filter,
                                                            const Paths& paths) {
  Paths urls;
  client.expandGroupFiltered(group, filter, paths, urls);
  return urls;
}

void HTTPClientManager::getMany(const Paths& paths, Values& values) { client.get(paths, values); }

void HTTPClientManager::setMany(const Paths& paths, const Values& values) { client.put(paths, values); }

void HTTPClientManager::setManyValue(const Paths& paths, const zelm::Object& value) {
  client.putValue(paths, value);
}

void HTTPClientManager::get(std::string path, zelm::Object& value) {
  // The request holds pointers to the parameters, so it must be performed before this method
  // returns.
  queueFor(path).requests.push_back(zelm::Client::Request{&path, &value});
  client.perform(false);
}

void HTTPClientManager::set(std::string path, zelm::Object value) {
  queueFor(path).requests.push_back(zelm::Client::Request{&path, &value});
  // The flag is what tells a write from a read here: get passes false.
  client.perform(true);
}

zelm::Client::Queue& HTTPClientManager::queueFor(const std::string& url) {
  return client.queueFor(url);
}
