#pragma once
// The framework's node tree: the driver object is the root, repeated-
// capability objects (channels) are its children. A node holds its links
// (driver, parent, children by repeated-capability name, each a counted
// reference) and its attribute cache, and offers the node services.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/cache_entry.h"
#include "framework/call_context.h"
#include "framework/error_reporter.h"
#include "framework/formatted_io.h"
#include "framework/name_table.h"
#include "platform/com/com.h"

class CDriver;
class CNode;
class CoercionRecordQueue;
class CTraceFile;

// One repeated capability of a node class; a table of them ends with an
// entry whose name is null.
struct RepCapTableEntry {
  const char* name;
  // Makes one new child COM object and answers its node, not yet counted;
  // null when it cannot be made.
  CNode* (*create)();
  // The default physical names, ending with an empty text.
  const char* const* (*defaultNames)();
};

class CNode : public IUnknown, public IInstrErrorPoller, public ICallContextProvider, public FormattedIoServices {
 public:
  CNode() = default;
  CNode(const CNode&) = delete;
  CNode& operator=(const CNode&) = delete;
  virtual ~CNode();

  virtual HRESULT FinalConstruct() { return S_OK; }
  virtual void FinalRelease();
  virtual HRESULT OnInitialized() = 0;
  virtual HRESULT OnClose() = 0;
  virtual CDriver* GetDriver() = 0;
  virtual void OnReset() {}
  virtual void SetDriver(CNode* driver);
  virtual void SetParent(CNode* parent);
  virtual bool IsDriver() const { return driver_ == this; }
  virtual CTraceFile* GetTrace() = 0;
  virtual IIoSession* GetIoSession() = 0;
  IErrorReporter* GetErrorReporter() override = 0;
  virtual std::string GetName() = 0;
  virtual std::string GetInstrumentModel() = 0;
  virtual std::string GetResourceDescriptor() = 0;
  virtual std::string GetInitOption(std::string_view name) = 0;
  virtual std::string GetDriverSetupOption(std::string_view name) = 0;
  virtual bool GetConfigurableInitialSetting(std::string_view name, bool* value) = 0;
  virtual bool GetConfigurableInitialSetting(std::string_view name, double* value) = 0;
  virtual bool GetConfigurableInitialSetting(std::string_view name, int32_t* value) = 0;
  virtual bool GetConfigurableInitialSetting(std::string_view name, std::string* value) = 0;
  virtual bool GetConfigurableInitialSetting(std::string_view name, VARIANT* value) = 0;
  virtual std::string GetPhysicalName(std::string_view virtualName) = 0;
  virtual std::string GetVirtualName(std::string_view physicalName) = 0;
  virtual std::string GetRepCapPhysicalName(std::string_view repCapName, std::string_view name) = 0;
  virtual bool IsInitialized() = 0;
  virtual bool GetCache() = 0;
  virtual bool GetInterchangeCheck() = 0;
  virtual bool GetQueryInstrumentStatus() = 0;
  virtual bool GetRangeCheck() = 0;
  virtual bool GetRecordCoercions() = 0;
  virtual bool GetSimulate() = 0;
  // Model services (the model table is model_family_table.h); the three on
  // the current model are false while the node is not initialized.
  virtual bool InstrumentModelIsSupported();
  virtual bool InstrumentFamilyIs(std::string_view family);
  virtual bool InstrumentModelIs(std::string_view model);
  virtual bool ModelIsInFamily(std::string_view model, std::string_view family);
  virtual HRESULT GetRepCapPhysicalNames(std::string_view repCapName, std::vector<std::string>* names);
  virtual const RepCapTableEntry* GetRepCapTable() = 0;
  virtual CoercionRecordQueue* GetCoercionRecordQueue() = 0;
  virtual std::string GetFullName() { return std::string(); }

