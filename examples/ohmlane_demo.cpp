// Demo of a whole driver session: starts the module emulator in-process with
// two PQM cards over HTTP and two tr3300-5500 modules over TRP, each host on
// a fresh loopback address, opens the instrument object on both hosts at
// once, lists the channels, then sets and reads back resistance, enable
// state, switch mode and the bus and sense connections on a few channels and
// prints what came back as a table. Every failure shows the driver's code
// and text.
//
// Every channel operation reaches every module of the session: a TRP module
// by its device channel (the channel number modulo 100), a card by the
// channel's name. So CH1, CH101, CH201 and CH301 all address channel 0 of the
// TRP modules, while CH2 is channel 1, which a tr3300-5500 (one channel)
// does not have; and the connections exist on the cards only.
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "emulator/installation.h"
#include "instrument/imp_ohmlane.h"

namespace {

// A cell of the table: the value read back, or a note number whose driver
// code and text are listed under the table.
class Notes {
 public:
  template <class Read>
  std::string cell(Read read) {
    try {
      return read();
    } catch (const Haldor::ZRIXException& e) {
      char text[512];
      std::snprintf(text, sizeof text, "0x%08X %s", static_cast<unsigned>(e.code), e.message.c_str());
      for (size_t i = 0; i < notes.size(); ++i)
        if (notes[i] == text) return "error [" + std::to_string(i + 1) + "]";
      notes.push_back(text);
      return "error [" + std::to_string(notes.size()) + "]";
    }
  }
  void print() const {
    for (size_t i = 0; i < notes.size(); ++i) std::printf("  [%zu] %s\n", i + 1, notes[i].c_str());
  }

 private:
  std::vector<std::string> notes;
};

const char* switchModeName(int32_t mode) {
  switch (mode) {
    case 1000: return "none";
    case 1001: return "break-before-make";
    case 1002: return "make-before-break";
    default: return "?";
  }
}

std::string ohms(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f ohm", value);
  return text;
}

struct Setting {
  const char* channel;
  double resistance;
  bool enabled;
  int32_t switchMode;
  bool bus;
  bool sense;
};

}  // namespace

int main() {
  try {
    std::printf("Starting the emulator: two PQM cards over HTTP, two tr3300-5500 modules over TRP...\n");
    emulator::Installation instruments(
        {{"slot1_1", emulator::PqmCard("PQM-2104")}, {"slot2_1", emulator::PqmCard("PQM-2104")}}, {3, 5});
    const std::string resource = instruments.resource();
    std::printf("Resource: %s\n\n", resource.c_str());

    ImpOhmlane driver;
    driver.Initialize(resource, false, false, "");

    LibOhmlaneChannels& channels = *driver.Channels;
    int32_t count = 0;
    channels.get_Count(&count);
    std::printf("%d channels:", count);
    for (int32_t i = 1; i <= count; ++i) std::printf(" %s", channels.get_Name(i).c_str());
    std::printf("\n\n");

    const Setting settings[] = {
        {"CH1", 1500.25, true, 1002, true, false},
        {"CH2", 220.0, true, 1001, false, true},
        {"CH101", 47.5, false, 1000, true, true},
        {"CH301", 10000.0, true, 1001, false, false},
    };
    Notes notes;
    std::printf("%-7s %-16s %-14s %-20s %-10s %-10s\n", "channel", "resistance", "enabled", "switch mode", "bus",
                "sense");
    for (const Setting& s : settings) {
      LibOhmlaneChannel& ch = *channels.get_Item(s.channel);
      const std::string resistance = notes.cell([&] {
        ch.put_Output(s.resistance);
        return ohms(ch.Output.get());
      });
      const std::string enabled = notes.cell([&] {
        ch.put_Enabled(s.enabled);
        return std::string(ch.Enabled.get() ? "on" : "off");
      });
      const std::string mode = notes.cell([&] {
        ch.put_SwitchMode(s.switchMode);
        return std::string(switchModeName(ch.SwitchMode.get()));
      });
      const std::string bus = notes.cell([&] {
        ch.put_BusConnection(s.bus);
        return std::string(ch.BusConnection.get() ? "connected" : "open");
      });
      const std::string sense = notes.cell([&] {
        ch.put_SenseConnection(s.sense);
        return std::string(ch.SenseConnection.get() ? "connected" : "open");
      });
      std::printf("%-7s %-16s %-14s %-20s %-10s %-10s\n", s.channel, resistance.c_str(), enabled.c_str(),
                  mode.c_str(), bus.c_str(), sense.c_str());
    }
    notes.print();
    std::printf("Each operation reaches every module: TRP modules by device channel (CH2 is channel 1,\n"
                "which a one-channel tr3300-5500 lacks), cards by channel name; connections exist on cards only.\n");

    std::printf("\nWhat the modules hold now (channel 0 of each):\n");
    for (const char* card : {"slot1_1", "slot2_1"}) {
      const auto c = instruments.pqm()->card(card).channels[0];
      std::printf("  card %-7s %-16s %-4s %-18s bus %-4s sense %s\n", card, ohms(c.resistance).c_str(),
                  c.enabled ? "on" : "off", switchModeName(static_cast<int32_t>(c.switchMode)),
                  c.busConnected ? "on" : "off", c.senseConnected ? "on" : "off");
    }
    for (int slot : {3, 5}) {
      const auto m = instruments.trp()->module(slot);
      std::printf("  TRP slot %-3d %-16s %-4s %s\n", slot, ohms(m.resistance).c_str(), m.enabled ? "on" : "off",
                  switchModeName(m.switchMode));
    }

    driver.Close();
    std::printf("\nSession closed.\n");
  } catch (const Haldor::ZRIXException& e) {
    std::fprintf(stderr, "driver error 0x%08X: %s\n", static_cast<unsigned>(e.code), e.message.c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "demo failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
