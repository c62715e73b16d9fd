/*
 * Serves type information from description tables that modules compile in and publish. A
 * process-wide list, guarded by one mutex, maps each published table to the module holding it, and
 * the two load functions search it, loading a module first where needed so that its initialisers
 * can publish. A TypeLib is a thin view over one table and a TypeInfo a view over one row of it,
 * which holds a reference on its TypeLib. Types refer to each other by GUID in the tables and by
 * packed numbers towards callers, with the helpers at the top converting between the two.
 */
#include "platform/com/typelib.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "platform/com/object.h"
#include "platform/com/typelib_internal.h"
#include "platform/com/utf.h"
#include "platform/com/wrappers.h"
#include "platform/process/process.h"
#include "platform/registry/key_name.h"
#include "platform/registry/registry.h"

namespace {

using zrix::typelib::LibraryDescription;
using zrix::typelib::Member;
using zrix::typelib::MemberKind;
using zrix::typelib::TypeDescription;
namespace reg = zrix::registry;

// One entry of the list. LoadTypeLib compares the module as plain text with a resolved path, so a
// path through a symbolic link would not match here.
struct Published {
  const LibraryDescription* library;
  std::string module;  // real path of the module that holds the description
};

// Guards the list that published() returns. Being local to a function, the mutex is constructed on
// first use, so a static initialiser may publish before the rest of this file's statics exist.
std::mutex& publishedMutex() {
  static std::mutex m;
  return m;
}
// Returns the list without locking it: the caller holds publishedMutex for as long as it uses the
// reference.
std::vector<Published>& published() {
  static auto* list = new std::vector<Published>;  // outlives every module's statics
  return *list;
}

// A null out means the caller does not want this text and counts as success. Otherwise the caller
// owns the new BSTR.
HRESULT setText(BSTR* out, const std::string& text) {
  if (!out) return S_OK;
  *out = zrix::bstrFromUtf8(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Shared by both GetDocumentation methods. Each output pointer may be null on its own, and the
// texts are allocated in turn until one fails.
HRESULT document(const std::string& name, const std::string& help, DWORD context, const std::string& file, BSTR* n,
                 BSTR* d, DWORD* c, BSTR* f) {
  if (c) *c = context;
  HRESULT hr = setText(n, name);
  if (SUCCEEDED(hr)) hr = setText(d, help);
  if (SUCCEEDED(hr)) hr = setText(f, file);
  return hr;
}

// References (HREFTYPE) name a type of the library by its index, and the
// k-th type of the j-th imported library (counted from 0) as
// (j + 1) << 16 | k.
constexpr unsigned kImportShift = 16;
// The low 16 bits hold the type's index. For example 0x00020003 is type 3 of imports[1], while a
// plain 3 is type 3 of the library itself; storing j + 1 keeps the first import apart from the
// library's own types.
constexpr HREFTYPE kIndexMask = (1u << kImportShift) - 1;

// Own types are searched before the imports, so a GUID present in both yields the library's own
// type. An import without a table is skipped but still keeps its number, which targetOf relies on.
std::optional<HREFTYPE> referenceOf(const LibraryDescription& library, const GUID& guid) {
  for (std::size_t i = 0; i < library.types.size(); ++i) {
    if (library.types[i].guid == guid) return static_cast<HREFTYPE>(i);
  }
  for (std::size_t j = 0; j < library.imports.size(); ++j) {
    const LibraryDescription* imported = library.imports[j].library;
    for (std::size_t k = 0; imported && k < imported->types.size(); ++k) {
      if (imported->types[k].guid == guid) return static_cast<HREFTYPE>(((j + 1) << kImportShift) | k);
    }
  }
  return std::nullopt;
}

// The library that holds the type a reference names, and its index there.
struct Target {
  const LibraryDescription* library;
  std::uint32_t index;
  // Indexes without a check; targetOf has already verified that index lies within the library's
  // types.
  const TypeDescription& type() const { return library->types[index]; }
};

// The inverse of referenceOf. Callers can pass in any number through GetRefTypeInfo, so both
// halves are checked: 0x00020003 needs at least two imports, a table for the second, and at least
// four types in it.
std::optional<Target> targetOf(const LibraryDescription& library, HREFTYPE reference) {
  const std::size_t import = reference >> kImportShift;
  const LibraryDescription* owner = &library;
  if (import != 0) {
    if (import > library.imports.size() || !library.imports[import - 1].library) return std::nullopt;
    owner = library.imports[import - 1].library;
  }
  const std::uint32_t index = reference & kIndexMask;
  if (index >= owner->types.size()) return std::nullopt;
  return Target{owner, index};
}

// Goes through the packed reference so that a GUID leads to the same type here as it does for a
// caller of GetRefTypeInfo.
std::optional<Target> resolve(const LibraryDescription& library, const GUID& guid) {
  const auto reference = referenceOf(library, guid);
  return reference ? targetOf(library, *reference) : std::nullopt;
}

bool isFunction(const Member& m) { return m.kind != MemberKind::Constant; }

// The first member, in order, for which found(member, id) holds, with the
// id each member answers to: its own, or for a constant written without
// one, the first constant id plus its place among the constants.
template <typename Found>
const Member* findMember(const TypeDescription& type, Found&& found) {
  // Counts every constant, also those with an id of their own. Constants written with
  // MEMBERID_NIL, 5 and MEMBERID_NIL therefore answer to 0x40000000, 5 and 0x40000002.
  MEMBERID constants = 0;
  for (const Member& m : type.members) {
    const bool constant = !isFunction(m);
    const MEMBERID id = constant && m.id == MEMBERID_NIL ? zrix::typelib::kFirstConstantId + constants : m.id;
    constants += constant;
    if (found(m, id)) return &m;
  }
  return nullptr;
}

std::uint32_t functionCount(const TypeDescription& type) {
  std::uint32_t count = 0;
  for (const Member& m : type.members) count += isFunction(m);
  return count;
}

// The slots of an interface's virtual table, its bases' included; none when
// a base cannot be resolved (or the bases run deeper than any real chain,
// as a table whose bases form a circle would).
std::optional<std::uint32_t> slotsOf(const LibraryDescription& library, const TypeDescription& type, int depth = 0) {
  // An explicit slot count ends the recursion. The IUnknown entry has 3 slots and no members, so
  // an interface with 4 functions based directly on it has 3 + 4 = 7.
  if (type.slots != 0) return type.slots;
  const std::uint32_t own = functionCount(type);
  if (type.kind != TKIND_INTERFACE || type.implemented.empty()) return own;
  // For an interface the first implemented entry is its base.
  const auto base = resolve(library, type.implemented[0].iid);
  if (!base || depth > 32) return std::nullopt;
  // The base's own base is looked up in the library that holds the base, since its imports may
  // differ from this library's.
  const auto inherited = slotsOf(*base->library, base->type(), depth + 1);
  return inherited ? std::optional<std::uint32_t>(*inherited + own) : std::nullopt;
}

INVOKEKIND invokeKind(MemberKind kind) {
  switch (kind) {
    case MemberKind::PropertyGet: return INVOKE_PROPERTYGET;
    case MemberKind::PropertyPut: return INVOKE_PROPERTYPUT;
    default: return INVOKE_FUNC;
  }
}

// A VARDESC with the value it points at, freed as one.
struct VarDescBlock : VARDESC {
  VARIANT value;
};

// A FUNCDESC with the storage its pointers lead into, freed as one.
struct FuncDescBlock : FUNCDESC {
  std::vector<ELEMDESC> params;
  std::deque<TYPEDESC> held;  // what VT_PTR and VT_SAFEARRAY point at (a deque keeps addresses)
};

// Builds the chain of TYPEDESCs from the outside in: pointers, then the array, then the base type.
// One pointer to a BSTR gives VT_PTR in top and VT_BSTR in held; a pointer to a SAFEARRAY of BSTR
// gives VT_PTR, VT_SAFEARRAY, VT_BSTR. Returns false when a user-defined type is in neither the
// library nor its imports.
bool describe(const LibraryDescription& library, const zrix::typelib::Type& type, TYPEDESC& top,
              std::deque<TYPEDESC>& held) {
  TYPEDESC* at = &top;
  auto wrapIn = [&](VARTYPE vt) {
    at->vt = vt;
    at->lptdesc = &held.emplace_back();
    at = at->lptdesc;
  };
  for (int i = 0; i < type.pointers; ++i) wrapIn(VT_PTR);
  if (type.safeArray) wrapIn(VT_SAFEARRAY);
  at->vt = type.vt;
  if (type.vt == VT_USERDEFINED) {
    const auto reference = referenceOf(library, type.ref);
    if (!reference) return false;
    at->hreftype = *reference;
  }
  return true;
}

class TypeLib;

// One type of a library, named by its index. attach must come before any other call, since type()
// and library() go through library_ without a check.
class TypeInfo : public zrix::ComClass<TypeInfo, ITypeInfo> {
 public:
  void attach(TypeLib* library, std::uint32_t index);
  ~TypeInfo() override;

  HRESULT GetTypeAttr(TYPEATTR** out) override;
  HRESULT GetFuncDesc(std::uint32_t index, FUNCDESC** out) override;
  HRESULT GetVarDesc(std::uint32_t index, VARDESC** out) override;
  HRESULT GetNames(MEMBERID id, BSTR* names, std::uint32_t max, std::uint32_t* count) override {
    if (!names || !count) return E_INVALIDARG;
    *count = 0;
    const Member* m = find(id);
    if (!m) return TYPE_E_ELEMENTNOTFOUND;
    // Collects pointers to the texts first, so that the limit and the allocation failure are
    // handled in one loop for the member and its parameters alike.
    std::vector<const std::string*> all{&m->name};
    for (const auto& p : m->params) {
      if (!p.name.empty()) all.push_back(&p.name);
    }
    for (const std::string* name : all) {
      // Reaching max is no error: the names that fit are returned and count tells how many.
      if (*count == max) break;
      names[*count] = zrix::bstrFromUtf8(*name);
      // Frees the names already written, which also brings count back to 0, so the caller has
      // nothing to release after a failure.
      if (!names[*count]) {
        while (*count > 0) SysFreeString(names[--*count]);
        return E_OUTOFMEMORY;
      }
      ++*count;
    }
    return S_OK;
  }
  HRESULT GetRefTypeOfImplType(std::uint32_t index, HREFTYPE* out) override;
  HRESULT GetImplTypeFlags(std::uint32_t index, std::int32_t* flags) override {
    if (!flags) return E_INVALIDARG;
    if (index >= type().implemented.size()) return TYPE_E_ELEMENTNOTFOUND;
    *flags = type().implemented[index].flags;
    return S_OK;
  }
  // Looks up each entry as a member name; parameter names are not searched. An unknown name gets
  // MEMBERID_NIL and makes the result DISP_E_UNKNOWNNAME, but the remaining names are still
  // resolved.
  HRESULT GetIDsOfNames(LPOLESTR* names, std::uint32_t count, MEMBERID* ids) override {
    if (!names || !ids) return E_INVALIDARG;
    HRESULT hr = S_OK;
    for (std::uint32_t i = 0; i < count; ++i) {
      ids[i] = MEMBERID_NIL;
      const std::string wanted = names[i] ? zrix::utf16ToUtf8(names[i]) : "";
      findMember(type(), [&](const Member& m, MEMBERID id) {
        if (!reg::equalsIgnoringCase(m.name, wanted)) return false;
        ids[i] = id;
        return true;
      });
      if (ids[i] == MEMBERID_NIL) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) override;
  HRESULT GetRefTypeInfo(HREFTYPE reference, ITypeInfo** out) override;
  HRESULT GetContainingTypeLib(ITypeLib** out, std::uint32_t* index) override;
  void ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }
  // The cast back to the block type is required: it makes delete destroy the parameter array and
  // the held TYPEDESCs too. Only descriptions from GetFuncDesc may be passed.
  void ReleaseFuncDesc(FUNCDESC* desc) override { delete static_cast<FuncDescBlock*>(desc); }
  void ReleaseVarDesc(VARDESC* desc) override { delete static_cast<VarDescBlock*>(desc); }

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
  const LibraryDescription& library() const;
  // Matches the id a member answers to, including the computed ids of constants. MEMBERID_NIL is
  // refused because it stands for the type itself.
  const Member* find(MEMBERID wanted) const {
    if (wanted == MEMBERID_NIL) return nullptr;
    return findMember(type(), [&](const Member&, MEMBERID id) { return id == wanted; });
  }
  const Member* function(std::uint32_t index) const {
    for (const Member& m : type().members) {
      // The index drops only on functions, as the left side is tested first. With a method, a
      // constant and a method, index 1 falls to 0 at the first, ignores the second and returns the
      // third.
      if (isFunction(m) && index-- == 0) return &m;
    }
    return nullptr;
  }
  // A counted reference, taken in attach and given back in the destructor; null until attach.
  TypeLib* library_ = nullptr;
  std::uint32_t index_ = 0;
};

// Borrows its description and never frees it, so the table must outlive the object. attach must be
// called before any other method.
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
    // The new object takes a reference on this library, so a caller may release the library and
    // keep using the type.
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
  // Searches this library's own types, not those of its imports.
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
  HRESULT GetDocumentation(std::int32_t index, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) override {
    if (index == -1) {
      return document(library_->name, library_->help, library_->helpContext, library_->helpFile, name, doc, helpContext,
                      helpFile);
    }
    if (index < 0 || static_cast<std::size_t>(index) >= library_->types.size()) return TYPE_E_ELEMENTNOTFOUND;
    // A type has no help file of its own, so the library's is reported with the type's own texts
    // and context.
    const TypeDescription& t = library_->types[static_cast<std::size_t>(index)];
    return document(t.name, t.help, t.helpContext, library_->helpFile, name, doc, helpContext, helpFile);
  }
  void ReleaseTLibAttr(TLIBATTR* attr) override { delete attr; }
  HRESULT GetDescription(const LibraryDescription** out) override {
    if (!out) return E_POINTER;
    *out = library_;
    return S_OK;
  }

 private:
  const LibraryDescription* library_ = nullptr;
};

// Makes a new object on each call, so loading a library twice gives two objects over the same
// description.
HRESULT wrap(const LibraryDescription* library, ITypeLib** out) {
  auto* lib = zrix::newObject<TypeLib>();
  if (!lib) return E_OUTOFMEMORY;
  lib->attach(library);
  *out = lib;
  return S_OK;
}

// Meant for one call on a fresh object: it does not release a library attached earlier.
void TypeInfo::attach(TypeLib* library, std::uint32_t index) {
  library_ = library;
  library_->AddRef();
  index_ = index;
}
TypeInfo::~TypeInfo() {
  if (library_) library_->Release();
}
const TypeDescription& TypeInfo::type() const { return library_->library().types[index_]; }
const LibraryDescription& TypeInfo::library() const { return library_->library(); }

HRESULT TypeInfo::GetTypeAttr(TYPEATTR** out) {
  if (!out) return E_INVALIDARG;
  const TypeDescription& t = type();
  const LibraryDescription& lib = library();
  *out = new (std::nothrow) TYPEATTR{};
  if (!*out) return E_OUTOFMEMORY;
  TYPEATTR& a = **out;
  a.guid = t.guid;
  a.lcid = lib.lcid;
  a.memidConstructor = MEMBERID_NIL;
  a.memidDestructor = MEMBERID_NIL;
  a.typekind = t.kind;
  a.cFuncs = static_cast<std::uint16_t>(functionCount(t));
  // Whatever is not a function is a constant, so the remainder is the number GetVarDesc can answer
  // for.
  a.cVars = static_cast<std::uint16_t>(t.members.size() - a.cFuncs);
  a.cImplTypes = static_cast<std::uint16_t>(t.implemented.size());
  // An enumeration is a 32-bit integer; an interface or a class is reached
  // through a pointer.
  const std::uint16_t size = t.kind == TKIND_ENUM ? 4 : sizeof(void*);
  a.cbSizeInstance = size;
  a.cbAlignment = size;
  // In bytes: 7 slots of 8-byte pointers give 56. An unresolvable base gives 0 here, whereas
  // GetFuncDesc fails for it.
  if (t.kind == TKIND_INTERFACE) a.cbSizeVft = static_cast<std::uint16_t>(slotsOf(lib, t).value_or(0) * sizeof(void*));
  a.wTypeFlags = t.flags;
  a.wMajorVerNum = lib.major;
  a.wMinorVerNum = lib.minor;
  a.tdescAlias.vt = VT_EMPTY;
  return S_OK;
}

HRESULT TypeInfo::GetFuncDesc(std::uint32_t index, FUNCDESC** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  const Member* m = function(index);
  if (!m) return TYPE_E_ELEMENTNOTFOUND;
  const TypeDescription& t = type();
  // Needed for the function's table offset, so an interface with an unresolvable base cannot
  // describe even its own functions.
  const auto slots = slotsOf(library(), t);
  if (!slots) return TYPE_E_ELEMENTNOTFOUND;
  // The containers in the block throw when memory runs out, and that must reach the caller as an
  // HRESULT. On the early return below, the unique_ptr frees the half-built block.
  try {
    auto block = std::make_unique<FuncDescBlock>();
    // Sized once, before any address is taken: lprgelemdescParam points into this storage and
    // growing it later would leave that pointer dangling.
    block->params.resize(m->params.size());
    for (std::size_t i = 0; i < m->params.size(); ++i) {
      ELEMDESC& e = block->params[i];
      if (!describe(library(), m->params[i].type, e.tdesc, block->held)) return TYPE_E_ELEMENTNOTFOUND;
      e.paramdesc.wParamFlags = m->params[i].flags;
    }
    FUNCDESC& f = *block;
    f.memid = m->id;
    f.lprgelemdescParam = block->params.empty() ? nullptr : block->params.data();
    f.funckind = FUNC_PUREVIRTUAL;
    f.invkind = invokeKind(m->kind);
    f.callconv = CC_STDCALL;
    f.cParams = static_cast<std::int16_t>(m->params.size());
    // Own functions sit behind the inherited ones. With 7 slots, 4 of them own, function 2 is in
    // slot 7 - 4 + 2 = 5, which is byte 40 with 8-byte pointers.
    f.oVft = static_cast<std::int16_t>((*slots - functionCount(t) + index) * sizeof(void*));
    f.elemdescFunc.tdesc.vt = VT_HRESULT;
    *out = block.release();
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT TypeInfo::GetVarDesc(std::uint32_t index, VARDESC** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  MEMBERID memid = MEMBERID_NIL;
  std::uint32_t place = 0;
  const Member* m = findMember(type(), [&](const Member& c, MEMBERID id) {
    // place advances on constants only, so index counts constants whatever functions lie between
    // them. The id is kept because it may be computed and absent from the member row.
    if (isFunction(c) || place++ != index) return false;
    memid = id;
    return true;
  });
  if (!m) return TYPE_E_ELEMENTNOTFOUND;
  auto* block = new (std::nothrow) VarDescBlock{};
  if (!block) return E_OUTOFMEMORY;
  block->memid = memid;
  block->value.vt = VT_I4;
  block->value.lVal = m->value;
  // Points into the same allocation, so the value lives exactly as long as the VARDESC and needs
  // no release of its own.
  block->lpvarValue = &block->value;
  block->elemdescVar.tdesc.vt = VT_I4;
  block->varkind = VAR_CONST;
  *out = block;
  return S_OK;
}

HRESULT TypeInfo::GetRefTypeOfImplType(std::uint32_t index, HREFTYPE* out) {
  if (!out) return E_INVALIDARG;
  if (index >= type().implemented.size()) return TYPE_E_ELEMENTNOTFOUND;
  // Fails when the interface is in neither this library nor its imports; GetImplTypeGuid still
  // gives the GUID in that case.
  const auto reference = referenceOf(library(), type().implemented[index].iid);
  if (!reference) return TYPE_E_ELEMENTNOTFOUND;
  *out = *reference;
  return S_OK;
}

HRESULT TypeInfo::GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) {
  const std::string& file = library().helpFile;
  if (id == MEMBERID_NIL) return document(type().name, type().help, type().helpContext, file, name, doc, helpContext, helpFile);
  const Member* m = find(id);
  if (!m) return TYPE_E_ELEMENTNOTFOUND;
  // Member rows carry no help context, so 0 is reported.
  return document(m->name, m->help, 0, file, name, doc, helpContext, helpFile);
}

HRESULT TypeInfo::GetRefTypeInfo(HREFTYPE reference, ITypeInfo** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  const auto target = targetOf(library(), reference);
  if (!target) return TYPE_E_ELEMENTNOTFOUND;
  // A type of this library shares the existing TypeLib. An imported one gets a new TypeLib below,
  // and references read from that type then count from the imported library, not from this one.
  if (target->library == &library()) return library_->GetTypeInfo(target->index, out);
  // Releases the temporary library on return; the type created from it holds its own reference and
  // keeps it alive.
  zrix::ComPtr<ITypeLib> imported;
  const HRESULT hr = wrap(target->library, imported.put());
  return FAILED(hr) ? hr : imported->GetTypeInfo(target->index, out);
}

HRESULT TypeInfo::GetContainingTypeLib(ITypeLib** out, std::uint32_t* index) {
  if (!out) return E_INVALIDARG;
  library_->AddRef();
  *out = library_;
  if (index) *index = index_;
  return S_OK;
}

// Resolves symbolic links and relative parts; empty when the path does not exist or cannot be
// resolved. realpath allocates the result with malloc, hence the free.
std::string realPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  std::string out = real ? real : "";
  std::free(real);
  return out;
}

// Walks from the newest entry back, so a later publication wins. A request for 1.2 accepts 1.2 or
// 1.3 but neither 1.1 nor 2.0, and takes the most recently published match, not the highest minor
// version.
const LibraryDescription* findPublished(REFGUID libid, std::uint16_t major, std::uint16_t minor) {
  std::lock_guard lock(publishedMutex());
  const auto& list = published();
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (it->library->libid == libid && it->library->major == major && it->library->minor >= minor) return it->library;
  }
  return nullptr;
}

}  // namespace

