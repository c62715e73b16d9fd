#pragma once
// The COM side of the framework's node classes, on the COM runtime's object
// root (platform/com/object.h: the atomic count, the object's recursive
// lock, the outer unknown when aggregated). Objects are made as
// zrix::ComObject<T> (zrix::newObject, zrix::createInstance) or, aggregated,
// as zrix::AggObject<T>, whose IUnknown members these templates give.
#include "framework/node.h"

#include "platform/com/com.h"
#include "platform/com/object.h"

// The node class T built on Base (CDriver or CRepCap): its interface map
// (IUnknown, ISupportErrorInfo) and error-information support. T may answer
// further interfaces with QueryOwnInterface, say which interfaces set error
// information with SupportsErrorInfo, and hide identity() and
// findInterface() to answer before these.
template <typename T, typename Base>
class NodeComObject : public Base, public ISupportErrorInfo, public zrix::ComObjectRoot {
 public:
  // IUnknown, one name for the node's two IUnknown bases; zrix::ComObject
  // and the aggregate's parts implement it.
  HRESULT QueryInterface(REFIID riid, void** out) override = 0;
  ULONG AddRef() override = 0;
  ULONG Release() override = 0;

  // The node's creation and release hooks, not the object root's.
  using Base::FinalConstruct;
  using Base::FinalRelease;

  // The object's IUnknown.
  IUnknown* identity() { return static_cast<CNode*>(this); }

  // The interface answered for riid, without a reference; null for none.
  void* findInterface(REFIID riid) {
    if (riid == IID_IUnknown) {
      return static_cast<T*>(this)->identity();
    }
    if (riid == IID_ISupportErrorInfo) {
      return static_cast<ISupportErrorInfo*>(this);
    }
    void* own = nullptr;
    return SUCCEEDED(static_cast<T*>(this)->QueryOwnInterface(riid, &own)) ? own : nullptr;
  }

  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override {
    return static_cast<T*>(this)->SupportsErrorInfo(riid) ? S_OK : S_FALSE;
  }

  // Defaults for T.
  HRESULT QueryOwnInterface(REFIID, void**) { return E_NOINTERFACE; }
  bool SupportsErrorInfo(REFIID) { return false; }
};
