/*
 * Lets one driver class answer several COM interfaces without inheriting from them all. The member
 * lists are expanded through a forwarding macro into one class template per interface, and a call
 * on a part goes to its owner, where it lands on a member whose name carries the interface as a
 * prefix. Identity and reference count also belong to the owner, so the parts hold no state beyond
 * the pointer to it. A new interface member needs a declaration in the interface, a row in the
 * list here and an implementation in the owner.
 */
#pragma once
// The IVI inherent interfaces of a driver object as parts of it: each part
// is the interface's virtual table, answers IUnknown through its owner and
// forwards every member to the owner's implementation member named after
// the interface and the member (IIviDriverOperation_get_Cache, ...).
#include "framework/driver.h"
#include "framework/ivi_inherent.h"

// (interface, member, parameters, arguments) of every forwarded member.
#define ZRIX_IVI_DRIVER_MEMBERS(X)                                                                  \
  X(IIviDriver, get_DriverOperation, (IIviDriverOperation * *val), (val))                           \
  X(IIviDriver, get_Identity, (IIviDriverIdentity * *val), (val))                                   \
  X(IIviDriver, get_Utility, (IIviDriverUtility * *val), (val))                                     \
  X(IIviDriver, Initialize, (BSTR resourceName, VARIANT_BOOL idQuery, VARIANT_BOOL reset, BSTR options), \
    (resourceName, idQuery, reset, options))                                                         \
  X(IIviDriver, get_Initialized, (VARIANT_BOOL * val), (val))                                       \
  X(IIviDriver, Close, (), ())

// Row order does not affect the virtual table, since an override takes the slot its interface gave
// it. A missing row leaves the part abstract, so creating an object of it fails to compile.
#define ZRIX_IVI_OPERATION_MEMBERS(X)                                                     \
  X(IIviDriverOperation, InvalidateAllAttributes, (), ())                                 \
  X(IIviDriverOperation, ClearInterchangeWarnings, (), ())                                \
  X(IIviDriverOperation, GetNextInterchangeWarning, (BSTR * val), (val))                  \
  X(IIviDriverOperation, ResetInterchangeCheck, (), ())                                   \
  X(IIviDriverOperation, GetNextCoercionRecord, (BSTR * val), (val))                      \
  X(IIviDriverOperation, get_LogicalName, (BSTR * val), (val))                            \
  X(IIviDriverOperation, get_IoResourceDescriptor, (BSTR * val), (val))                   \
  X(IIviDriverOperation, get_Cache, (VARIANT_BOOL * val), (val))                          \
  X(IIviDriverOperation, put_Cache, (VARIANT_BOOL val), (val))                            \
  X(IIviDriverOperation, get_InterchangeCheck, (VARIANT_BOOL * val), (val))               \
  X(IIviDriverOperation, put_InterchangeCheck, (VARIANT_BOOL val), (val))                 \
  X(IIviDriverOperation, get_QueryInstrumentStatus, (VARIANT_BOOL * val), (val))          \
  X(IIviDriverOperation, put_QueryInstrumentStatus, (VARIANT_BOOL val), (val))            \
  X(IIviDriverOperation, get_RangeCheck, (VARIANT_BOOL * val), (val))                     \
  X(IIviDriverOperation, put_RangeCheck, (VARIANT_BOOL val), (val))                       \
  X(IIviDriverOperation, get_RecordCoercions, (VARIANT_BOOL * val), (val))                \
  X(IIviDriverOperation, put_RecordCoercions, (VARIANT_BOOL val), (val))                  \
  X(IIviDriverOperation, get_Simulate, (VARIANT_BOOL * val), (val))                       \
  X(IIviDriverOperation, put_Simulate, (VARIANT_BOOL val), (val))                         \
  X(IIviDriverOperation, get_DriverSetup, (BSTR * val), (val))

// The first column names the interface that declares the member, not the part. The owner therefore
// implements IIviComponentIdentity_get_Vendor but IIviDriverIdentity_get_Identifier, although both
// are reached through the same part.
#define ZRIX_IVI_IDENTITY_MEMBERS(X)                                                      \
  X(IIviComponentIdentity, get_Description, (BSTR * val), (val))                          \
  X(IIviComponentIdentity, get_Revision, (BSTR * val), (val))                             \
  X(IIviComponentIdentity, get_Vendor, (BSTR * val), (val))                               \
  X(IIviDriverIdentity, get_InstrumentManufacturer, (BSTR * val), (val))                  \
  X(IIviDriverIdentity, get_InstrumentModel, (BSTR * val), (val))                         \
  X(IIviDriverIdentity, get_InstrumentFirmwareRevision, (BSTR * val), (val))              \
  X(IIviDriverIdentity, get_Identifier, (BSTR * val), (val))                              \
  X(IIviDriverIdentity, get_SupportedInstrumentModels, (BSTR * val), (val))               \
  X(IIviDriverIdentity, get_SpecificationMajorVersion, (LONG * val), (val))               \
  X(IIviDriverIdentity, get_SpecificationMinorVersion, (LONG * val), (val))               \
  X(IIviDriverIdentity, get_GroupCapabilities, (BSTR * val), (val))

