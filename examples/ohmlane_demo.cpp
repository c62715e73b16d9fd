// Demo of the driver's TRP path: starts the module emulator in-process on a
// free loopback address, opens TRP lines to three tr3300-5500 modules and the
// platform of slot 0 over one shared socket, sends identify, identity,
// firmware and channel commands, and prints what the modules answer.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "comm/trp.h"
#include "emulator/emulator.h"

namespace {

namespace cmd = emulator::trp_command;

const std::vector<int> kModuleSlots = {2, 3, 5};

struct Row {
  int slot = 0;
  int index = 0;
  int32_t moduleId = 0;
  std::string serial;
  std::string model;
  std::string firmware;
  double resistance = 0;
  bool enabled = false;
  int32_t switchMode = 0;
  std::string relays;
  std::vector<int32_t> odometers;
  std::string error;  // first failure, empty when all went well
};

Row rowFor(int slot, size_t index) {
  Row row;
  row.slot = slot;
  row.index = static_cast<int>(index);
  return row;
}

std::string statusText(const char* what, int rc, int32_t status) {
  char text[96];
  if (rc < 0) {
    std::snprintf(text, sizeof text, "%s failed: TRP status 0x%08X", what, static_cast<unsigned>(rc));
  } else {
    std::snprintf(text, sizeof text, "%s: module status 0x%08X", what, static_cast<unsigned>(status));
  }
  return text;
}

// One command and its reply on an index; false (and row.error) on failure.
template <typename... Out>
bool exchange(TrpClient* client, Row& row, const char* what, uint32_t command, const char* request,
              std::vector<void*> requestArgs, const char* replyFormat, int32_t* status, Out*... out) {
  const int sent = trp_send_command_argv(client, row.index, command, request, requestArgs.data(),
                                         static_cast<int>(requestArgs.size()));
  int index = row.index;
  *status = -1;
  const int rc = trp_receive_reply(client, &index, ~command, replyFormat, status, out...);
  if (sent < 0 || rc < 0 || *status != 0) {
    if (row.error.empty()) row.error = statusText(what, sent < 0 ? sent : rc, *status);
    return false;
  }
  return true;
}

std::string takeText(char* text, int32_t length) {
  std::string s = text != nullptr ? std::string(text, static_cast<size_t>(length)) : "";
  trp_free(text);
  return s;
}

void queryModule(TrpClient* client, Row& row, double resistance, bool enable) {
  int32_t status = 0;
  int32_t channel = 0;
  if (!exchange(client, row, "identify", cmd::kIdentify, "", {}, "%4 %4", &status, &row.moduleId)) return;
  int32_t serialLength = 0;
  char* serial = nullptr;
  int32_t modelLength = 0;
  char* model = nullptr;
  const bool identity = exchange(client, row, "identity", cmd::kIdentity, "", {}, "%4 %a1 %a1", &status,
                                 &serialLength, &serial, &modelLength, &model);
  row.serial = takeText(serial, serialLength);
  row.model = takeText(model, modelLength);
  if (!identity) return;
  int32_t firmwareLength = 0;
  char* firmware = nullptr;
  const bool fw = exchange(client, row, "firmware", cmd::kFirmware, "", {}, "%4 %a1", &status, &firmwareLength,
                           &firmware);
  row.firmware = takeText(firmware, firmwareLength);
  if (!fw || row.slot == 0) return;

  uint8_t flag = enable ? 0xFF : 0x00;
  if (!exchange(client, row, "set resistance", cmd::kSetOutput, "%4 %8", {&channel, &resistance}, "%4", &status) ||
      !exchange(client, row, "set enabled", cmd::kSetEnabled, "%4 %1", {&channel, &flag}, "%4", &status) ||
      !exchange(client, row, "read resistance", cmd::kGetOutput, "%4", {&channel}, "%4 %8", &status,
                &row.resistance) ||
      !exchange(client, row, "read enabled", cmd::kGetEnabled, "%4", {&channel}, "%4 %1", &status, &flag) ||
      !exchange(client, row, "read switch mode", cmd::kGetSwitchMode, "%4", {&channel}, "%4 %4", &status,
                &row.switchMode)) {
    return;
  }
  row.enabled = flag != 0;
  int32_t namesLength = 0;
  char* names = nullptr;
  const bool relays = exchange(client, row, "relay names", cmd::kRelayNames, "", {}, "%4 %a1", &status,
                               &namesLength, &names);
  row.relays = takeText(names, namesLength);
  if (!relays) return;
  int32_t count = 0;
  int32_t* counts = nullptr;
  if (exchange(client, row, "odometers", cmd::kRelayCounts, "", {}, "%4 %a4", &status, &count, &counts)) {
    row.odometers.assign(counts, counts + count);
  }
  trp_free(counts);
}

const char* switchModeName(int32_t mode) {
  switch (mode) {
    case emulator::kSwitchModeNone: return "none";
    case emulator::kSwitchModeBreakBeforeMake: return "break-before-make";
    case emulator::kSwitchModeMakeBeforeBreak: return "make-before-break";
    default: return "?";
  }
}

void printTable(const std::vector<Row>& rows) {
  std::printf("%-4s %-5s %-9s %-12s %-17s %-8s %14s %-7s %-17s %s\n", "slot", "index", "module id", "model",
              "serial", "firmware", "resistance", "enabled", "switch mode", "odometers");
  for (const Row& r : rows) {
    if (!r.error.empty() && r.moduleId == 0) {
      std::printf("%4d %5d  %s\n", r.slot, r.index, r.error.c_str());
      continue;
    }
    std::string odometers;
    size_t start = 0;
    for (size_t i = 0; i < r.odometers.size(); ++i) {
      const size_t comma = r.relays.find(',', start);
      const std::string name = r.relays.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      odometers += (i == 0 ? "" : " ") + name + "=" + std::to_string(r.odometers[i]);
      start = comma == std::string::npos ? r.relays.size() : comma + 1;
    }
    if (r.slot == 0) {
      std::printf("%4d %5d %9d %-12s %-17s %-8s %14s %-7s %-17s %s\n", r.slot, r.index, r.moduleId,
                  r.model.c_str(), r.serial.c_str(), r.firmware.c_str(), "-", "-", "-", "(platform)");
    } else {
      char ohms[32];
      std::snprintf(ohms, sizeof ohms, "%.3f ohm", r.resistance);
      std::printf("%4d %5d %9d %-12s %-17s %-8s %14s %-7s %-17s %s\n", r.slot, r.index, r.moduleId,
                  r.model.c_str(), r.serial.c_str(), r.firmware.c_str(), ohms, r.enabled ? "yes" : "no",
                  switchModeName(r.switchMode), odometers.c_str());
    }
    if (!r.error.empty()) std::printf("     %s\n", r.error.c_str());
  }
}

}  // namespace

