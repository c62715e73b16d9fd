#pragma once
// The structures and flags through which ITypeLib and ITypeInfo describe a
// library, a type and its members, with COM's names and layouts: library and
// type attributes, function descriptions with the element description of the
// result and of each parameter, variable descriptions (an enumeration's
// constants), and the type descriptions inside them.
//
// A TYPEDESC is a chain: VT_PTR and VT_SAFEARRAY point at the type they
// hold (lptdesc), VT_USERDEFINED names a type of the library or of one it
// imports by its reference (hreftype, for ITypeInfo::GetRefTypeInfo), and
// any other VARTYPE is a base type (VT_I4 long, VT_R8 double, VT_BSTR,
// VT_BOOL VARIANT_BOOL, VT_HRESULT ...).
#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/types.h"
#include "platform/com/variant.h"

using HREFTYPE = DWORD;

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

enum FUNCKIND : std::int32_t {
  FUNC_VIRTUAL = 0,
  FUNC_PUREVIRTUAL = 1,
  FUNC_NONVIRTUAL = 2,
  FUNC_STATIC = 3,
  FUNC_DISPATCH = 4,
};

enum INVOKEKIND : std::int32_t {
  INVOKE_FUNC = 1,
  INVOKE_PROPERTYGET = 2,
  INVOKE_PROPERTYPUT = 4,
  INVOKE_PROPERTYPUTREF = 8,
};

enum CALLCONV : std::int32_t {
  CC_FASTCALL = 0,
  CC_CDECL = 1,
  CC_MSCPASCAL = 2,
  CC_PASCAL = 2,
  CC_MACPASCAL = 3,
  CC_STDCALL = 4,
  CC_FPFASTCALL = 5,
  CC_SYSCALL = 6,
  CC_MPWCDECL = 7,
  CC_MPWPASCAL = 8,
  CC_MAX = 9,
};

inline constexpr std::uint16_t TYPEFLAG_FCANCREATE = 0x2;
inline constexpr std::uint16_t TYPEFLAG_FOLEAUTOMATION = 0x100;
inline constexpr std::int32_t IMPLTYPEFLAG_FDEFAULT = 0x1;
inline constexpr MEMBERID MEMBERID_NIL = -1;

inline constexpr std::uint16_t PARAMFLAG_NONE = 0x0;
inline constexpr std::uint16_t PARAMFLAG_FIN = 0x1;
inline constexpr std::uint16_t PARAMFLAG_FOUT = 0x2;
inline constexpr std::uint16_t PARAMFLAG_FLCID = 0x4;
inline constexpr std::uint16_t PARAMFLAG_FRETVAL = 0x8;
inline constexpr std::uint16_t PARAMFLAG_FOPT = 0x10;
inline constexpr std::uint16_t PARAMFLAG_FHASDEFAULT = 0x20;

struct ARRAYDESC;    // VT_CARRAY (not used by our libraries)
struct PARAMDESCEX;  // a parameter's default value (not used by our libraries)

struct TYPEDESC {
  union {
    TYPEDESC* lptdesc;   // VT_PTR, VT_SAFEARRAY
    ARRAYDESC* lpadesc;  // VT_CARRAY
    HREFTYPE hreftype;   // VT_USERDEFINED
  };
  VARTYPE vt;
};

struct IDLDESC {
  std::uintptr_t dwReserved;
  std::uint16_t wIDLFlags;
};

struct PARAMDESC {
  PARAMDESCEX* pparamdescex;
  std::uint16_t wParamFlags;  // PARAMFLAG_*
};

struct ELEMDESC {
  TYPEDESC tdesc;
  union {
    IDLDESC idldesc;
    PARAMDESC paramdesc;
  };
};

struct FUNCDESC {
  MEMBERID memid;
  SCODE* lprgscode;
  ELEMDESC* lprgelemdescParam;  // cParams entries
  FUNCKIND funckind;
  INVOKEKIND invkind;
  CALLCONV callconv;
  std::int16_t cParams;
  std::int16_t cParamsOpt;
  std::int16_t oVft;  // offset of the member's slot in the virtual table, in bytes
  std::int16_t cScodes;
  ELEMDESC elemdescFunc;  // the result
  std::uint16_t wFuncFlags;
};

enum VARKIND : std::int32_t { VAR_PERINSTANCE = 0, VAR_STATIC = 1, VAR_CONST = 2, VAR_DISPATCH = 3 };

// A variable of a type; an enumeration's constants are VAR_CONST, of type
// VT_I4, with their value.
struct VARDESC {
  MEMBERID memid;
  LPOLESTR lpstrSchema;
  union {
    ULONG oInst;          // VAR_PERINSTANCE, VAR_DISPATCH
    VARIANT* lpvarValue;  // VAR_CONST
  };
  ELEMDESC elemdescVar;
  std::uint16_t wVarFlags;
  VARKIND varkind;
};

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
  DWORD dwReserved;
  MEMBERID memidConstructor;
  MEMBERID memidDestructor;
  LPOLESTR lpstrSchema;
  ULONG cbSizeInstance;
  TYPEKIND typekind;
  std::uint16_t cFuncs;      // methods and property accessors
  std::uint16_t cVars;       // enum constants
  std::uint16_t cImplTypes;  // interfaces of a coclass, base of an interface
  std::uint16_t cbSizeVft;   // virtual table of an interface, base included, in bytes
  std::uint16_t cbAlignment;
  std::uint16_t wTypeFlags;
  std::uint16_t wMajorVerNum;
  std::uint16_t wMinorVerNum;
  TYPEDESC tdescAlias;
  IDLDESC idldescType;
};
