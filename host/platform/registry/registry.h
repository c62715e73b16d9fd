#pragma once
// Our registry: keys and values kept in files under a root directory.
//
// Hives: HKEY_LOCAL_MACHINE in <root>/HKLM and HKEY_CURRENT_USER in
// <root>/HKCU, where <root> is $ZRIX_REGISTRY_ROOT when set. Without it the
// machine hive is /var/lib/zrix/registry/HKLM and the user hive
// ${XDG_CONFIG_HOME:-$HOME/.config}/zrix/registry/HKCU.
// HKEY_CLASSES_ROOT is a view: HKCU\Software\Classes over
// HKLM\Software\Classes. A read takes the user's key or value when it
// exists, else the machine's; enumerations merge both (the user's spelling
// first); a write or delete goes to the user's key when that exists, else
// to the machine's.
//
// Paths are "A\B\C" relative to the root key (see key_name.h for what is
// accepted); key and value names compare without ASCII case, names and
// texts are UTF-8 and may hold any byte but NUL in key names. Every change
// rewrites the key's value file atomically (temporary file and rename)
// under a lock of the hive held across processes.
//
// Every key is a real directory of its hive and its value file a regular
// file of at most kMaxKeyFileBytes: nothing is read or written through a
// symbolic link, and no reader waits on a FIFO. A key path passing through
// anything else is kBadKey for a writer and a missing key for a reader; a
// key whose value file is not a regular file is kBadKey, one beyond the cap
// kTooLarge (a write that would make it so writes nothing). A writer that
// takes a hive's lock first removes what a writer killed in the middle of
// deleting a key left of it.
//
// Results: S_OK; kNotFound when the key or value does not exist;
// E_INVALIDARG for a path that is not acceptable; E_ACCESSDENIED deleting a
// key with subkeys (deleteKey) or the root; kBadKey, kTooLarge; other file
// errors as hresultFromErrno.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/api.h"
#include "platform/com/types.h"

namespace zrix::registry {

enum class Root { ClassesRoot, CurrentUser, LocalMachine };

enum class ValueType : std::uint32_t { String = 1, ExpandString = 2, Dword = 4 };

struct Value {
  ValueType type = ValueType::String;
  std::string text;         // String, ExpandString (never expanded)
  std::uint32_t dword = 0;  // Dword

  static Value string(std::string text) { return {ValueType::String, std::move(text), 0}; }
  static Value number(std::uint32_t n) { return {ValueType::Dword, {}, n}; }
  friend bool operator==(const Value&, const Value&) = default;
};

struct NamedValue {
  std::string name;  // "" is the key's default value
  Value value;
};

inline constexpr HRESULT kNotFound = hresultFromWin32(2);     // ERROR_FILE_NOT_FOUND
inline constexpr HRESULT kBadKey = hresultFromWin32(1010);     // ERROR_BADKEY
inline constexpr HRESULT kTooLarge = hresultFromWin32(223);    // ERROR_FILE_TOO_LARGE
// The most a key's value file holds (all its values), 1 MiB.
inline constexpr std::size_t kMaxKeyFileBytes = std::size_t{1} << 20;

// Hive directories as they are now (the environment is read on each call).
ZRIX_COM_API std::filesystem::path machineHive();
ZRIX_COM_API std::filesystem::path userHive();

ZRIX_COM_API HRESULT createKey(Root root, std::string_view path);
ZRIX_COM_API bool keyExists(Root root, std::string_view path);
// Creates the key (and its parents) when missing.
ZRIX_COM_API HRESULT setValue(Root root, std::string_view path, std::string_view name, const Value& value);
ZRIX_COM_API HRESULT queryValue(Root root, std::string_view path, std::string_view name, Value& out);
// A String or ExpandString value's text; E_INVALIDARG (Win32 "datatype
// mismatch" is not a thing here) for a Dword.
ZRIX_COM_API HRESULT queryText(Root root, std::string_view path, std::string_view name, std::string& out);
ZRIX_COM_API HRESULT deleteValue(Root root, std::string_view path, std::string_view name);
// Deletes a key that has no subkeys.
ZRIX_COM_API HRESULT deleteKey(Root root, std::string_view path);
// Deletes a key with everything below it.
ZRIX_COM_API HRESULT deleteTree(Root root, std::string_view path);
// Names of the subkeys, in their first spelling, sorted without case.
ZRIX_COM_API HRESULT enumSubkeys(Root root, std::string_view path, std::vector<std::string>& out);
ZRIX_COM_API HRESULT enumValues(Root root, std::string_view path, std::vector<NamedValue>& out);

// The writer lock of the hive of `root` (CurrentUser or LocalMachine; the
// classes view has two hives, so E_INVALIDARG), held while the object
// lives: every change this thread makes meanwhile takes the lock again
// without waiting, and the whole series is one step for every other writer
// of the hive, in this process or another (removing a tree and writing it
// again, a whole registration). Hold one hive's lock at a time.
class HiveWriteLock {
 public:
  ZRIX_COM_API explicit HiveWriteLock(Root root);
  ZRIX_COM_API ~HiveWriteLock();
  HiveWriteLock(const HiveWriteLock&) = delete;
  HiveWriteLock& operator=(const HiveWriteLock&) = delete;
  // S_OK once held; why it could not be taken otherwise.
  HRESULT result() const { return result_; }

 private:
  std::filesystem::path hive_;
  HRESULT result_ = S_OK;
};

}  // namespace zrix::registry
