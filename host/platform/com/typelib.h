#pragma once
// Type libraries: compiled-in description tables that the module owning
// them publishes (from a static initialiser, with publishTypeLibrary), read
// through ITypeLib and ITypeInfo, and registered under HKCR\TypeLib and
// HKCR\Interface like any type library.
//
// ITypeLib and ITypeInfo are our own interfaces with the members this
// system uses: library attributes, counts, lookup by GUID, documentation,
// member ids and names, implemented interfaces of a class and enum values.
#include <string>
#include <vector>

#include "platform/com/api.h"
#include "platform/com/unknown.h"

enum TYPEKIND : std::int32_t {
  TKIND_ENUM = 0,
  TKIND_RECORD = 1,
  TKIND_MODULE = 2,
  TKIND_INTERFACE = 3,
  TKIND_DISPATCH = 4,
  TKIND_COCLASS = 5,
  TKIND_ALIAS = 6,
  TKIND_UNION = 7,
};

enum SYSKIND : std::int32_t { SYS_WIN16 = 0, SYS_WIN32 = 1, SYS_MAC = 2, SYS_WIN64 = 3 };

inline constexpr std::uint16_t TYPEFLAG_FCANCREATE = 0x2;
inline constexpr std::uint16_t TYPEFLAG_FOLEAUTOMATION = 0x100;
inline constexpr std::int32_t IMPLTYPEFLAG_FDEFAULT = 0x1;
inline constexpr MEMBERID MEMBERID_NIL = -1;

struct TLIBATTR {
  GUID guid;
  LCID lcid;
  SYSKIND syskind;
  std::uint16_t wMajorVerNum;
  std::uint16_t wMinorVerNum;
  std::uint16_t wLibFlags;
};

struct TYPEATTR {
  GUID guid;
  LCID lcid;
  TYPEKIND typekind;
  std::uint16_t cFuncs;      // methods and property accessors
  std::uint16_t cVars;       // enum constants
  std::uint16_t cImplTypes;  // interfaces of a coclass, base of an interface
  std::uint16_t wTypeFlags;
  std::uint16_t wMajorVerNum;
  std::uint16_t wMinorVerNum;
};

namespace zrix::typelib {

enum class MemberKind { Method, PropertyGet, PropertyPut, Constant };

struct Member {
  std::string name;
  MEMBERID id = 0;  // dispatch id; enum constants: -1
  MemberKind kind = MemberKind::Method;
  std::vector<std::string> params;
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
};

// Makes the library loadable by LoadTypeLib (for the module that holds
// `library`) and LoadRegTypeLib. The description must outlive the process
// (a static of the module). A later publication of the same LIBID and
// version replaces the earlier one.
ZRIX_COM_API void publishTypeLibrary(const LibraryDescription& library);

}  // namespace zrix::typelib

inline constexpr IID IID_ITypeLib = zrix::guid("{00020402-0000-0000-C000-000000000046}");
inline constexpr IID IID_ITypeInfo = zrix::guid("{00020401-0000-0000-C000-000000000046}");

struct ITypeLib;

struct ITypeInfo : IUnknown {
  static constexpr const IID& interfaceId = IID_ITypeInfo;
  virtual HRESULT GetTypeAttr(TYPEATTR** out) = 0;
  virtual void ReleaseTypeAttr(TYPEATTR* attr) = 0;
  virtual HRESULT GetContainingTypeLib(ITypeLib** out, std::uint32_t* index) = 0;
  // MEMBERID_NIL documents the type itself; TYPE_E_ELEMENTNOTFOUND for an
  // unknown id. Any out-pointer may be null.
  virtual HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) = 0;
  // Member ids by name (without case); DISP_E_UNKNOWNNAME.
  virtual HRESULT GetIDsOfNames(LPOLESTR* names, std::uint32_t count, MEMBERID* ids) = 0;
  // The member's name, then its parameter names.
  virtual HRESULT GetNames(MEMBERID id, BSTR* names, std::uint32_t max, std::uint32_t* count) = 0;
  virtual HRESULT GetImplTypeFlags(std::uint32_t index, std::int32_t* flags) = 0;
  virtual HRESULT GetImplTypeGuid(std::uint32_t index, GUID* out) = 0;
  // The description itself (kept by the library; valid as long as it is).
  virtual HRESULT GetDescription(const zrix::typelib::TypeDescription** out) = 0;

 protected:
  ~ITypeInfo() = default;
};

struct ITypeLib : IUnknown {
  static constexpr const IID& interfaceId = IID_ITypeLib;
  virtual std::uint32_t GetTypeInfoCount() = 0;
  virtual HRESULT GetTypeInfo(std::uint32_t index, ITypeInfo** out) = 0;
  virtual HRESULT GetTypeInfoType(std::uint32_t index, TYPEKIND* kind) = 0;
  // TYPE_E_ELEMENTNOTFOUND when no type has the GUID.
  virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** out) = 0;
  virtual HRESULT GetLibAttr(TLIBATTR** out) = 0;
  virtual void ReleaseTLibAttr(TLIBATTR* attr) = 0;
  // index -1 documents the library itself.
  virtual HRESULT GetDocumentation(std::int32_t index, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) = 0;
  virtual HRESULT GetDescription(const zrix::typelib::LibraryDescription** out) = 0;

 protected:
  ~ITypeLib() = default;
};

// The library published by the module at `path` (an absolute path; the
// module is loaded, never unloaded). TYPE_E_CANTLOADLIBRARY otherwise.
extern "C" ZRIX_COM_API HRESULT LoadTypeLib(LPCOLESTR path, ITypeLib** out);
// The library of that LIBID, major version and at least that minor version:
// published in this process, else found under
// HKCR\TypeLib\{libid}\M.m\<lcid>\win64. TYPE_E_LIBNOTREGISTERED otherwise.
extern "C" ZRIX_COM_API HRESULT LoadRegTypeLib(REFGUID libid, std::uint16_t major, std::uint16_t minor, LCID lcid,
                                               ITypeLib** out);
// Writes TypeLib\{libid}\M.m (name, FLAGS, HELPDIR, <lcid>\win64 = path)
// and Interface\{iid} (name, TypeLib, Version) for each interface, under the
// machine's classes, or the user's with the ForUser forms.
extern "C" ZRIX_COM_API HRESULT RegisterTypeLib(ITypeLib* library, LPCOLESTR fullPath, LPCOLESTR helpDir);
extern "C" ZRIX_COM_API HRESULT RegisterTypeLibForUser(ITypeLib* library, LPCOLESTR fullPath, LPCOLESTR helpDir);
extern "C" ZRIX_COM_API HRESULT UnRegisterTypeLib(REFGUID libid, std::uint16_t major, std::uint16_t minor, LCID lcid,
                                                  SYSKIND syskind);
extern "C" ZRIX_COM_API HRESULT UnRegisterTypeLibForUser(REFGUID libid, std::uint16_t major, std::uint16_t minor,
                                                         LCID lcid, SYSKIND syskind);