// Parameter and argument lists are wrapped in parentheses so that their commas do not split them
// into further macro arguments, as in SelfTest with its two pointers.
#define ZRIX_IVI_UTILITY_MEMBERS(X)                                                       \
  X(IIviDriverUtility, Reset, (), ())                                                     \
  X(IIviDriverUtility, ResetWithDefaults, (), ())                                         \
  X(IIviDriverUtility, Disable, (), ())                                                   \
  X(IIviDriverUtility, SelfTest, (LONG * testResult, BSTR * testMessage), (testResult, testMessage)) \
  X(IIviDriverUtility, ErrorQuery, (LONG * errorCode, BSTR * errorMessage), (errorCode, errorMessage)) \
  X(IIviDriverUtility, LockObject, (), ())                                                \
  X(IIviDriverUtility, UnlockObject, (), ())

// The put_Cache row becomes HRESULT put_Cache(VARIANT_BOOL val) override { return
// this->owner()->IIviDriverOperation_put_Cache(val); }. The this-> is required because owner()
// comes from a base class that depends on T and would not be found by plain name lookup.
#define ZRIX_IVI_FORWARD(interface, member, parameters, arguments) \
  HRESULT member parameters override { return this->owner()->interface##_##member arguments; }

// One interface part of the owner T, a driver class. The owner is kept as
// its driver node and seen as T only when a member is called, once the
// object is whole.
template <typename T, typename Interface>
class IviInterfacePart : public Interface {
 public:
  // Stores the pointer without calling the owner or adding a reference. A part that counted a
  // reference on the object containing it would keep that object alive forever. The owner must
  // outlive the part.
  explicit IviInterfacePart(CDriver* owner) : node_(owner) {}
  // A copy would be a second interface pointer bound to the same owner, outside the owner's
  // control.
  IviInterfacePart(const IviInterfacePart&) = delete;
  IviInterfacePart& operator=(const IviInterfacePart&) = delete;
  // Declared here and not in the interface, so the destructor's entries come after the interface's
  // slots and the layout COM clients rely on is unchanged.
  virtual ~IviInterfacePart() = default;

  // The owner answers for all its parts, which gives a client the same set of interfaces from
  // whichever pointer it holds, as COM's identity rules demand.
  HRESULT QueryInterface(REFIID riid, void** out) override { return node_->QueryInterface(riid, out); }
  // Counting on the owner means that a client holding just one part keeps the whole object alive.
  ULONG AddRef() override { return node_->AddRef(); }
  // The last Release can destroy the owner and this part with it, so nothing may touch the part
  // after the call.
  ULONG Release() override { return node_->Release(); }

 protected:
  // The cast is not checked at run time: T must derive from CDriver, and the pointer given to the
  // constructor must really belong to a T.
  T* owner() const { return static_cast<T*>(node_); }

 private:
  CDriver* node_;
};

// The part of one interface: its members forwarded to the owner.
#define ZRIX_IVI_PART(name, interface, members)                      \
  template <typename T>                                             \
  class name : public IviInterfacePart<T, interface> {              \
   public:                                                          \
    using IviInterfacePart<T, interface>::IviInterfacePart;         \
    members(ZRIX_IVI_FORWARD)                                       \
  };

// Each line defines a class template that inherits the constructor taking a CDriver pointer; a
// driver class names itself as T, as in IviDriverPart<T>. The two helper macros are dropped
// afterwards, while the member lists stay defined for including code.
ZRIX_IVI_PART(IviDriverPart, IIviDriver, ZRIX_IVI_DRIVER_MEMBERS)
ZRIX_IVI_PART(IviOperationPart, IIviDriverOperation, ZRIX_IVI_OPERATION_MEMBERS)
// Answers IIviComponentIdentity too (the same pointer).
ZRIX_IVI_PART(IviIdentityPart, IIviDriverIdentity, ZRIX_IVI_IDENTITY_MEMBERS)
ZRIX_IVI_PART(IviUtilityPart, IIviDriverUtility, ZRIX_IVI_UTILITY_MEMBERS)

#undef ZRIX_IVI_PART
#undef ZRIX_IVI_FORWARD
