#pragma once
// The compiled-in tables a module writes for its type library: one row per
// type, one per member with its parameter list, and the libraries it
// imports. ITypeLib and ITypeInfo (typelib.h) answer from them.
//
// A member row of an interface, for example
//   {"Name", 0x60010001, MemberKind::PropertyGet,
//    {in("Index", VT_I4), retval("Val", ptr(VT_BSTR))}, "Returns ..."}
// reads as the IDL [propget] HRESULT Name([in] long Index,
// [out, retval] BSTR* Val); every member returns an HRESULT.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/api.h"
#include "platform/com/typelib_types.h"

// OLE Automation's library (stdole2.tlb, version 2.0), which defines IUnknown.
inline constexpr GUID LIBID_stdole = zrix::guid("{00020430-0000-0000-C000-000000000046}");

namespace zrix::typelib {

// A parameter's type: a base type (VT_I4, VT_R8, VT_BSTR, VT_BOOL, ...), a
// SAFEARRAY of a base type, or a type of this library or of one it imports
// named by its GUID (an enumeration or an interface: VT_USERDEFINED), under
// `pointers` levels of pointer.
struct Type {
  constexpr Type(VARTYPE base = VT_EMPTY) : vt(base) {}  // implicit: a base type reads as itself
  VARTYPE vt;
  GUID ref{};
  bool safeArray = false;
  std::uint8_t pointers = 0;
};
constexpr Type ref(const GUID& guid) {
  Type t(VT_USERDEFINED);
  t.ref = guid;
  return t;
}
constexpr Type safeArrayOf(VARTYPE element) {
  Type t(element);
  t.safeArray = true;
  return t;
}
constexpr Type ptr(Type t) {
  ++t.pointers;
  return t;
}

struct Param {
  std::string name;  // empty: unnamed (the value of a property put)
  Type type;
  std::uint16_t flags = PARAMFLAG_FIN;  // PARAMFLAG_*
};
inline Param in(std::string name, Type t) { return {std::move(name), t, PARAMFLAG_FIN}; }
inline Param in(Type t) { return {"", t, PARAMFLAG_FIN}; }
inline Param out(std::string name, Type t) { return {std::move(name), t, PARAMFLAG_FOUT}; }
inline Param inOut(std::string name, Type t) { return {std::move(name), t, PARAMFLAG_FIN | PARAMFLAG_FOUT}; }
inline Param retval(std::string name, Type t) { return {std::move(name), t, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL}; }

enum class MemberKind { Method, PropertyGet, PropertyPut, Constant };

inline constexpr MEMBERID kFirstConstantId = 0x40000000;

struct Member {
  std::string name;
  // Member id. An enum constant written with MEMBERID_NIL is answered as
  // kFirstConstantId + its place among the type's constants.
  MEMBERID id = 0;
  MemberKind kind = MemberKind::Method;
  std::vector<Param> params;
  std::string help;
  std::int32_t value = 0;  // enum constants
};

struct Implemented {
  GUID iid;
  std::int32_t flags = 0;  // IMPLTYPEFLAG_FDEFAULT for the default interface
};

struct TypeDescription {
  TYPEKIND kind = TKIND_INTERFACE;
  GUID guid{};
  std::string name;
  std::string help;
  DWORD helpContext = 0;
  std::uint16_t flags = 0;
  std::vector<Member> members;          // interface members and enum constants, in order
  std::vector<Implemented> implemented;  // coclass interfaces; an interface's base
  // An interface that another library defines, written here without its
  // members (see Import): the number of slots of its virtual table.
  std::uint16_t slots = 0;
};

struct LibraryDescription;

// A library that this one imports: its entry, which holds its identity and
// the types this library refers to (an entry of our own where the library
// itself is another component's), and the file it is known by.
struct Import {
  const LibraryDescription* library = nullptr;
  std::string file;
};

struct LibraryDescription {
  GUID libid{};
  std::uint16_t major = 1, minor = 0;
  LCID lcid = 0;
  SYSKIND syskind = SYS_WIN64;
  std::string name;
  std::string help;
  std::string helpFile;
  DWORD helpContext = 0;
  std::vector<TypeDescription> types;
  std::vector<Import> imports = {};
};

// The entry of OLE Automation's library, with IUnknown: what a library that
// imports stdole2.tlb refers to.
ZRIX_COM_API const LibraryDescription& oleAutomation();

}  // namespace zrix::typelib
