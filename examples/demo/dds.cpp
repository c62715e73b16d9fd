// A session with DDS control: the emulator's DDS node serves two cards of
// one host, the driver runs the node reset handshake and discovers the
// cards at Initialize, and every channel read and write is a configuration
// request and its reply. DDS discovery uses multicast, so this section runs
// only inside a private network namespace with loopback alone (scripts/demo
// starts the demo in one when it can) and says so when it cannot.
#include <chrono>
#include <cstdlib>

#include "demo/notes.h"
#include "emulator/emulator.h"

namespace demo {

void showDds(Notes& notes) {
  std::printf("\nSession with DDS control:\n");
  if (std::getenv("OHMLANE_NETNS") == nullptr) {
    std::printf("  skipped: not inside a private network namespace, where alone the demo speaks DDS\n"
                "  (scripts/demo starts the demo in one when the system allows unshare -n)\n");
    return;
  }
  emulator::Host host("127.251.9.1");
  host.httpCards = {{"slot1_1", "PQM-2104"}, {"slot2_1", "PQM-2106"}};
  host.dds = true;
  host.ddsDomain = 9;
  emulator::Emulator node({host});
  node.start();
  const std::string resource = "TCPIP::" + host.address + "::INSTR";
  const std::string options = "DriverSetup=DDSControl=true,DDSNetworkInterface=127.0.0.1,DDSDomainID=9";
  std::printf("  resource %s, %s\n", resource.c_str(), options.c_str());
  ImpOhmlane driver;
  for (int round = 1; round <= 2; ++round) {
    const auto start = std::chrono::steady_clock::now();
    const std::string opened = notes.cell([&] {
      driver.Initialize(resource, false, false, options);
      return std::string("open");
    });
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    char label[64];
    std::snprintf(label, sizeof label, "Initialize %d (%s)", round,
                  round == 1 ? "handshake and discovery" : "no second handshake");
    std::printf("  %-38s %s in %lld ms\n", label, opened.c_str(), static_cast<long long>(ms.count()));
    if (opened != "open") break;
    notes.line("channels", [&] { return std::to_string(driver.Channels->Count.get()); });
    LibOhmlaneChannel& ch = *driver.Channels->Item.get("CH1");
    const double resistance = round == 1 ? 470.0 : 560.0;
    std::snprintf(label, sizeof label, "CH1 set to %.0f ohm, read back", resistance);
    notes.line(label, [&] {
      ch.put_Output(resistance);
      return ohms(ch.Output.get());
    });
    notes.line("CH1 enabled, read back", [&] {
      ch.put_Enabled(true);
      return std::string(ch.Enabled.get() ? "enabled" : "disabled");
    });
    notes.line("module models", [&] { return driver.Identity->InstrumentModel.get(); });
    notes.line("handshakes the node answered", [&] { return std::to_string(node.dds()->commandsSeen(host.address)); });
    notes.cell([&] {
      driver.Close();
      return std::string();
    });
  }
  notes.print();
}

}  // namespace demo
