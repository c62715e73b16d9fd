#pragma once
// A driver node on its own: its own reporter, no repeated capabilities, no
// formatted-I/O session, hooks that do nothing. For programs that exercise
// the framework without a driver class (fuzz targets, benchmarks).
#include <string>

#include "framework/driver_template.h"
#include "framework/zrix_ohmlane_error_reporter.h"

class StandaloneDriver : public _Driver<StandaloneDriver> {
 public:
  HRESULT OnFinalConstruct() override { return S_OK; }
  void OnFinalRelease() override {}
  HRESULT OnInitialized() override { return S_OK; }
  HRESULT OnClose() override { return S_OK; }
  IIoSession* GetIoSession() override { return nullptr; }
  IErrorReporter* GetErrorReporter() override { return &reporter_; }
  std::string GetName() override { return "StandaloneDriver"; }
  const RepCapTableEntry* GetRepCapTable() override {
    static const RepCapTableEntry kNone[] = {{nullptr, nullptr, nullptr}};
    return kNone;
  }

 private:
  CZrixOhmlaneErrorReporter reporter_{GUID_NULL, this, NoProgId};
};
