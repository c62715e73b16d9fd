#pragma once
// The self-test capability of the instrument object. It addresses the
// self-test group only (node + "common/self_test/" for every path-based
// node), so TRP modules take no part. It keeps no test state: a running
// test lives in the modules, and every call reads it anew.
#include <cstdint>
#include <string>

#include "comm/client_manager.h"
#include "instrument/lib_ohmlane_self_test.h"

class ImpZrixInherent;

class ImpOhmlaneSelfTest : public LibOhmlaneSelfTest {
 public:
  explicit ImpOhmlaneSelfTest(ImpZrixInherent* core);
  ~ImpOhmlaneSelfTest() override = default;
  ImpOhmlaneSelfTest(const ImpOhmlaneSelfTest&) = delete;
  ImpOhmlaneSelfTest& operator=(const ImpOhmlaneSelfTest&) = delete;

  int32_t Initiate() override;
  int32_t GetStatus(int32_t* status, std::string* message) override;
  int32_t get_Report(std::string* report) override;
  // Whether any module reports the integer 2 (running). No call line, no
  // open check and no frame: the caller's operation maps its failures. A
  // session without cards, nothing to transfer, or a failure whose codes
  // hold 404 answers false; a completed transfer with a warning status
  // and every other transfer failure pass on.
  virtual bool IsRunning();

  // The modules' statuses folded into one: running before failed before
  // warning; success only when every status is the integer 0; anything else
  // is "not started".
  static int32_t FoldStatus(const ClientManager::Values& statuses);

  // The self-test address group; set by the instrument object whenever a
  // session opens.
  int32_t group = -1;

 private:
  ClientManager& manager();
  // Nothing to transfer, raised by the operations themselves when the
  // session has no card.
  void requireCards();
  // A JSON object text with one member per value: the decimal id of the
  // node of the group's i-th prefix, holding the i-th value, which must be
  // a string. Any failure while building it is 0x80044050.
  std::string keyedByNodeId(const ClientManager::Values& values);

  ImpZrixInherent* core;
};
