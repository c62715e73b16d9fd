#include "comm/http_client_manager.h"

HTTPClientManager::HTTPClientManager(ClientManagerOwner* ownerCore) { owner = ownerCore; }

HTTPClientManager::~HTTPClientManager() = default;

void HTTPClientManager::clear() {
  clearNodeLists();
  client.reset();
}

int32_t HTTPClientManager::addAddressGroup(std::deque<std::string> prefixes) { return client.addAddressGroup(prefixes); }

ClientManager::Paths HTTPClientManager::expand(int32_t group, const Paths& paths) {
  Paths urls;
  client.expandGroup(group, paths, urls);
  return urls;
}

std::deque<std::string> HTTPClientManager::getAddressGroup(int32_t group) { return expand(group, Paths{""}); }

void HTTPClientManager::getGroupPaths(int32_t group, Paths paths, Values& values) {
  client.get(expand(group, paths), values);
}

void HTTPClientManager::getGroupFiltered(int32_t group, std::string filter, std::string path, zelm::Object& value) {
  client.getGroupFiltered(group, filter, path, value);
}

void HTTPClientManager::getGroup(int32_t group, std::string path, Values& values) { client.getGroup(group, path, values); }

void HTTPClientManager::getPaths(Paths paths, Values& values) { client.get(paths, values); }

void HTTPClientManager::getPathValues(std::string path, Values& values) { client.getPathValues(path, values); }

void HTTPClientManager::get(std::string path, zelm::Object& value) {
  queueFor(path).requests.push_back(zelm::Client::Request{&path, &value});
  client.perform(false);
}

void HTTPClientManager::setGroupPaths(int32_t group, Paths paths, Values values) {
  client.put(expand(group, paths), values);
}

void HTTPClientManager::setGroupPathsValue(int32_t group, Paths paths, zelm::Object value) {
  client.putValue(expand(group, paths), value);
}

void HTTPClientManager::setGroupFiltered(int32_t group, std::string filter, std::string path, zelm::Object value) {
  Paths urls;
  client.expandGroupFiltered(group, filter, Paths{path}, urls);
  client.putValue(urls, value);
}

void HTTPClientManager::setGroup(int32_t group, std::string path, Values values) {
  client.put(expand(group, Paths{path}), values);
}

void HTTPClientManager::setGroupValue(int32_t group, std::string path, zelm::Object value) {
  client.putValue(expand(group, Paths{path}), value);
}

void HTTPClientManager::setPaths(Paths paths, Values values) { client.put(paths, values); }

void HTTPClientManager::setPathsValue(Paths paths, zelm::Object value) { client.putValue(paths, value); }

void HTTPClientManager::setPathValues(std::string path, Values values) { client.put(Paths{path}, values); }

void HTTPClientManager::set(std::string path, zelm::Object value) {
  queueFor(path).requests.push_back(zelm::Client::Request{&path, &value});
  client.perform(true);
}

zelm::Client::Queue& HTTPClientManager::queueFor(const std::string& url) {
  return client.queueFor(url);
}
