// The classes our runtime answers itself: the global interface table and
// the component-categories manager.
#include <atomic>
#include <map>
#include <new>
#include <mutex>
#include <vector>

#include "platform/com/categories.h"
#include "platform/com/git.h"
#include "platform/com/object.h"
#include "platform/com/runtime.h"
#include "platform/com/wrappers.h"
#include "platform/registry/registry.h"

namespace {

using zrix::ComPtr;
namespace reg = zrix::registry;

// Maps cookies to owned references under one mutex. QueryInterface and the release in a revoke run
// outside that mutex, because an object that called back into the table would deadlock on the
// non-recursive lock.
class GlobalInterfaceTable : public zrix::ComClass<GlobalInterfaceTable, IGlobalInterfaceTable> {
 public:
  HRESULT RegisterInterfaceInGlobal(IUnknown* object, REFIID riid, DWORD* cookie) override {
    if (!object || !cookie) return E_INVALIDARG;
    *cookie = 0;
    ComPtr<IUnknown> held;
    const HRESULT hr = object->QueryInterface(riid, held.putVoid());
    if (FAILED(hr)) return hr;
    std::lock_guard lock(mutex_);
    // Zero is skipped, and after the counter wraps, cookies still in use are stepped over: from
    // 0xFFFFFFFF with only 1 in use, it passes 0 and 1 and settles on 2.
    do {
      ++next_;
    } while (next_ == 0 || entries_.count(next_));
    try {
      entries_.emplace(next_, Entry{std::move(held), riid});
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    *cookie = next_;
    return S_OK;
  }
  HRESULT RevokeInterfaceFromGlobal(DWORD cookie) override {
    // Declared before the guard, so it is destroyed after the guard has unlocked.
    ComPtr<IUnknown> released;  // let go outside the lock
    std::lock_guard lock(mutex_);
    auto it = entries_.find(cookie);
    if (it == entries_.end()) return E_INVALIDARG;
    released = std::move(it->second.object);
    entries_.erase(it);
    return S_OK;
  }
  HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID riid, void** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    // This second reference keeps the object alive if another thread revokes the cookie between
    // the unlock and the query.
    ComPtr<IUnknown> object;
    {
      std::lock_guard lock(mutex_);
      auto it = entries_.find(cookie);
      if (it == entries_.end()) return E_INVALIDARG;
      object = it->second.object;
    }
    return object->QueryInterface(riid, out);
  }