int main() {
  std::unique_ptr<emulator::Emulator> emu;
  try {
    emu = emulator::startOnFreeLoopback(emulator::Host("", kModuleSlots));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ohmlane_demo: %s\n", e.what());
    return 1;
  }
  const std::string host = emu->hosts().front().address;
  emulator::TrpServer* server = emu->trp(host);
  server->updateModule(5, [](emulator::TrpModuleState& m) { m.firmware = "3.5.0"; });
  std::printf("ZrixOhmlane TRP demo: emulated TR3300 host on %s:%d with modules in slots 2, 3 and 5\n\n",
              host.c_str(), TRP_DEFAULT_PORT);

  // One line per module slot, then the host's slot 0; all share one socket.
  TrpLineList lines;
  std::vector<Row> rows;
  for (int slot : kModuleSlots) {
    trp_append_line(&lines, trp_make_line((host + " 7117 " + std::to_string(slot)).c_str()));
    rows.push_back(rowFor(slot, rows.size()));
  }
  trp_append_line(&lines, trp_make_line((host + " 7117 0").c_str()));
  rows.push_back(rowFor(0, rows.size()));

  TrpClient* client = nullptr;
  TrpLineList ok;
  TrpLineList failed;
  const int rc = trp_open(&client, TRP_FLAG_SKIP_UNEXPECTED, &lines, &ok, &failed);
  if (rc != 0) {
    std::fprintf(stderr, "ohmlane_demo: trp_open failed with 0x%08X\n", static_cast<unsigned>(rc));
    return 1;
  }
  for (TrpLine* l = trp_first_line(&failed); l != nullptr; l = l->next) {
    std::printf("line \"%s\" failed: TRP status 0x%08X\n", l->text, static_cast<unsigned>(l->status));
  }
  client->timeoutSeconds = 5;

  const double settings[] = {1250.0, 47.5, 100000.0};
  for (Row& row : rows) {
    const size_t k = static_cast<size_t>(row.index);
    queryModule(client, row, k < 3 ? settings[k] : 0.0, k != 1);
  }
  printTable(rows);

  trp_close(client);
  trp_free_lines(&ok);
  trp_free_lines(&failed);
  const emulator::TrpServerStats stats = server->stats();
  std::printf("\n%llu commands over %llu TCP connection(s), %llu marker error(s)\n",
              static_cast<unsigned long long>(stats.commands),
              static_cast<unsigned long long>(stats.acceptedConnections),
              static_cast<unsigned long long>(stats.markerErrors));
  emu->stop();
  return 0;
}
