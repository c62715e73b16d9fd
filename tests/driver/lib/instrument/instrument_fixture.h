#pragma once
// Emulated instruments for the session and instrument tests, each on its own
// loopback address: a TRP host with modules in given slots, and an HTTP host
// with PQM cards. Plus helpers to catch the driver's exception.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "emulator/pqm_host.h"
#include "emulator/trp_server.h"
#include "errors/internal_exception.h"
#include "support/loopback.h"

namespace instrument_test {

inline int32_t asCode(uint32_t code) { return static_cast<int32_t>(code); }

// A driver failure as the caller sees it.
struct Failure {
  int32_t code = 0;
  std::string message;

  Failure() = default;
  Failure(uint32_t c, std::string m) : code(static_cast<int32_t>(c)), message(std::move(m)) {}
  bool operator==(const Failure&) const = default;
};

// What every operation of a session that is not open fails with.
inline const Failure kNotOpen(0x8004701Du, "A connection to the instrument has not been established.");

inline void PrintTo(const Failure& f, std::ostream* out) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(f.code));
  *out << "{" << code << ", \"" << f.message << "\"}";
}

// What failureOf gives for a call that throws nothing.
inline const Failure kNoFailure(0, "no failure");

// The Haldor::ZRIXException that the call throws; {0, "no failure"} when it
// throws none.
template <class Call>
Failure failureOf(Call&& call) {
  try {
    call();
  } catch (const Haldor::ZRIXException& e) {
    return Failure(static_cast<uint32_t>(e.code), e.message);
  }
  return Failure(0, "no failure");
}

// TRP modules (tr3300-5500, one channel each) in the given slots of one host.
class TrpModules {
 public:
  explicit TrpModules(std::vector<int> slots) : address(ohmlane_test::claimLoopbackHost()), server(address, slots) {
    server.start();
  }
  std::string resource() const { return "TCPIP0::" + address + "::INSTR"; }
  std::string node(int slot) const { return address + "/" + std::to_string(slot) + "/"; }
  // The commands the modules received, without those of slot 0.
  std::vector<emulator::TrpCommandRecord> moduleCommands() const {
    std::vector<emulator::TrpCommandRecord> result;
    for (auto& record : server.commands())
      if (record.slot != 0) result.push_back(record);
    return result;
  }
  // (slot, command) of every module command since the last clear.
  std::vector<std::pair<int, uint32_t>> sent() const {
    std::vector<std::pair<int, uint32_t>> result;
    for (auto& record : moduleCommands()) result.emplace_back(record.slot, record.command);
    return result;
  }
  // Misbehaviour on every reply to the command in the slot (-1: any slot).
  void fault(emulator::TrpFault::Kind kind, int slot, uint32_t command, int32_t status = 0) {
    emulator::TrpFault f;
    f.kind = kind;
    f.slot = slot;
    f.command = command;
    f.status = status;
    server.addFault(f);
  }

  std::string address;
  emulator::TrpServer server;
};

// PQM cards over HTTP on one host, listed in the order given.
class PqmCards {
 public:
  explicit PqmCards(std::vector<std::pair<std::string, emulator::PqmCard>> cards) {
    for (auto& [name, card] : cards) host.addCard(name, std::move(card));
    host.start(ohmlane_test::claimLoopbackHost(), 0);
  }
  std::string resource() const { return "TCPIP0::" + host.hostPort() + "::INSTR"; }
  std::string node(const std::string& card) const { return host.hostPort() + "/card/" + card + "/"; }
  // Paths of the requests with the given method, in order.
  std::vector<std::string> paths(const std::string& method) const {
    std::vector<std::string> result;
    for (auto& request : host.server().requests())
      if (request.method == method) result.push_back(request.path);
    return result;
  }

  emulator::PqmHost host;
};

inline std::string joinResources(std::initializer_list<std::string> resources) {
  std::string text;
  for (const auto& r : resources) text += (text.empty() ? "" : "|") + r;
  return text;
}

}  // namespace instrument_test
