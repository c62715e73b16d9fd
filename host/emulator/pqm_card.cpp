/*
 * Holds the rules of a card's state: how a model name fixes the channel count, how relay names map
 * to odometer indexes, what a reset clears, and how channel names become positions. Construction
 * sizes channels, odometers and the dcf text from one count, so they start out in step.
 */
#include "emulator/pqm_card.h"

#include <cctype>
#include <utility>

namespace emulator {

unsigned PqmCard::channelsOfModel(const std::string& model) {
  if (model == "PQM-2104" || model == "PQM-2114") return 4;
  if (model == "PQM-2105" || model == "PQM-2115") return 8;
  if (model == "PQM-2106" || model == "PQM-2116") return 16;
  if (model == "PQM-2107") return 32;
  return 4;
}

PqmCard::PqmCard(std::string m, unsigned channelCount) : model(std::move(m)) {
  const unsigned n = channelCount ? channelCount : channelsOfModel(model);
  channels.resize(n);
  odometers.assign(n, 0);
  dcf = dcfFor(n);
}

std::string PqmCard::dcfFor(unsigned channelCount) {
  std::string text = "{\"Model\": \"PQM\", \"Mapping\": {";
  for (unsigned i = 0; i < channelCount; ++i) {
    if (i) text += ", ";
    // Relay names count from 1 and indexes from 0: two channels give "K1": 0, "K2": 1.
    text += "\"K" + std::to_string(i + 1) + "\": " + std::to_string(i);
  }
  text += "}}";
  return text;
}

void PqmCard::reset() {
  for (PqmChannel& channel : channels) {
    // Resetting an enabled channel opens its relay, which counts as one switching; this must be
    // read before the channel is overwritten.
    if (channel.enabled && channels.size() == odometers.size()) ++odometers[static_cast<std::size_t>(&channel - channels.data())];
    channel = PqmChannel();
  }
  selfTestStarted = false;
  selfTestPollsLeft = 0;
  ++resets;
}

int channelIndex(const std::string& name, std::size_t channelCount) {
  if (name.size() < 3 || name.size() > 12 || name.compare(0, 2, "CH") != 0 || name[2] == '0') return -1;
  long long number = 0;
  for (std::size_t i = 2; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return -1;
    number = number * 10 + (name[i] - '0');
  }
  // On a 4-channel card CH103 gives 102 % 100 = 2, while CH5 gives 4 and is refused.
  const long long index = (number - 1) % 100;
  return index < static_cast<long long>(channelCount) ? static_cast<int>(index) : -1;
}

}  // namespace emulator
