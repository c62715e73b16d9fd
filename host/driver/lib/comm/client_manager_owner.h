#pragma once
// What a client manager reads of the session core that owns it: whether the
// session simulates, the per-host slot lists of the DriverSetup key "slots"
// (which a simulated connect fills when they are empty), and the module
// identification that both discoveries accept. Error texts come from the
// error tables below both (errors/error_message.h), not from the owner.
//
// The session core implements this interface; a client manager holds it as
// its owner and never outlives it.
#include <string>
#include <vector>

class ClientManagerOwner {
 public:
  virtual ~ClientManagerOwner() = default;

  // The session option Simulate.
  virtual bool isSimulated() = 0;
  virtual std::vector<std::string>& getSlotLists() = 0;
  // Names the module family: the name a card lists ("ohmlane"), a
  // description, and the TRP module id as decimal text ("7").
  virtual std::vector<std::string> GetModuleIdentification() = 0;
};