  // Errors through the node's reporter (E_UNEXPECTED without one).
  HRESULT Error(uint32_t id, Inserts inserts = {});
  HRESULT ErrorWithDetail(uint32_t id, std::string_view detail, Inserts inserts = {});
  // Message 8 for a method's parameter and its value.
  HRESULT ReportInvalidValue(std::string_view method, std::string_view parameter, int8_t value);
  HRESULT ReportInvalidValue(std::string_view method, std::string_view parameter, int16_t value);
  HRESULT ReportInvalidValue(std::string_view method, std::string_view parameter, int32_t value);
  HRESULT ReportInvalidValue(std::string_view method, std::string_view parameter, float value);
  HRESULT ReportInvalidValue(std::string_view method, std::string_view parameter, double value);
  HRESULT ReportInvalidValue(std::string_view method, std::string_view parameter, std::string_view value);
  HRESULT ReportInvalidValue(std::string_view method, std::string_view parameter, std::u16string_view value);
  HRESULT ReportInvalidValue(std::string_view method, std::string_view parameter, const char* value) {
    return ReportInvalidValue(method, parameter, std::string_view(value));
  }

  // IInstrErrorPoller: "*ESR?" when QueryInstrumentStatus is on.
  HRESULT PollInstrumentErrors() override;

  // Formatted I/O through GetIoSession (formatted_io.h; the other forms
  // come from FormattedIoServices).
  HRESULT IoWrite(std::string_view command);
  HRESULT IoQuery(std::string_view command, std::string* reply);
  HRESULT IoQueryBool(std::string_view command, VARIANT_BOOL* value);
  HRESULT IoClear();
  HRESULT IoReadStatusByte(int32_t* status);
  HRESULT ReportIoError();
  HRESULT ReportIoTimeout();

  // The tree.
  HRESULT BuildNodeTree(CNode* driver, CNode* parent);
  HRESULT CreateRepCapChildren(const RepCapTableEntry& entry);
  HRESULT NotifyInitialized();
  void NotifyReset();
  void InvalidateCacheEntries();
  HRESULT CloseChildren();
  HRESULT ReleaseChildren();

  // The attribute cache: the entry of a key, made invalid on first use
  // (null when no memory). A key keeps the type it was made with.
  template <typename T>
  CCacheEntry<T>* GetCacheEntry(std::string_view key) {
    if (std::unique_ptr<CCacheEntryBase>* present = cache_.find(key)) {
      return static_cast<CCacheEntry<T>*>(present->get());
    }
    try {
      auto entry = std::make_unique<CCacheEntry<T>>();
      CCacheEntry<T>* raw = entry.get();
      cache_.set(key, std::move(entry));
      return raw;
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  // Removes and frees every cache entry of this node.
  void ClearCache() { cache_.clear(); }
  size_t CacheSize() const { return cache_.size(); }

  CNode* DriverLink() const { return driver_; }
  CNode* ParentLink() const { return parent_; }
  // The references other nodes hold on this one through their driver and
  // parent links.
  ULONG LinkReferences() const { return linkReferences_.load(); }
  // Changes whenever the children of a repeated capability are replaced or
  // released, so that what is worked out from them can be made again.
  uint64_t ChildrenGeneration() const { return childrenGeneration_; }
  // The children of a repeated capability in creation order; null when none.
  const std::vector<CNode*>* Children(std::string_view repCapName) const { return children_.find(repCapName); }

 protected:
  // For repeated-capability nodes: the name and index given by the tree.
  virtual void SetPhysicalName(std::string_view) {}
  virtual void SetIndex(int32_t) {}
  // Calls fn(child) over every child in walk order; stops at the first
  // failure and answers it.
  template <typename F>
  HRESULT forEachChild(F&& fn);

  std::vector<std::string> commandPrefixes_;
  std::vector<std::string> commandSuffixes_;

 private:
  // Releases the children of one array (depth first) and frees it.
  HRESULT releaseArray(std::vector<CNode*>& children);

  // Takes and gives back a reference on `target` for one of this node's links.
  void linkTo(CNode* target);
  void unlinkFrom(CNode* target);

  CNode* driver_ = nullptr;
  CNode* parent_ = nullptr;
  std::atomic<ULONG> linkReferences_{0};
  uint64_t childrenGeneration_ = 0;
  NameTable<std::vector<CNode*>> children_;
  NameTable<std::unique_ptr<CCacheEntryBase>> cache_;
};
