#pragma once
// The platform capability. Its two properties read the ClientManager's node
// lists rather than the node entries: the path-based modules with one
// address-group read, the TRP modules one by one in node order.
#include <cstdint>
#include <string>

#include "instrument/lib_ohmlane_platform.h"
#include "session/imp_zrix_inherent.h"

class ClientManager;

class ImpOhmlanePlatform : public LibOhmlanePlatform {
 public:
  explicit ImpOhmlanePlatform(ImpZrixInherent* sessionCore);
  ~ImpOhmlanePlatform() override = default;
  ImpOhmlanePlatform(const ImpOhmlanePlatform&) = delete;
  ImpOhmlanePlatform& operator=(const ImpOhmlanePlatform&) = delete;

  // Writes its call line to the log, then closes it; nothing to close is
  // no failure.
  int32_t CloseLogFile() override;
  // Opens the call log in mode "w" or "a"; its first line is this call. A
  // closed session is refused before any call line is written.
  int32_t OpenLogFile(std::string fileName, std::string accessMode) override;
  // "common/serial" of every path-based module in group order, then the
  // first text of every TRP module's identity reply in node order, joined by
  // ",". Every TRP module is asked; the last failing module's code is raised
  // after the walk.
  int32_t get_SerialNumber(std::string& text) override;
  // A JSON object keyed by node id: each path-based module's
  // "common/hardware_revision" (a string, or an object of strings), and
  // "Cannot query from instrument" for every TRP module (nothing is sent).
  int32_t get_InstrumentHardwareRevision(std::string& text) override;

  // Every path node's path, no suffix; set when a session opens.
  int32_t nodesGroup = -1;

 private:
  ClientManager& manager();

  ImpZrixInherent* core;  // not owned
};
