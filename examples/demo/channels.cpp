// The channel table: sets and reads back resistance, enable state, switch
// mode and the bus and sense connections on a few channels.
//
// Every channel operation reaches every module of the session: a TRP module
// by its device channel (the channel number modulo 100), a card by the
// channel's name. So CH1, CH101, CH201 and CH301 all address channel 0 of the
// TRP modules, while CH2 is channel 1, which a tr3300-5500 (one channel)
// does not have; and the connections exist on the cards only.
#include "demo/notes.h"

namespace demo {

namespace {

struct Setting {
  const char* channel;
  double resistance;
  bool enabled;
  int32_t switchMode;
  bool bus;
  bool sense;
};

}  // namespace

void showChannels(ImpOhmlane& driver, emulator::Installation& instruments, Notes& notes) {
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
    std::printf("%-7s %-16s %-14s %-20s %-10s %-10s\n", s.channel, resistance.c_str(), enabled.c_str(), mode.c_str(),
                bus.c_str(), sense.c_str());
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
}

}  // namespace demo
