/*
 * Walks a registration table recursively and carries it out through the registry's own functions,
 * either creating keys and values or taking them away. Names and texts have their tokens replaced
 * on the way, and each key's full path is built from its parent's. One hive lock spans the whole
 * walk, and the first failure ends it without undoing what was already done.
 */
#include "platform/registry/registrar.h"

#include "platform/registry/key_name.h"

namespace zrix::registry {

HRESULT replaceTokens(std::string_view text, const Replacements& replacements, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // With M given as "x", "a%M%b" finds the closing "%" at index 3, appends "x" and goes on at
    // "b".
    const std::size_t end = text.find('%', i + 1);
    if (end == std::string_view::npos) return E_INVALIDARG;
    const std::string_view token = text.substr(i + 1, end - i - 1);
    if (token.empty()) {
      out.push_back('%');
    } else {
      const std::string* found = nullptr;
      for (const auto& [name, value] : replacements) {
        // The search does not stop at a match, so the last of several entries with the same name
        // wins.
        if (equalsIgnoringCase(name, token)) found = &value;
      }
      if (!found) return E_INVALIDARG;
      out += *found;  // replaced text is never scanned again
    }
    i = end;
  }
  return S_OK;
}

namespace {

struct Applier {
  const Replacements& replacements;
  Root root;

  std::string join(const std::string& parent, const std::string& name) const {
    return parent.empty() ? name : parent + "\\" + name;
  }

  HRESULT install(const RegKey& key, const std::string& parent) {
    std::string name;
    HRESULT hr = replaceTokens(key.name, replacements, name);
    if (FAILED(hr)) return hr;
    const std::string path = join(parent, name);
    if (key.rule == KeyRule::ForceRemove) {
      hr = deleteTree(root, path);
      // A first registration has no old tree to delete, so a missing key is no failure.
      if (FAILED(hr) && hr != kNotFound) return hr;
    }
    hr = createKey(root, path);
    if (FAILED(hr)) return hr;
    for (const auto& v : key.values) {
      Value value = v.value;
      // A number has no text to replace. Only the value's data goes through the tokens; its name
      // is written as the table has it.
      if (value.type != ValueType::Dword) {
        hr = replaceTokens(v.value.text, replacements, value.text);
        if (FAILED(hr)) return hr;
      }
      hr = setValue(root, path, v.name, value);
      if (FAILED(hr)) return hr;
    }
    for (const auto& sub : key.subkeys) {
      hr = install(sub, path);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  HRESULT uninstall(const RegKey& key, const std::string& parent) {
    std::string name;
    HRESULT hr = replaceTokens(key.name, replacements, name);
    if (FAILED(hr)) return hr;
    const std::string path = join(parent, name);
    if (!keyExists(root, path)) return S_OK;  // nothing of ours is left
    if (key.rule == KeyRule::ForceRemove) {
      hr = deleteTree(root, path);
      return hr == kNotFound ? S_OK : hr;
    }
    // Subkeys go before their parent, since a plain key is deleted only once it is empty.
    for (const auto& sub : key.subkeys) {
      hr = uninstall(sub, path);
      if (FAILED(hr)) return hr;
    }
    // Returns before the value loop, so values the table lists directly on a NoRemove key stay.
    if (key.rule == KeyRule::NoRemove) return S_OK;
    for (const auto& v : key.values) {
      hr = deleteValue(root, path, v.name);
      if (FAILED(hr) && hr != kNotFound) return hr;
    }
    std::vector<std::string> subkeys;
    std::vector<NamedValue> values;
    // The key goes only when both listings succeed and are empty. A failed listing keeps it, as
    // something may still be in it.
    if (SUCCEEDED(enumSubkeys(root, path, subkeys)) && subkeys.empty() &&
        SUCCEEDED(enumValues(root, path, values)) && values.empty()) {
      hr = deleteKey(root, path);
      if (FAILED(hr) && hr != kNotFound) return hr;
    }
    return S_OK;
  }
};

}  // namespace

HRESULT applyRegistration(const std::vector<RegKey>& table, const Replacements& replacements, Scope scope,
                          bool install) {
  Applier applier{replacements, hiveRoot(scope)};
  // The whole table is one step for every other writer of the hive.
  HiveWriteLock lock(applier.root);
  if (FAILED(lock.result())) return lock.result();
  const std::string base = "Software\\Classes";
  for (const auto& key : table) {
    const HRESULT hr = install ? applier.install(key, base) : applier.uninstall(key, base);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace zrix::registry
