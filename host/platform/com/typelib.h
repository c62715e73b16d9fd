#pragma once
// Type libraries: compiled-in description tables (typelib_description.h)
// that the module owning them publishes (from a static initialiser, with
// publishTypeLibrary), read through ITypeLib and ITypeInfo, and registered
// under HKCR\TypeLib and HKCR\Interface like any type library.
//
// ITypeLib and ITypeInfo are our own interfaces with COM's names and
// signatures for the members this system uses, in COM's relative order:
// library and type attributes, counts, lookup by GUID, documentation,
// function descriptions with their parameters' types and directions,
// enumeration constants with their values, member ids and names, and the
// types one type refers to (its base or implemented interfaces, the
// enumerations and interfaces of its parameters), also in the libraries it
// imports. Members of our own follow COM's.
#include "platform/com/api.h"
#include "platform/com/typelib_description.h"
#include "platform/com/unknown.h"

namespace zrix::typelib {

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
  // The attributes, freed with ReleaseTypeAttr.
  virtual HRESULT GetTypeAttr(TYPEATTR** out) = 0;
  // The index-th function (methods and property accessors, in virtual-table
  // order): its id, kind, slot, result and parameters with their types and
  // PARAMFLAG_* directions; freed with ReleaseFuncDesc. A parameter of a
  // user-defined type carries its reference for GetRefTypeInfo; a type that
  // the library cannot resolve fails with TYPE_E_ELEMENTNOTFOUND.
  virtual HRESULT GetFuncDesc(std::uint32_t index, FUNCDESC** out) = 0;
  // The index-th variable: an enumeration's constants, in order, each with
  // its member id (for GetNames and GetDocumentation) and value; freed with
  // ReleaseVarDesc.
  virtual HRESULT GetVarDesc(std::uint32_t index, VARDESC** out) = 0;
  // The member's name, then its named parameters (the unnamed value of a
  // property put is left out). A get and a put share their id, and the
  // first of them answers.
  virtual HRESULT GetNames(MEMBERID id, BSTR* names, std::uint32_t max, std::uint32_t* count) = 0;
  // The reference of a coclass's index-th interface, or of an interface's
  // base (index 0).
  virtual HRESULT GetRefTypeOfImplType(std::uint32_t index, HREFTYPE* out) = 0;
  virtual HRESULT GetImplTypeFlags(std::uint32_t index, std::int32_t* flags) = 0;
  // Member ids by name (without case); DISP_E_UNKNOWNNAME.
  virtual HRESULT GetIDsOfNames(LPOLESTR* names, std::uint32_t count, MEMBERID* ids) = 0;
  // MEMBERID_NIL documents the type itself; TYPE_E_ELEMENTNOTFOUND for an
  // unknown id. Any out-pointer may be null.
  virtual HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) = 0;
  // The type a reference of this type names, in this library or in one it
  // imports; TYPE_E_ELEMENTNOTFOUND for a reference this type cannot hold.
  virtual HRESULT GetRefTypeInfo(HREFTYPE reference, ITypeInfo** out) = 0;
  virtual HRESULT GetContainingTypeLib(ITypeLib** out, std::uint32_t* index) = 0;
  virtual void ReleaseTypeAttr(TYPEATTR* attr) = 0;
  virtual void ReleaseFuncDesc(FUNCDESC* desc) = 0;
  virtual void ReleaseVarDesc(VARDESC* desc) = 0;

  // Ours: the GUID of a coclass's index-th interface or an interface's base.
  virtual HRESULT GetImplTypeGuid(std::uint32_t index, GUID* out) = 0;
  // Ours: the description itself (kept by the library; valid as long as it is).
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
  // The attributes, freed with ReleaseTLibAttr.
  virtual HRESULT GetLibAttr(TLIBATTR** out) = 0;
  // index -1 documents the library itself.
  virtual HRESULT GetDocumentation(std::int32_t index, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) = 0;
  virtual void ReleaseTLibAttr(TLIBATTR* attr) = 0;

  // Ours: the description itself, with the libraries it imports.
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
