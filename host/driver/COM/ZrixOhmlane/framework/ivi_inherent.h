/*
 * Declares the binary contract between a driver object and its COM clients. A client starts at
 * IIviDriver, opens the session with Initialize, and reaches the operation, identity and utility
 * interfaces through its three getters or through QueryInterface. Clients call by table slot, so
 * members must not be reordered, inserted or removed.
 */
#pragma once
// The five IVI inherent interfaces every driver object answers, with the
// identifiers of this system (as `iid` and, as the COM runtime's templates
// read it, `interfaceId`). Members are in virtual-table order.
#include "platform/com/com.h"

// The IVI shared components' type library (IviDriverTypeLib.dll, version
// 1.0), which defines these interfaces, as the driver's type library refers
// to it.
inline constexpr GUID LIBID_IviDriverTypeLib = zrix::guid("{3E657245-BF92-417B-8715-F7643AAF13F7}");
// Major and minor version go with LIBID_IviDriverTypeLib: a type library is looked up by its
// identifier and version together.
inline constexpr std::uint16_t IviDriverTypeLibMajor = 1;
inline constexpr std::uint16_t IviDriverTypeLibMinor = 0;

// These are inline variables, so the whole program shares one object for each identifier and the
// references in the interfaces below can bind to it.
inline constexpr IID IID_IIviDriver = zrix::guid("{FB2DE7EE-C0DB-4DE9-9934-31A5DB3E1256}");
inline constexpr IID IID_IIviDriverOperation = zrix::guid("{159F20B9-69E3-4863-A520-B0D9BEF7DC72}");
inline constexpr IID IID_IIviComponentIdentity = zrix::guid("{9DA2EDB3-F3E8-44C8-A27E-D91F6661608F}");
inline constexpr IID IID_IIviDriverIdentity = zrix::guid("{FC2EC01D-7AEF-4812-BC49-14442B7D482F}");
inline constexpr IID IID_IIviDriverUtility = zrix::guid("{EF16EAA7-0D18-4E56-AAC2-F4D0355EA8E2}");

// Declared ahead because the getters of IIviDriver name these types; pointers to them need no full
// definition.
struct IIviDriverOperation;
struct IIviDriverIdentity;
struct IIviDriverUtility;

// The three IUnknown members fill the first slots, so get_DriverOperation is the fourth entry of
// the table and Close the ninth.
struct IIviDriver : IUnknown {
  static constexpr const IID& iid = IID_IIviDriver;
  static constexpr const IID& interfaceId = IID_IIviDriver;
  virtual HRESULT get_DriverOperation(IIviDriverOperation** val) = 0;
  virtual HRESULT get_Identity(IIviDriverIdentity** val) = 0;
  virtual HRESULT get_Utility(IIviDriverUtility** val) = 0;
  // VARIANT_BOOL carries true as -1, so an implementation should test the flags against zero and
  // not against 1.
  virtual HRESULT Initialize(BSTR resourceName, VARIANT_BOOL idQuery, VARIANT_BOOL reset, BSTR optionString) = 0;
  virtual HRESULT get_Initialized(VARIANT_BOOL* val) = 0;
  virtual HRESULT Close() = 0;

 protected:
  // Protected and not virtual: a client cannot delete through the interface pointer and has to use
  // Release, and no destructor entry is added to the table.
  ~IIviDriver() = default;
};

