#pragma once
// What a client manager reads of the session core that owns it: the error
// service that formats its errors, the session options (Simulate, and the
// DDS settings for that transport), the per-host slot lists of the DriverSetup
// key "slots" (which a simulated connect fills when they are empty), and the
// module identification that both discoveries accept.
//
// The session core implements this interface; a client manager holds it as
// its owner and never outlives it.
#include <string>
#include <vector>

class ErrorManager;
struct SessionOptions;

class ClientManagerOwner {
 public:
  virtual ~ClientManagerOwner() = default;

  virtual ErrorManager& getErrorManager() = 0;
  virtual SessionOptions& getOptions() = 0;
  virtual std::vector<std::string>& getSlotLists() = 0;
  // Names the module family: the name a card lists ("ohmlane"), a
  // description, and the TRP module id as decimal text ("7").
  virtual std::vector<std::string> GetModuleIdentification() = 0;
};
