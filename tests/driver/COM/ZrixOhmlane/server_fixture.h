#pragma once
// The COM server as a client sees it: libZrixOhmlane_64.so loaded by path
// for its entry points, registered into a fresh registry root per test, and
// the driver created by ProgID through the registry.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ZrixOhmlane.h"
#include "platform/com/com.h"
#include "platform/com/runtime.h"
#include "platform/registry/registry.h"

namespace server_test {

struct Exports {
  HRESULT (*getClassObject)(REFCLSID, REFIID, void**);
  HRESULT (*canUnloadNow)();
  HRESULT (*registerServer)();
  HRESULT (*unregisterServer)();
  HRESULT (*install)(int, const char16_t*);
};

// The server's entry points (the library stays loaded).
inline const Exports& server() {
  static const Exports exports = [] {
    void* module = ::dlopen(ZRIX_OHMLANE_SERVER, RTLD_NOW);
    EXPECT_NE(module, nullptr) << ::dlerror();
    Exports e{};
    e.getClassObject = reinterpret_cast<decltype(e.getClassObject)>(::dlsym(module, "DllGetClassObject"));
    e.canUnloadNow = reinterpret_cast<decltype(e.canUnloadNow)>(::dlsym(module, "DllCanUnloadNow"));
    e.registerServer = reinterpret_cast<decltype(e.registerServer)>(::dlsym(module, "DllRegisterServer"));
    e.unregisterServer = reinterpret_cast<decltype(e.unregisterServer)>(::dlsym(module, "DllUnregisterServer"));
    e.install = reinterpret_cast<decltype(e.install)>(::dlsym(module, "DllInstall"));
    return e;
  }();
  return exports;
}

// Every key below `key` of `root`, as "key" and "key|value=data" lines.
inline void dumpTree(zrix::registry::Root root, const std::string& key, const std::string& shown,
                     std::vector<std::string>& out) {
  namespace reg = zrix::registry;
  if (!reg::keyExists(root, key)) {
    return;
  }
  out.push_back(shown);
  std::vector<reg::NamedValue> values;
  reg::enumValues(root, key, values);
  for (const auto& value : values) {
    out.push_back(shown + "|" + (value.name.empty() ? "@" : value.name) + "=" + value.value.text);
  }
  std::vector<std::string> subkeys;
  reg::enumSubkeys(root, key, subkeys);
  for (const auto& subkey : subkeys) {
    dumpTree(root, key + "\\" + subkey, shown + "\\" + subkey, out);
  }
}

// A driver made by the server's class factory, without the registry.
inline zrix::ComPtr<IZrixOhmlane> createByFactory() {
  zrix::ComPtr<IClassFactory> factory;
  EXPECT_EQ(server().getClassObject(CLSID_ZrixOhmlane, IID_IClassFactory, reinterpret_cast<void**>(factory.put())),
            S_OK);
  zrix::ComPtr<IZrixOhmlane> driver;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IZrixOhmlane, reinterpret_cast<void**>(driver.put())), S_OK);
  return driver;
}

// A fresh registry root while the test runs.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zrix-ohmlane-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    ::setenv("ZRIX_REGISTRY_ROOT", base_.c_str(), 1);
    CoInitializeEx(nullptr, 0);
  }
  void TearDown() override {
    CoUninitialize();
    ::unsetenv("ZRIX_REGISTRY_ROOT");
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }

  // Registers machine-wide and creates the driver by ProgID.
  zrix::ComPtr<IZrixOhmlane> createRegistered() {
    EXPECT_EQ(server().registerServer(), S_OK);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"ZrixOhmlane.ZrixOhmlane", &clsid), S_OK);
    zrix::ComPtr<IZrixOhmlane> driver;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IZrixOhmlane,
                               reinterpret_cast<void**>(driver.put())),
              S_OK);
    return driver;
  }

  // A driver made by the server's class factory, without the registry.
  static zrix::ComPtr<IZrixOhmlane> create() { return createByFactory(); }

  std::filesystem::path base_;
};

struct SeenError {
  bool present = false;
  std::string description;
  std::string source;
  GUID guid{};
};

inline SeenError takeError() {
  SeenError seen;
  zrix::ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK || !info) {
    return seen;
  }
  seen.present = true;
  BSTR text = nullptr;
  if (SUCCEEDED(info->GetDescription(&text))) seen.description = zrix::utf8FromBstr(text);
  SysFreeString(text);
  text = nullptr;
  if (SUCCEEDED(info->GetSource(&text))) seen.source = zrix::utf8FromBstr(text);
  SysFreeString(text);
  info->GetGUID(&seen.guid);
  return seen;
}

}  // namespace server_test