namespace zrix::typelib {

void publishTypeLibrary(const LibraryDescription& library) {
  // The module is found from the address of the description, so the table has to be a static
  // inside the module that publishes it.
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
  // Loading runs the module's static initialisers, which publish its library, so it comes before
  // the search. It also stays outside the lock, because publishTypeLibrary takes the same
  // non-recursive mutex. The handle is never closed, as the list keeps pointers into the module.
  if (real.empty() || !::dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL)) return TYPE_E_CANTLOADLIBRARY;
  const LibraryDescription* found = nullptr;
  {
    std::lock_guard lock(publishedMutex());
    for (const auto& p : published()) {
      // Runs on to the end, so the last library published by the module is the one returned.
      if (p.module == real) found = p.library;
    }
  }
  return found ? wrap(found, out) : TYPE_E_CANTLOADLIBRARY;
}

HRESULT LoadRegTypeLib(REFGUID libid, std::uint16_t major, std::uint16_t minor, LCID, ITypeLib** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  // A library already published in this process is used without touching the registry.
  if (const LibraryDescription* library = findPublished(libid, major, minor)) return wrap(library, out);
  const std::string key = zrix::typelib::versionKey(libid, major, minor);
  std::vector<std::string> locales;
  if (FAILED(reg::enumSubkeys(reg::Root::ClassesRoot, key, locales))) return TYPE_E_LIBNOTREGISTERED;
  // The requested locale is not used: each registered one is tried in turn, and one without a
  // readable path is passed over.
  for (const auto& locale : locales) {
    std::string path;
    if (FAILED(reg::queryText(reg::Root::ClassesRoot, key + "\\" + locale + "\\win64", "", path))) continue;
    ITypeLib* loaded = nullptr;
    // Loaded only for its effect of publishing. The object is dropped because the file may hold
    // another library or an older version; the search below checks the identity again.
    if (SUCCEEDED(LoadTypeLib(zrix::utf8ToUtf16(path).c_str(), &loaded))) loaded->Release();
    if (const LibraryDescription* library = findPublished(libid, major, minor)) return wrap(library, out);
  }
  return TYPE_E_LIBNOTREGISTERED;
}

}  // extern "C"
