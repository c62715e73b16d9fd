#include "platform/com/typelib.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "platform/com/object.h"
#include "platform/com/utf.h"
#include "platform/com/wrappers.h"
#include "platform/process/process.h"
#include "platform/registry/key_name.h"
#include "platform/registry/registrar.h"

namespace {

using zrix::typelib::LibraryDescription;
using zrix::typelib::Member;
using zrix::typelib::TypeDescription;
namespace reg = zrix::registry;

struct Published {
  const LibraryDescription* library;
  std::string module;  // real path of the module that holds the description
};

std::mutex& publishedMutex() {
  static std::mutex m;
  return m;
}
std::vector<Published>& published() {
  static auto* list = new std::vector<Published>;  // outlives every module's statics
  return *list;
}

HRESULT setText(BSTR* out, const std::string& text) {
  if (!out) return S_OK;
  *out = zrix::bstrFromUtf8(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT document(const std::string& name, const std::string& help, DWORD context, const std::string& file, BSTR* n,
                 BSTR* d, DWORD* c, BSTR* f) {
  if (c) *c = context;
  HRESULT hr = setText(n, name);
  if (SUCCEEDED(hr)) hr = setText(d, help);
  if (SUCCEEDED(hr)) hr = setText(f, file);
  return hr;
}

class TypeLib;

class TypeInfo : public zrix::ComClass<TypeInfo, ITypeInfo> {
 public:
  void attach(TypeLib* library, std::uint32_t index);
  ~TypeInfo() override;

  HRESULT GetTypeAttr(TYPEATTR** out) override;
  void ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }
  HRESULT GetContainingTypeLib(ITypeLib** out, std::uint32_t* index) override;
  HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) override;
  HRESULT GetIDsOfNames(LPOLESTR* names, std::uint32_t count, MEMBERID* ids) override {
    if (!names || !ids) return E_INVALIDARG;
    HRESULT hr = S_OK;
    for (std::uint32_t i = 0; i < count; ++i) {
      ids[i] = MEMBERID_NIL;
      const std::string wanted = names[i] ? zrix::utf16ToUtf8(names[i]) : "";
      for (const Member& m : type().members) {
        if (reg::equalsIgnoringCase(m.name, wanted)) {
          ids[i] = m.id;
          break;
        }
      }
      if (ids[i] == MEMBERID_NIL) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  HRESULT GetNames(MEMBERID id, BSTR* names, std::uint32_t max, std::uint32_t* count) override {
    if (!names || !count) return E_INVALIDARG;
    *count = 0;
    const Member* m = find(id);
    if (!m) return TYPE_E_ELEMENTNOTFOUND;
    std::vector<std::string> all{m->name};
    all.insert(all.end(), m->params.begin(), m->params.end());
    for (const auto& name : all) {
      if (*count == max) break;
      names[(*count)++] = zrix::bstrFromUtf8(name);
    }
    return S_OK;
  }
  HRESULT GetImplTypeFlags(std::uint32_t index, std::int32_t* flags) override {
    if (!flags) return E_INVALIDARG;
    if (index >= type().implemented.size()) return TYPE_E_ELEMENTNOTFOUND;
    *flags = type().implemented[index].flags;
    return S_OK;
  }
  HRESULT GetImplTypeGuid(std::uint32_t index, GUID* out) override {
    if (!out) return E_INVALIDARG;
    if (index >= type().implemented.size()) return TYPE_E_ELEMENTNOTFOUND;
    *out = type().implemented[index].iid;
    return S_OK;
  }
  HRESULT GetDescription(const TypeDescription** out) override {
    if (!out) return E_POINTER;
    *out = &type();
    return S_OK;
  }

 private:
  const TypeDescription& type() const;
  const Member* find(MEMBERID id) const {
    for (const Member& m : type().members) {
      if (m.id == id) return &m;
    }
    return nullptr;
  }
  TypeLib* library_ = nullptr;
  std::uint32_t index_ = 0;
};

class TypeLib : public zrix::ComClass<TypeLib, ITypeLib> {
 public:
  void attach(const LibraryDescription* library) { library_ = library; }
  const LibraryDescription& library() const { return *library_; }

  std::uint32_t GetTypeInfoCount() override { return static_cast<std::uint32_t>(library_->types.size()); }
  HRESULT GetTypeInfo(std::uint32_t index, ITypeInfo** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (index >= library_->types.size()) return TYPE_E_ELEMENTNOTFOUND;
    auto* info = zrix::newObject<TypeInfo>();
    if (!info) return E_OUTOFMEMORY;
    info->attach(this, index);
    *out = info;
    return S_OK;
  }
  HRESULT GetTypeInfoType(std::uint32_t index, TYPEKIND* kind) override {
    if (!kind) return E_INVALIDARG;
    if (index >= library_->types.size()) return TYPE_E_ELEMENTNOTFOUND;
    *kind = library_->types[index].kind;
    return S_OK;
  }
  HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    for (std::uint32_t i = 0; i < library_->types.size(); ++i) {
      if (library_->types[i].guid == guid) return GetTypeInfo(i, out);
    }
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetLibAttr(TLIBATTR** out) override {
    if (!out) return E_INVALIDARG;
    *out = new (std::nothrow) TLIBATTR{library_->libid, library_->lcid, library_->syskind, library_->major,
                                       library_->minor, 0};
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  void ReleaseTLibAttr(TLIBATTR* attr) override { delete attr; }
  HRESULT GetDocumentation(std::int32_t index, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) override {
    if (index == -1) {
      return document(library_->name, library_->help, library_->helpContext, library_->helpFile, name, doc, helpContext,
                      helpFile);
    }
    if (index < 0 || static_cast<std::size_t>(index) >= library_->types.size()) return TYPE_E_ELEMENTNOTFOUND;
    const TypeDescription& t = library_->types[static_cast<std::size_t>(index)];
    return document(t.name, t.help, t.helpContext, library_->helpFile, name, doc, helpContext, helpFile);
  }
  HRESULT GetDescription(const LibraryDescription** out) override {
    if (!out) return E_POINTER;
    *out = library_;
    return S_OK;
  }

 private:
  const LibraryDescription* library_ = nullptr;
};

void TypeInfo::attach(TypeLib* library, std::uint32_t index) {
  library_ = library;
  library_->AddRef();
  index_ = index;
}
TypeInfo::~TypeInfo() {
  if (library_) library_->Release();
}
const TypeDescription& TypeInfo::type() const { return library_->library().types[index_]; }

HRESULT TypeInfo::GetTypeAttr(TYPEATTR** out) {
  if (!out) return E_INVALIDARG;
  const TypeDescription& t = type();
  std::uint16_t funcs = 0, vars = 0;
  for (const Member& m : t.members) (m.kind == zrix::typelib::MemberKind::Constant ? vars : funcs)++;
  const LibraryDescription& lib = library_->library();
  *out = new (std::nothrow) TYPEATTR{t.guid, lib.lcid, t.kind, funcs, vars,
                                     static_cast<std::uint16_t>(t.implemented.size()), t.flags, lib.major, lib.minor};
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT TypeInfo::GetContainingTypeLib(ITypeLib** out, std::uint32_t* index) {
  if (!out) return E_INVALIDARG;
  library_->AddRef();
  *out = library_;
  if (index) *index = index_;
  return S_OK;
}

HRESULT TypeInfo::GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) {
  const std::string& file = library_->library().helpFile;
  if (id == MEMBERID_NIL) return document(type().name, type().help, type().helpContext, file, name, doc, helpContext, helpFile);
  const Member* m = find(id);
  if (!m) return TYPE_E_ELEMENTNOTFOUND;
  return document(m->name, m->help, 0, file, name, doc, helpContext, helpFile);
}

HRESULT wrap(const LibraryDescription* library, ITypeLib** out) {
  auto* lib = zrix::newObject<TypeLib>();
  if (!lib) return E_OUTOFMEMORY;
  lib->attach(library);
  *out = lib;
  return S_OK;
}

std::string realPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  std::string out = real ? real : "";
  std::free(real);
  return out;
}

const LibraryDescription* findPublished(REFGUID libid, std::uint16_t major, std::uint16_t minor) {
  std::lock_guard lock(publishedMutex());
  const auto& list = published();
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (it->library->libid == libid && it->library->major == major && it->library->minor >= minor) return it->library;
  }
  return nullptr;
}

std::string hexNumber(unsigned n) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", n);
  return text;
}

std::string versionKey(REFGUID libid, std::uint16_t major, std::uint16_t minor) {
  return "TypeLib\\" + zrix::guidText(libid) + "\\" + hexNumber(major) + "." + hexNumber(minor);
}

HRESULT registerLibrary(ITypeLib* library, LPCOLESTR fullPath, LPCOLESTR helpDir, reg::Scope scope) {
  const LibraryDescription* d = nullptr;
  if (!library || !fullPath || FAILED(library->GetDescription(&d)) || !d) return E_INVALIDARG;
  const std::string libid = zrix::guidText(d->libid);
  const std::string version = hexNumber(d->major) + "." + hexNumber(d->minor);
  reg::RegKey versionKey{version, reg::KeyRule::ForceRemove,
                         {{"", reg::Value::string(d->help.empty() ? d->name : d->help)}},
                         {{"FLAGS", reg::KeyRule::Plain, {{"", reg::Value::string("0")}}, {}},
                          {hexNumber(d->lcid), reg::KeyRule::Plain, {},
                           {{"win64", reg::KeyRule::Plain, {{"", reg::Value::string(zrix::utf16ToUtf8(fullPath))}}, {}}}}}};
  if (helpDir) versionKey.subkeys.push_back({"HELPDIR", reg::KeyRule::Plain, {{"", reg::Value::string(zrix::utf16ToUtf8(helpDir))}}, {}});
  std::vector<reg::RegKey> table = {{"TypeLib", reg::KeyRule::NoRemove, {}, {{libid, reg::KeyRule::Plain, {}, {versionKey}}}}};
  reg::RegKey interfaces{"Interface", reg::KeyRule::NoRemove, {}, {}};
  for (const auto& t : d->types) {
    if (t.kind != TKIND_INTERFACE && t.kind != TKIND_DISPATCH) continue;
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
  if (!reg::keyExists(root, classes + versionKey(libid, major, minor))) return TYPE_E_LIBNOTREGISTERED;
  std::vector<std::string> interfaces;
  reg::enumSubkeys(root, classes + "Interface", interfaces);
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
  if (SUCCEEDED(reg::enumSubkeys(root, classes + "TypeLib\\" + id, left)) && left.empty()) {
    reg::deleteKey(root, classes + "TypeLib\\" + id);
  }
  return S_OK;
}

}  // namespace

namespace zrix::typelib {

void publishTypeLibrary(const LibraryDescription& library) {
  const std::string module = zrix::modulePath(&library);
  std::lock_guard lock(publishedMutex());
  published().push_back({&library, module});
}

}  // namespace zrix::typelib

extern "C" {

HRESULT LoadTypeLib(LPCOLESTR path, ITypeLib** out) {
  if (!path || !out) return E_INVALIDARG;
  *out = nullptr;
  const std::string file = zrix::utf16ToUtf8(path);
  if (file.empty() || file[0] != '/') return TYPE_E_CANTLOADLIBRARY;
  const std::string real = realPath(file);
  if (real.empty() || !::dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL)) return TYPE_E_CANTLOADLIBRARY;
  const LibraryDescription* found = nullptr;
  {
    std::lock_guard lock(publishedMutex());
    for (const auto& p : published()) {
      if (p.module == real) found = p.library;
    }
  }
  return found ? wrap(found, out) : TYPE_E_CANTLOADLIBRARY;
}

HRESULT LoadRegTypeLib(REFGUID libid, std::uint16_t major, std::uint16_t minor, LCID, ITypeLib** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (const LibraryDescription* library = findPublished(libid, major, minor)) return wrap(library, out);
  const std::string key = versionKey(libid, major, minor);
  std::vector<std::string> locales;
  if (FAILED(reg::enumSubkeys(reg::Root::ClassesRoot, key, locales))) return TYPE_E_LIBNOTREGISTERED;
  for (const auto& locale : locales) {
    std::string path;
    if (FAILED(reg::queryText(reg::Root::ClassesRoot, key + "\\" + locale + "\\win64", "", path))) continue;
    ITypeLib* loaded = nullptr;
    if (SUCCEEDED(LoadTypeLib(zrix::utf8ToUtf16(path).c_str(), &loaded))) loaded->Release();
    if (const LibraryDescription* library = findPublished(libid, major, minor)) return wrap(library, out);
  }
  return TYPE_E_LIBNOTREGISTERED;
}

HRESULT RegisterTypeLib(ITypeLib* library, LPCOLESTR fullPath, LPCOLESTR helpDir) {
  return registerLibrary(library, fullPath, helpDir, reg::Scope::Machine);
}

HRESULT RegisterTypeLibForUser(ITypeLib* library, LPCOLESTR fullPath, LPCOLESTR helpDir) {
  return registerLibrary(library, fullPath, helpDir, reg::Scope::User);
}

HRESULT UnRegisterTypeLib(REFGUID libid, std::uint16_t major, std::uint16_t minor, LCID, SYSKIND) {
  return unregisterLibrary(libid, major, minor, reg::Scope::Machine);
}

HRESULT UnRegisterTypeLibForUser(REFGUID libid, std::uint16_t major, std::uint16_t minor, LCID, SYSKIND) {
  return unregisterLibrary(libid, major, minor, reg::Scope::User);
}

}  // extern "C"
