#pragma once
// State of one emulated PQM card: its channels, identity, temperature, relay
// odometers, error queue and self-test, and the values it serves below its
// card path.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zelm/zelm_object.h"

namespace emulator {

struct PqmChannel {
  double resistance = 0.0;
  bool enabled = false;
  int64_t switchMode = 1001;  // break-before-make
  bool busConnected = false;
  bool senseConnected = false;
};

struct PqmError {
  PqmError() = default;
  PqmError(int64_t errorCode, std::vector<std::string> errorArgs = {}) : code(errorCode), args(std::move(errorArgs)) {}
  // An entry that "next_entry" answers as the value stands instead of
  // {error_code, args}: a malformed one.
  static PqmError malformed(zelm::Object value) {
    PqmError e;
    e.raw = std::move(value);
    return e;
  }

  int64_t code = 0;
  std::vector<std::string> args;
  std::optional<zelm::Object> raw;
};

struct PqmCard {
  // A card of the given model ("PQM-2104" ... "PQM-2116"), with the channel
  // count of that model, or the given count when it is not zero.
  explicit PqmCard(std::string model = "PQM-2104", unsigned channelCount = 0);

  // Number of channels of the emulated line-up's models.
  static unsigned channelsOfModel(const std::string& model);

  std::string module = "ohmlane";  // the module family the card lists
  std::string model;
  std::string vendor = "QTL Instruments Corporation";
  std::string serial = "PQM000001";
  std::string version = "2.1.0";
  zelm::Object hardwareRevision{std::string("A")};  // a string, or an object of strings
  double temperature = 25.0;
  std::vector<PqmChannel> channels;

  // Relay odometers: the "dcf" document maps relay names to indexes. Each
  // channel has one relay, K<n>, switched when its enable state changes.
  std::string dcf;
  std::vector<int64_t> odometers;
  // When set, the value served for "dcf" instead of the text (of any type).
  std::optional<zelm::Object> dcfValue;

  std::deque<PqmError> errorQueue;

  // Self-test: "init" starts it; "status" then answers 2 (running) for
  // selfTestRunningPolls reads before it answers selfTestResult.
  unsigned selfTestRunningPolls = 0;
  int64_t selfTestResult = 0;
  std::string selfTestMessage = "Self test passed";
  std::string selfTestReport = "All relays and references within limits";
  bool selfTestStarted = false;
  unsigned selfTestPollsLeft = 0;
  // Self-test by time: "status" also answers 2 until selfTestRunTime has
  // passed since the last "init".
  std::chrono::milliseconds selfTestRunTime{0};
  std::chrono::steady_clock::time_point selfTestStartedAt{};
  unsigned selfTestInits = 0;

  std::vector<std::string> platformEntries{"serial", "version"};
  unsigned resets = 0;

  // Puts every channel back to its power-on state.
  void reset();
  // The "dcf" document for the current channel count.
  static std::string dcfFor(unsigned channelCount);
};

// The position (from 0) of a channel named "CH<n>" on a card of that many
// channels, or -1. Channel numbers address channel (n - 1) modulo 100, as a
// driver numbers the channels of every module of a session in blocks of 100.
int channelIndex(const std::string& name, std::size_t channelCount);

}  // namespace emulator
