#pragma once
// The node of one instance of a repeated capability (a channel). While it
// is attached to a driver (its driver link is set) it answers the node
// services by asking its driver; detached, it answers empty texts, false
// flags and "not found", and never touches its missing driver.
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/driver.h"
#include "framework/node.h"
#include "framework/node_com_object.h"

class CRepCap : public CNode {
 public:
  CDriver* GetDriver() override;
  CTraceFile* GetTrace() override;
  IIoSession* GetIoSession() override;
  IErrorReporter* GetErrorReporter() override;
  std::string GetInstrumentModel() override;
  std::string GetResourceDescriptor() override;
  std::string GetInitOption(std::string_view name) override;
  std::string GetDriverSetupOption(std::string_view name) override;
  bool GetConfigurableInitialSetting(std::string_view name, bool* value) override;
  bool GetConfigurableInitialSetting(std::string_view name, double* value) override;
  bool GetConfigurableInitialSetting(std::string_view name, int32_t* value) override;
  bool GetConfigurableInitialSetting(std::string_view name, std::string* value) override;
  bool GetConfigurableInitialSetting(std::string_view name, VARIANT* value) override;
  std::string GetPhysicalName(std::string_view virtualName) override;
  std::string GetVirtualName(std::string_view physicalName) override;
  std::string GetRepCapPhysicalName(std::string_view repCapName, std::string_view name) override;
  bool IsInitialized() override { return DriverLink() != nullptr; }
  bool InstrumentFamilyIs(std::string_view family) override;
  bool InstrumentModelIs(std::string_view model) override;
  bool GetCache() override;
  bool GetInterchangeCheck() override;
  bool GetQueryInstrumentStatus() override;
  bool GetRangeCheck() override;
  bool GetRecordCoercions() override;
  bool GetSimulate() override;
  CoercionRecordQueue* GetCoercionRecordQueue() override;
  std::string GetFullName() override;
  const CallContext* GetCallContext() override;
  HRESULT PollInstrumentErrors() override;
  // No repeated capabilities below a channel unless the class says so.
  const RepCapTableEntry* GetRepCapTable() override;

  const std::string& PhysicalName() const { return physicalName_; }
  int32_t Index() const { return index_; }

 protected:
  void SetPhysicalName(std::string_view name) override { physicalName_ = std::string(name); }
  void SetIndex(int32_t index) override { index_ = index; }

 private:
  // The driver while attached, else null.
  CDriver* attachedDriver() const;

  std::string physicalName_;
  int32_t index_ = 0;
  std::string fullName_;
};

// _RepCap<T>: the repeated-capability node with its COM object root.
template <typename T>
class _RepCap : public NodeComObject<T, CRepCap> {};