 private:
  struct Entry {
    ComPtr<IUnknown> object;
    IID iid;
  };
  std::mutex mutex_;
  std::map<DWORD, Entry> entries_;
  DWORD next_ = 0;
};

// Walks its own snapshot of ids, so later registry changes do not show. position_ never exceeds
// ids_.size(), which the subtraction in Skip relies on.
class ClsidEnumerator : public zrix::ComClass<ClsidEnumerator, IEnumCLSID> {
 public:
  // Takes no lock, so it must be called before the object is handed out, as Clone and
  // EnumClassesOfCategories do.
  void assign(std::vector<CLSID> ids, std::size_t position = 0) {
    ids_ = std::move(ids);
    position_ = position;
  }
  HRESULT Next(ULONG count, CLSID* ids, ULONG* fetched) override {
    // fetched may be null when at most one id is asked for, since the return code then tells
    // whether it arrived.
    if (!ids || (count > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    zrix::ObjectLock lock(*this);
    while (n < count && position_ < ids_.size()) ids[n++] = ids_[position_++];
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    zrix::ObjectLock lock(*this);
    const std::size_t left = ids_.size() - position_;
    // Comparing with what is left clamps the move at the end: skipping 5 with 2 left moves 2 and
    // answers S_FALSE.
    position_ += count < left ? count : left;
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    zrix::ObjectLock lock(*this);
    position_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumCLSID** out) override {
    if (!out) return E_POINTER;
    auto* copy = zrix::newObject<ClsidEnumerator>();
    if (!copy) return E_OUTOFMEMORY;
    zrix::ObjectLock lock(*this);
    copy->assign(ids_, position_);
    *out = copy;
    return S_OK;
  }

 private:
  std::vector<CLSID> ids_;
  std::size_t position_ = 0;
};

bool hasCategory(const std::string& classKey, const char* kind, REFGUID catid) {
  return reg::keyExists(reg::Root::ClassesRoot, classKey + "\\" + kind + "\\" + zrix::guidText(catid));
}

bool matches(const std::string& classKey, ULONG implementedCount, const CATID* implemented, bool all) {
  if (implementedCount == kAnyCategories) return true;
  for (ULONG i = 0; i < implementedCount; ++i) {
    const bool has = hasCategory(classKey, "Implemented Categories", implemented[i]);
    if (has && !all) return true;
    if (!has && all) return false;
  }
  // Reached when no entry decided the result: no hit in the any mode, no miss in the all mode. An
  // empty list therefore matches nothing in the first and everything in the second.
  return all;
}

// Every required category of the class is one the caller accepts.
bool requirementsMet(const std::string& classKey, ULONG requiredCount, const CATID* required) {
  if (requiredCount == kAnyCategories) return true;
  std::vector<std::string> needed;
  // A failed listing, such as for a class without this key, counts as having no requirements.
  if (FAILED(reg::enumSubkeys(reg::Root::ClassesRoot, classKey + "\\Required Categories", needed))) return true;
  for (const auto& text : needed) {
    const auto catid = zrix::parseGuid(std::string_view(text));
    bool accepted = false;
    // A subkey name that does not parse as a GUID skips the loop and stays unaccepted, so the
    // class is rejected. With requiredCount 0, a single required category is enough to reject it.
    for (ULONG i = 0; catid && i < requiredCount; ++i) accepted = accepted || required[i] == *catid;
    if (!accepted) return false;
  }
  return true;
}

class CategoriesManager : public zrix::ComClass<CategoriesManager, ICatInformation> {
 public:
  HRESULT EnumClassesOfCategories(ULONG implementedCount, const CATID* implemented, ULONG requiredCount,
                                  const CATID* required, IEnumCLSID** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // A null array is accepted only when its count is 0 or kAnyCategories, the cases in which it
    // is never read.
    if ((implementedCount != kAnyCategories && implementedCount && !implemented) ||
        (requiredCount != kAnyCategories && requiredCount && !required)) {
      return E_INVALIDARG;
    }
    std::vector<std::string> classes;
    std::vector<CLSID> found;
    const HRESULT listed = reg::enumSubkeys(reg::Root::ClassesRoot, "CLSID", classes);
    // A missing CLSID key means that no classes are registered and yields an empty enumerator, not
    // an error.
    if (FAILED(listed) && listed != reg::kNotFound) return listed;
    for (const auto& name : classes) {
      const auto clsid = zrix::parseGuid(std::string_view(name));
      if (!clsid) continue;
      const std::string key = "CLSID\\" + name;
      if (matches(key, implementedCount, implemented, false) && requirementsMet(key, requiredCount, required)) {
        found.push_back(*clsid);
      }
    }
    auto* enumerator = zrix::newObject<ClsidEnumerator>();
    if (!enumerator) return E_OUTOFMEMORY;
    enumerator->assign(std::move(found));
    *out = enumerator;
    return S_OK;
  }
  HRESULT IsClassOfCategories(REFCLSID clsid, ULONG implementedCount, const CATID* implemented,
                              ULONG requiredCount, const CATID* required) override {
    const std::string key = "CLSID\\" + zrix::guidText(clsid);
    if (!reg::keyExists(reg::Root::ClassesRoot, key)) return REGDB_E_CLASSNOTREG;
    return matches(key, implementedCount, implemented, true) && requirementsMet(key, requiredCount, required)
               ? S_OK
               : S_FALSE;
  }
};

// The one object of class T, kept for the life of the process; null when
// it cannot be made now (no memory), in which case a later call tries again.
template <typename T>
IUnknown* processWide() {
  // Double-checked creation: the acquire load pairs with the release store, so a thread that sees
  // the pointer also sees the finished object. The second load can be relaxed because the mutex
  // already orders it. The returned pointer carries no reference for the caller, who obtains one
  // through QueryInterface.
  static std::atomic<IUnknown*> instance{nullptr};
  static std::mutex creation;
  if (IUnknown* made = instance.load(std::memory_order_acquire)) return made;
  std::lock_guard lock(creation);
  if (IUnknown* made = instance.load(std::memory_order_relaxed)) return made;
  auto* p = zrix::newObject<T>();
  if (p) instance.store(p->identity(), std::memory_order_release);
  return p ? p->identity() : nullptr;
}

// Both are process-wide singletons; their factories hand out the one object.
template <typename T>
HRESULT singletonClassObject(REFCLSID, REFIID riid, void** out) {
  // Being local to the template, Factory is a distinct type for each T, so processWide<Factory>
  // keeps a separate factory per class.
  struct Factory : zrix::ComClass<Factory, IClassFactory> {
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** result) override {
      if (!result) return E_POINTER;
      *result = nullptr;
      // The shared object exists independently of this call, so it cannot become part of the
      // caller's outer object.
      if (outer) return CLASS_E_NOAGGREGATION;
      IUnknown* instance = processWide<T>();
      if (!instance) return E_OUTOFMEMORY;
      return instance->QueryInterface(riid, result);
    }
    HRESULT LockServer(int) override { return S_OK; }
  };
  if (!out) return E_POINTER;
  IUnknown* factory = processWide<Factory>();
  if (!factory) return E_OUTOFMEMORY;
  return factory->QueryInterface(riid, out);
}

// The bool exists for its initializer, which registers both classes during static initialization;
// the objects themselves are made on first request.
const bool registered = [] {
  zrix::registerBuiltInClass(CLSID_StdGlobalInterfaceTable, singletonClassObject<GlobalInterfaceTable>);
  zrix::registerBuiltInClass(CLSID_StdComponentCategoriesMgr, singletonClassObject<CategoriesManager>);
  return true;
}();

}  // namespace

namespace zrix {

registry::RegKey implementedCategoryKey(REFGUID catid) {
  // Only the parent key, which categories share, carries NoRemove; the {catid} key below it is
  // Plain.
  return {"Implemented Categories", registry::KeyRule::NoRemove, {}, {{guidText(catid), registry::KeyRule::Plain, {}, {}}}};
}

}  // namespace zrix
