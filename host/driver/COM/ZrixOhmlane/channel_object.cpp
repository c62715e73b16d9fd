// The channel object: creation, the session lock, and its twelve members
// with their simulated answers.
#include "channel_object.h"

#include <new>

#include "driver_object.h"
#include "instrument/imp_ohmlane.h"
#include "member_entry.h"

using zrix_ohmlane::MemberRules;
using zrix_ohmlane::NoReset;
using zrix_ohmlane::RunEntry;
using zrix_ohmlane::SimulatedGet;
using zrix_ohmlane::SimulatedPut;

#define MEMBER_CONTEXT(method) \
  static const CallContext context(IID_IZrixOhmlaneChannel, "IZrixOhmlaneChannel", method)

namespace {

constexpr MemberRules kAny{};
constexpr MemberRules kNotOnTr3300{false, "TR3300"};
constexpr MemberRules kNotOnPqm{false, "PQM"};

VARIANT_BOOL boolean(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

// The simulated resistance of a channel that holds no stored value.
double defaultResistance(CNode* node) {
  static const struct {
    const char* model;
    double value;
  } defaults[] = {{"tr3300-5500", 2092688.0}, {"PQM-2105", 163830.0},  {"PQM-2106", 1638300.0},
                  {"PQM-2107", 16383000.0},  {"PQM-2115", 163830.0},  {"PQM-2116", 1638300.0}};
  for (const auto& entry : defaults) {
    if (node->InstrumentModelIs(entry.model)) {
      return entry.value;
    }
  }
  return 16383.0;
}

}  // namespace

CNode* ZrixOhmlaneChannel::Create() { return new (std::nothrow) zrix::ComObject<ZrixOhmlaneChannel>(); }

HRESULT ZrixOhmlaneChannel::QueryOwnInterface(REFIID riid, void** out) {
  if (riid != IID_IZrixOhmlaneChannel) {
    return E_NOINTERFACE;
  }
  *out = static_cast<IZrixOhmlaneChannel*>(this);
  return S_OK;
}

HRESULT ZrixOhmlaneChannel::OnInitialized() {
  std::lock_guard<std::recursive_mutex> lock(objectMutex());
  channels_ = nullptr;
  return S_OK;
}

void ZrixOhmlaneChannel::SetDriver(CNode* driver) {
  const bool wasAttached = DriverLink() != nullptr;
  _RepCap::SetDriver(driver);
  const bool attached = DriverLink() != nullptr;
  if (attached && !wasAttached) {
    if (!token_) {
      if (auto* owner = static_cast<ZrixOhmlane*>(GetDriver())) {
        token_ = owner->Token();
      }
    }
    if (token_ && countOf(referencesAndAttached_.fetch_or(kAttached)) > 1) {
      ++token_->channelsHeld;
    }
  } else if (wasAttached && !attached) {
    const uint64_t before = referencesAndAttached_.fetch_and(~kAttached);
    if ((before & kAttached) != 0 && countOf(before) > 1) {
      --token_->channelsHeld;
    }
  }
}

ULONG ZrixOhmlaneChannel::internalAddRef() {
  const uint64_t before = referencesAndAttached_.fetch_add(1);
  if ((before & kAttached) != 0 && countOf(before) == 1) {
    ++token_->channelsHeld;
  }
  return countOf(before) + 1;
}

ULONG ZrixOhmlaneChannel::internalRelease() {
  // Once the count is down, another thread may destroy the channel: what is
  // needed afterwards is taken first.
  const zrix_ohmlane::SessionTokenPtr token = token_;
  const uint64_t before = referencesAndAttached_.fetch_sub(1);
  const ULONG left = countOf(before) - 1;
  if (left == 0) {
    return 0;  // the object goes
  }
  // Only the driver's own reference is left: the driver looks whether any
  // client still holds the session.
  if ((before & kAttached) != 0 && left == 1) {
    --token->channelsHeld;
    ZrixOhmlane* driver = nullptr;
    {
      std::lock_guard<std::mutex> lock(token->lock);
      driver = token->driver;
      if (driver != nullptr && driver->AbandonedWithout(0)) {
        driver->InnerAddRef();
      } else {
        driver = nullptr;
      }
    }
    if (driver != nullptr) {
      driver->InnerRelease();
    }
  }
  return left;
}

std::string ZrixOhmlaneChannel::GetName() {
  static const std::string name = "ZrixOhmlaneChannel";
  return name;
}

template <typename Body>
HRESULT ZrixOhmlaneChannel::RunInSession(Body&& body) {
  ZrixOhmlane* driver = nullptr;
  if (token_) {
    std::lock_guard<std::mutex> lock(token_->lock);
    driver = token_->driver;
    if (driver != nullptr) {
      driver->InnerAddRef();
    }
  }
  if (driver == nullptr) {
    SetErrorInfo(0, nullptr);
    return zrix_ohmlane::kNotInitialized;
  }
  HRESULT result = S_OK;
  {
    std::lock_guard<std::recursive_mutex> session(driver->SessionLock());
    ZrixOhmlane::MemberScope running(*driver);
    if (DriverLink() == nullptr) {
      // Detached by Close: nothing of the driver is used, and no error
      // information of an earlier call stays behind.
      SetErrorInfo(0, nullptr);
      result = zrix_ohmlane::kNotInitialized;
    } else {
      result = body(*driver);
    }
  }
  driver->InnerRelease();
  return result;
}

namespace {

// The instrument channel of `channel`, looked up by its physical name.
LibOhmlaneChannel* instrumentChannel(ZrixOhmlane& driver, const std::string& name, LibOhmlaneChannels*& channels) {
  if (channels == nullptr) {
    channels = driver.Instrument()->Channels;
  }
  return channels->get_Item(name);
}

}  // namespace

#define CHANNEL_GET(Member, Type, Rules, Reset, TraceOut, Simulated, Read)                                              \
  HRESULT ZrixOhmlaneChannel::Member(Type* val) {                                                             \
    MEMBER_CONTEXT(#Member);                                                                                  \
    return RunInSession([&](ZrixOhmlane& driver) {                                                           \
      return RunEntry(this, context, Rules, {{val, "val"}}, [&] { *val = Reset; },                         \
                      MEMBER_TRACE(TraceParameter::TraceOut), [&]() -> HRESULT {                            \
        if (driver.GetSimulate()) {                                                                          \
          Simulated;                                                                                         \
        }                                                                                                    \
        return driver.CallInstrument([&] {                                                                   \
          LibOhmlaneChannel* channel = instrumentChannel(driver, PhysicalName(), channels_);                 \
          Read;                                                                                              \
        });                                                                                                  \
      });                                                                                                    \
    });                                                                                                      \
  }

#define CHANNEL_PUT(Member, Type, Stored, Rules, TraceIn, Write)                                                       \
  HRESULT ZrixOhmlaneChannel::Member(Type val) {                                                              \
    MEMBER_CONTEXT(#Member);                                                                                  \
    return RunInSession([&](ZrixOhmlane& driver) {                                                           \
      return RunEntry(this, context, Rules, {}, NoReset, MEMBER_TRACE(TraceParameter::TraceIn),            \
                      [&]() -> HRESULT {                                                                     \
        if (driver.GetSimulate()) {                                                                          \
          return SimulatedPut<Stored>(this, context, static_cast<Stored>(val));                              \
        }                                                                                                    \
        return driver.CallInstrument([&] {                                                                   \
          LibOhmlaneChannel* channel = instrumentChannel(driver, PhysicalName(), channels_);                 \
          Write;                                                                                             \
        });                                                                                                  \
      });                                                                                                    \
    });                                                                                                      \
  }

#define STORED_FLAG                                                        \
  {                                                                        \
    int16_t stored = VARIANT_FALSE;                                        \
    const HRESULT hr = SimulatedGet<int16_t>(this, context, &stored, VARIANT_FALSE); \
    *val = stored;                                                         \
    return hr;                                                             \
  }

#define READ_FLAG(Property)     \
  bool flag = false;            \
  channel->Property(&flag);     \
  *val = boolean(flag)

CHANNEL_GET(get_Enabled, VARIANT_BOOL, kAny, VARIANT_FALSE, BoolOut("val", val), STORED_FLAG, READ_FLAG(get_Enabled))
CHANNEL_PUT(put_Enabled, VARIANT_BOOL, int16_t, kAny, BoolIn("val", val), channel->put_Enabled(val != VARIANT_FALSE))
CHANNEL_GET(get_Output, double, kAny, 0.0, DoubleOut("val", val),
            { return SimulatedGet<double>(this, context, val, [this] { return defaultResistance(this); }); },
            double resistance = 0.0;
            channel->get_Output(&resistance); *val = resistance)
CHANNEL_PUT(put_Output, double, double, kAny, DoubleIn("val", val), channel->put_Output(val))
CHANNEL_GET(get_OverVoltage, VARIANT_BOOL, kNotOnPqm, VARIANT_FALSE, BoolOut("val", val), return S_OK, READ_FLAG(get_OverVoltage))
CHANNEL_GET(get_OverCurrent, VARIANT_BOOL, kNotOnPqm, VARIANT_FALSE, BoolOut("val", val), return S_OK, READ_FLAG(get_OverCurrent))
CHANNEL_GET(get_SwitchMode, ZrixOhmlaneSwitchModeEnum, kAny, static_cast<ZrixOhmlaneSwitchModeEnum>(0),
            LongOut("val", reinterpret_cast<LONG*>(val)),
            {
              int32_t stored = 0;
              const HRESULT hr = SimulatedGet<int32_t>(this, context, &stored, ZrixOhmlaneSwitchModeNone);
              *val = static_cast<ZrixOhmlaneSwitchModeEnum>(stored);
              return hr;
            },
            int32_t mode = 0;
            channel->get_SwitchMode(&mode); *val = static_cast<ZrixOhmlaneSwitchModeEnum>(mode))
CHANNEL_PUT(put_SwitchMode, ZrixOhmlaneSwitchModeEnum, int32_t, kAny, LongIn("val", val), channel->put_SwitchMode(val))
CHANNEL_GET(get_BusConnection, VARIANT_BOOL, kNotOnTr3300, VARIANT_FALSE, BoolOut("val", val), STORED_FLAG, READ_FLAG(get_BusConnection))
CHANNEL_PUT(put_BusConnection, VARIANT_BOOL, int16_t, kNotOnTr3300, BoolIn("val", val), channel->put_BusConnection(val != VARIANT_FALSE))
CHANNEL_GET(get_SenseConnection, VARIANT_BOOL, kNotOnTr3300, VARIANT_FALSE, BoolOut("val", val), STORED_FLAG,
            READ_FLAG(get_SenseConnection))
CHANNEL_PUT(put_SenseConnection, VARIANT_BOOL, int16_t, kNotOnTr3300, BoolIn("val", val),
            channel->put_SenseConnection(val != VARIANT_FALSE))