// Properties are laid out with the getter directly before its setter. The logical name, the
// resource descriptor and the driver setup have a getter alone and are read-only through this
// interface.
struct IIviDriverOperation : IUnknown {
  static constexpr const IID& iid = IID_IIviDriverOperation;
  static constexpr const IID& interfaceId = IID_IIviDriverOperation;
  virtual HRESULT InvalidateAllAttributes() = 0;
  virtual HRESULT ClearInterchangeWarnings() = 0;
  virtual HRESULT GetNextInterchangeWarning(BSTR* val) = 0;
  virtual HRESULT ResetInterchangeCheck() = 0;
  virtual HRESULT GetNextCoercionRecord(BSTR* val) = 0;
  virtual HRESULT get_LogicalName(BSTR* val) = 0;
  virtual HRESULT get_IoResourceDescriptor(BSTR* val) = 0;
  virtual HRESULT get_Cache(VARIANT_BOOL* val) = 0;
  virtual HRESULT put_Cache(VARIANT_BOOL val) = 0;
  virtual HRESULT get_InterchangeCheck(VARIANT_BOOL* val) = 0;
  virtual HRESULT put_InterchangeCheck(VARIANT_BOOL val) = 0;
  virtual HRESULT get_QueryInstrumentStatus(VARIANT_BOOL* val) = 0;
  virtual HRESULT put_QueryInstrumentStatus(VARIANT_BOOL val) = 0;
  virtual HRESULT get_RangeCheck(VARIANT_BOOL* val) = 0;
  virtual HRESULT put_RangeCheck(VARIANT_BOOL val) = 0;
  virtual HRESULT get_RecordCoercions(VARIANT_BOOL* val) = 0;
  virtual HRESULT put_RecordCoercions(VARIANT_BOOL val) = 0;
  virtual HRESULT get_Simulate(VARIANT_BOOL* val) = 0;
  virtual HRESULT put_Simulate(VARIANT_BOOL val) = 0;
  virtual HRESULT get_DriverSetup(BSTR* val) = 0;

 protected:
  ~IIviDriverOperation() = default;
};

// Serves as the base of IIviDriverIdentity, so a member added here would shift the slots of that
// interface as well.
struct IIviComponentIdentity : IUnknown {
  static constexpr const IID& iid = IID_IIviComponentIdentity;
  static constexpr const IID& interfaceId = IID_IIviComponentIdentity;
  virtual HRESULT get_Description(BSTR* val) = 0;
  virtual HRESULT get_Revision(BSTR* val) = 0;
  virtual HRESULT get_Vendor(BSTR* val) = 0;

 protected:
  ~IIviComponentIdentity() = default;
};

// The table begins with that of IIviComponentIdentity, so one pointer serves both interfaces. Its
// own iid and interfaceId hide the inherited ones; without them a lookup by type would ask for the
// base interface.
struct IIviDriverIdentity : IIviComponentIdentity {
  static constexpr const IID& iid = IID_IIviDriverIdentity;
  static constexpr const IID& interfaceId = IID_IIviDriverIdentity;
  virtual HRESULT get_InstrumentManufacturer(BSTR* val) = 0;
  virtual HRESULT get_InstrumentModel(BSTR* val) = 0;
  virtual HRESULT get_InstrumentFirmwareRevision(BSTR* val) = 0;
  virtual HRESULT get_Identifier(BSTR* val) = 0;
  virtual HRESULT get_SupportedInstrumentModels(BSTR* val) = 0;
  virtual HRESULT get_SpecificationMajorVersion(LONG* val) = 0;
  virtual HRESULT get_SpecificationMinorVersion(LONG* val) = 0;
  virtual HRESULT get_GroupCapabilities(BSTR* val) = 0;

 protected:
  ~IIviDriverIdentity() = default;
};

struct IIviDriverUtility : IUnknown {
  static constexpr const IID& iid = IID_IIviDriverUtility;
  static constexpr const IID& interfaceId = IID_IIviDriverUtility;
  virtual HRESULT Reset() = 0;
  virtual HRESULT ResetWithDefaults() = 0;
  virtual HRESULT Disable() = 0;
  // Both results come back through pointers, apart from the HRESULT, which tells whether the call
  // itself worked.
  virtual HRESULT SelfTest(LONG* testResult, BSTR* testMessage) = 0;
  virtual HRESULT ErrorQuery(LONG* errorCode, BSTR* errorMessage) = 0;
  virtual HRESULT LockObject() = 0;
  virtual HRESULT UnlockObject() = 0;

 protected:
  ~IIviDriverUtility() = default;
};
