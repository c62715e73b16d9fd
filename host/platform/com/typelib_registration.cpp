// Registration of type libraries under HKCR\TypeLib and HKCR\Interface, for
// the machine or for the user.
#include <cstdio>
#include <vector>

#include "platform/com/typelib.h"
#include "platform/com/typelib_internal.h"
#include "platform/com/utf.h"
#include "platform/registry/key_name.h"
#include "platform/registry/registrar.h"

namespace zrix::typelib {

// A 32-bit value gives at most eight digits and the terminator, so the 16-byte buffer cannot cut
// it short. There is no prefix or padding: 10 becomes "a" and 0x0409 becomes "409".
std::string hexNumber(unsigned n) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", n);
  return text;
}

// Version 10.2 ends in "\a.2", not "\10.2". registerLibrary nests its keys to the same path, so a
// change of format here must be made there too, or unregisterLibrary will not find what was
// registered.
std::string versionKey(REFGUID libid, std::uint16_t major, std::uint16_t minor) {
  return "TypeLib\\" + zrix::guidText(libid) + "\\" + hexNumber(major) + "." + hexNumber(minor);
}

}  // namespace zrix::typelib

namespace {

using zrix::typelib::hexNumber;
using zrix::typelib::LibraryDescription;
using zrix::typelib::versionKey;
namespace reg = zrix::registry;

// Builds the whole key tree in memory and hands it to applyRegistration in one call, so nothing is
// written if the arguments are refused.
HRESULT registerLibrary(ITypeLib* library, LPCOLESTR fullPath, LPCOLESTR helpDir, reg::Scope scope) {
  const LibraryDescription* d = nullptr;
  // The tests run left to right, so library is known to be non-null before it is called. A failed
  // GetDescription also comes back as E_INVALIDARG, not as its own code.
  if (!library || !fullPath || FAILED(library->GetDescription(&d)) || !d) return E_INVALIDARG;
  const std::string libid = zrix::guidText(d->libid);
  const std::string version = hexNumber(d->major) + "." + hexNumber(d->minor);
  // The key's default value is the help text, or the library's name when that is empty. The path
  // sits under the locale in hexadecimal, then "win64".
  reg::RegKey versionKey{version, reg::KeyRule::ForceRemove,
                         {{"", reg::Value::string(d->help.empty() ? d->name : d->help)}},
                         {{"FLAGS", reg::KeyRule::Plain, {{"", reg::Value::string("0")}}, {}},
                          {hexNumber(d->lcid), reg::KeyRule::Plain, {},
                           {{"win64", reg::KeyRule::Plain, {{"", reg::Value::string(zrix::utf16ToUtf8(fullPath))}}, {}}}}}};
  if (helpDir) versionKey.subkeys.push_back({"HELPDIR", reg::KeyRule::Plain, {{"", reg::Value::string(zrix::utf16ToUtf8(helpDir))}}, {}});
  // TypeLib and Interface are shared by all registered libraries, hence NoRemove on both, while
  // ForceRemove is kept for the version key and the single interface keys.
  std::vector<reg::RegKey> table = {{"TypeLib", reg::KeyRule::NoRemove, {}, {{libid, reg::KeyRule::Plain, {}, {versionKey}}}}};
  reg::RegKey interfaces{"Interface", reg::KeyRule::NoRemove, {}, {}};
  for (const auto& t : d->types) {
    if (t.kind != TKIND_INTERFACE && t.kind != TKIND_DISPATCH) continue;
    // The libid stored as the default value of this TypeLib subkey is what unregisterLibrary reads
    // to tell whose interface it is.
    interfaces.subkeys.push_back({zrix::guidText(t.guid), reg::KeyRule::ForceRemove, {{"", reg::Value::string(t.name)}},
                                  {{"TypeLib", reg::KeyRule::Plain,
                                    {{"", reg::Value::string(libid)}, {"Version", reg::Value::string(version)}}, {}}}});
  }
  table.push_back(std::move(interfaces));
  return reg::applyRegistration(table, {}, scope, true);
}

HRESULT unregisterLibrary(REFGUID libid, std::uint16_t major, std::uint16_t minor, reg::Scope scope) {
  const reg::Root root = scope == reg::Scope::User ? reg::Root::CurrentUser : reg::Root::LocalMachine;
  const std::string classes = "Software\\Classes\\";
  const std::string id = zrix::guidText(libid);
  // One step for other writers: a key another one removed first is gone.
  reg::HiveWriteLock lock(root);
  if (FAILED(lock.result())) return lock.result();
  // Checked before anything is deleted, so an unregistered version leaves the registry as it was.
  if (!reg::keyExists(root, classes + versionKey(libid, major, minor))) return TYPE_E_LIBNOTREGISTERED;
  std::vector<std::string> interfaces;
  reg::enumSubkeys(root, classes + "Interface", interfaces);
  // The names were collected beforehand, so deleting keys in this loop does not disturb the
  // enumeration. The version key goes last: if a deletion fails here, a second call still passes
  // the check above and can carry on.
  for (const auto& iid : interfaces) {
    std::string owner;
    if (SUCCEEDED(reg::queryText(root, classes + "Interface\\" + iid + "\\TypeLib", "", owner)) &&
        reg::equalsIgnoringCase(owner, id)) {
      const HRESULT hr = reg::deleteTree(root, classes + "Interface\\" + iid);
      if (FAILED(hr) && hr != reg::kNotFound) return hr;
    }
  }
  HRESULT hr = reg::deleteTree(root, classes + versionKey(libid, major, minor));
  if (FAILED(hr) && hr != reg::kNotFound) return hr;
  std::vector<std::string> left;
  // The libid key is shared by the library's versions and goes only when no subkey is left. The
  // result of this last deletion does not change the answer.
  if (SUCCEEDED(reg::enumSubkeys(root, classes + "TypeLib\\" + id, left)) && left.empty()) {
    reg::deleteKey(root, classes + "TypeLib\\" + id);
  }
  return S_OK;
}

}  // namespace

extern "C" {

HRESULT RegisterTypeLib(ITypeLib* library, LPCOLESTR fullPath, LPCOLESTR helpDir) {
  return registerLibrary(library, fullPath, helpDir, reg::Scope::Machine);
}

HRESULT RegisterTypeLibForUser(ITypeLib* library, LPCOLESTR fullPath, LPCOLESTR helpDir) {
  return registerLibrary(library, fullPath, helpDir, reg::Scope::User);
}

// Locale and system kind are ignored: the version key is deleted with all the locales below it.
HRESULT UnRegisterTypeLib(REFGUID libid, std::uint16_t major, std::uint16_t minor, LCID, SYSKIND) {
  return unregisterLibrary(libid, major, minor, reg::Scope::Machine);
}

HRESULT UnRegisterTypeLibForUser(REFGUID libid, std::uint16_t major, std::uint16_t minor, LCID, SYSKIND) {
  return unregisterLibrary(libid, major, minor, reg::Scope::User);
}

}  // extern "C"
