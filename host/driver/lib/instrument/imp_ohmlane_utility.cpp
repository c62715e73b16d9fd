#include "instrument/imp_ohmlane_utility.h"

#include <algorithm>
#include <optional>
#include <thread>
#include <tuple>

#include "comm/client_manager.h"
#include "trp/trp.h"
#include "zelm/zelm_object.h"
#include "instrument/imp_ohmlane_self_test.h"
#include "instrument/imp_ohmlane_state.h"
#include "instrument/lib_ohmlane.h"
#include "instrument/trp_exchange.h"
#include "instrument/trp_received.h"
#include "errors/error_codes.h"
#include "session/operation_frame.h"

namespace {

const OperationTraits kDisable{"ImpOhmlaneUtility::Disable", FrameVariant::generic, "", true};
const OperationTraits kSelfTest{"ImpOhmlaneUtility::SelfTest", FrameVariant::generic, "", true};


constexpr trp_exchange::Command kResetCommand{utility_commands::reset, "", "%4"};
constexpr trp_exchange::Command kSelfTestCommand{utility_commands::selfTest, "", "%4 %4 %a1"};

// Raises the session's TRP reply time-out to the self-test's floor for as
// long as it lives, and sets the saved value back on every way out.
class TrpTimeoutFloor {
 public:
  explicit TrpTimeoutFloor(ClientManager& transport) : manager(transport) {
    manager.getTrpTimeoutMs(saved);
    if (saved < ImpOhmlaneUtility::kSelfTestTrpTimeoutMs) manager.setTrpTimeoutMs(ImpOhmlaneUtility::kSelfTestTrpTimeoutMs);
  }
  ~TrpTimeoutFloor() {
    try {
      restore();
    } catch (...) {
      // The saved value was accepted once; setting it again cannot fail.
    }
  }
  TrpTimeoutFloor(const TrpTimeoutFloor&) = delete;
  TrpTimeoutFloor& operator=(const TrpTimeoutFloor&) = delete;

  void restore() { manager.setTrpTimeoutMs(saved); }

 private:
  ClientManager& manager;
  int64_t saved = 0;
};

}  // namespace

ImpOhmlaneUtility::ImpOhmlaneUtility(ImpZrixInherent* sessionCore, LibOhmlane* instrumentObject)
    : ImpZrixInherentCapabilityUtility(sessionCore), instrument(instrumentObject) {}

ImpOhmlaneUtility::~ImpOhmlaneUtility() = default;

void ImpOhmlaneUtility::ResetInstrument() {
  // The session flag comes through the instrument object's own accessor,
  // which writes its call line. During Initialize it is still false, so a
  // reset asked for there leaves the units as they are.
  if (instrument->Initialized.get()) instrument->Temperature->Units.set(ZrixOhmlaneTemperatureUnitsCelsius);

  ClientManager& manager = *core->getClientManager();
  const auto& state = static_cast<ImpOhmlaneState&>(core->getState());
  const trp_exchange::Call call(manager);
  for (const auto& entry : state.nodeEntries) {
    if (entry.kind != NODE_KIND_TRP) continue;
    const auto outcome = trp_exchange::exchange(manager, entry.connection, kResetCommand, std::tuple<>(), std::tuple<>());
    if (outcome.code != 0) core->getErrorManager().report(outcome.code);
  }
  if (manager.hasCards()) manager.setGroupValue(manager.commonGroup, "reset", zelm::Object());
}

int32_t ImpOhmlaneUtility::Disable() {
  OperationFrame(*core, kDisable).run([&] { instrument->Utility->Reset(); });
  return 0;
}

int32_t ImpOhmlaneUtility::trpSelfTest(int32_t connection, Outcome& outcome) {
  TrpReceived<char> text;
  const auto exchanged = trp_exchange::exchange(*core->getClientManager(), connection, kSelfTestCommand, std::tuple<>(),
                                                std::make_tuple(&outcome.result, &text.count, &text.data));
  if (text.data != nullptr && text.count > 0) {
    outcome.message = text.text();
    outcome.hasMessage = true;
  }
  outcome.severity = outcome.result == 0 ? 0 : 2;
  return exchanged.code;
}

int32_t ImpOhmlaneUtility::SelfTest(int32_t* result, std::string* message) {
  OperationFrame(*core, kSelfTest).run([&] {
    // One budget for the whole call. The path-based test always covers the
    // whole card group, so it runs once, at the first card entry; later card
    // entries take its outcome instead of starting the same test again.
    const auto deadline = std::chrono::steady_clock::now() + selfTestBudget;
    std::optional<Outcome> cardsOutcome;
    TrpTimeoutFloor timeoutFloor(*core->getClientManager());
    const trp_exchange::Call call(*core->getClientManager());
    // What the outputs will hold: the first failure, else the first warning,
    // else the last entry that passed.
    Outcome kept;
    bool tested = false;
    auto keep = [&](const Outcome& entry) {
      tested = true;
      if (entry.severity < kept.severity || (entry.severity == kept.severity && entry.severity != 0)) return;
      kept.result = entry.result;
      kept.severity = entry.severity;
      if (entry.hasMessage) {
        kept.message = entry.message;
        kept.hasMessage = true;
      }
    };
    auto deliver = [&] {
      if (!tested) return;
      if (result != nullptr) *result = kept.result;
      if (message != nullptr && kept.hasMessage) *message = kept.message;
    };

    const auto& state = static_cast<ImpOhmlaneState&>(core->getState());
    for (const auto& entry : state.nodeEntries) {
      if (entry.kind == NODE_KIND_TRP) {
        Outcome outcome;
        const int32_t code = trpSelfTest(entry.connection, outcome);
        keep(outcome);
        if (code != 0) {
          deliver();
          timeoutFloor.restore();
          core->getErrorManager().report(code);
        }
      } else {
        if (!cardsOutcome) cardsOutcome = pathSelfTest(deadline);
        keep(*cardsOutcome);
      }
    }
    deliver();
  });
  return 0;
}

ImpOhmlaneUtility::Outcome ImpOhmlaneUtility::pathSelfTest(std::chrono::steady_clock::time_point deadline) {
  ImpOhmlaneSelfTest& steps = *instrument->SelfTest;
  using Clock = std::chrono::steady_clock;
  // The budget counts everything from the call's start on, the polls
  // included, so a slow module cannot stretch the wait.
  steps.Initiate();
  bool running = true;
  while (running) {
    const Clock::duration left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) break;
    std::this_thread::sleep_for(std::min<Clock::duration>(kSelfTestPollStep, left));
    running = steps.IsRunning();
  }
  if (steps.IsRunning()) {
    throw InternalException(error_codes::timeoutExceeded, core->getErrorManager().getMessage(error_codes::timeoutExceeded));
  }
  Outcome outcome;
  steps.GetStatus(&outcome.result, &outcome.message);
  outcome.hasMessage = true;
  outcome.severity = outcome.result == 0 ? 0 : outcome.result == ZrixOhmlaneSelfTestStatusWarning ? 1 : 2;
  return outcome;
}
