// The channel object: creation, its count and session, and its twelve
// members with their simulated answers.
#include "channel_object.h"

#include <new>

#include "driver_object.h"
#include "instrument/imp_ohmlane.h"
#include "member_entry.h"

using namespace zrix_ohmlane;

namespace {

// The simulated resistance of a channel that holds no stored value.
double defaultResistance(CNode* node) {
  // Compared from the top, the first match winning; a model that matches no entry gets the value
  // after the loop.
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

// Answers null when memory runs out, so the caller has to check for it.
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
  // Forgets the cached collection, so that the next instrument call takes it from the driver
  // again.
  channels_ = nullptr;
  return S_OK;
}

void ZrixOhmlaneChannel::SetDriver(CNode* driver) {
  // The link is compared before and after the base class has changed it, so that attaching twice
  // or detaching twice counts nothing a second time.
  const bool wasAttached = DriverLink() != nullptr;
  _RepCap::SetDriver(driver);
  const bool attached = DriverLink() != nullptr;
  if (attached && !wasAttached) {
    // The token has to be in place before kAttached is set: from then on internalAddRef and
    // internalRelease use it without a null check.
    if (!token_) {
      if (auto* owner = static_cast<ZrixOhmlane*>(GetDriver())) {
        token_ = owner->Token();
      }
    }
    // One reference is the driver's own, so more than one means a client holds the channel. With a
    // count of 2 the channel is counted here; with 1 it is left to the internalAddRef that makes
    // it 2.
    if (token_ && countOf(referencesAndAttached_.fetch_or(kAttached)) > 1) {
      ++token_->channelsHeld;
    }
  } else if (wasAttached && !attached) {
    // The word from before the change decides who counts the channel out. If a client's last
    // release came first, the count here is already 1 and nothing is done; if it comes later, it
    // finds kAttached gone and leaves the token alone.
    const uint64_t before = referencesAndAttached_.fetch_and(~kAttached);
    if ((before & kAttached) != 0 && countOf(before) > 1) {
      --token_->channelsHeld;
    }
  }
}

ULONG ZrixOhmlaneChannel::internalAddRef() {
  const uint64_t before = referencesAndAttached_.fetch_add(1);
  // Only the step from 1 to 2 on an attached channel is a first client reference; from 2 to 3 the
  // channel is already counted.
  if ((before & kAttached) != 0 && countOf(before) == 1) {
    ++token_->channelsHeld;
  }
  return countOf(before) + 1;
}

ULONG ZrixOhmlaneChannel::internalRelease() {
  // Once the count is down, another thread may destroy the channel: what is
  // needed afterwards is taken first.
  const zrix_ohmlane::SessionTokenPtr token = token_;
  // Count and attached flag are read in the same atomic step. From 3 to 2 a client still holds the
  // channel, from 2 to 1 the last one has let go, and from 1 to 0 the object ends.
  const uint64_t before = referencesAndAttached_.fetch_sub(1);
  const ULONG left = countOf(before) - 1;
  if (left == 0) {
    return 0;  // the object goes
  }
  // Only the driver's own reference is left: the driver looks whether any
  // client still holds the session.
  if ((before & kAttached) != 0 && left == 1) {
    // Counted out before the driver is asked, so that this channel no longer stands among the held
    // ones when AbandonedWithout answers.
    --token->channelsHeld;
    ZrixOhmlane* driver = nullptr;
    {
      // The token's lock covers both reading the driver pointer and taking the reference, so the
      // pointer cannot be cleared under that lock in between.
      std::lock_guard<std::mutex> lock(token->lock);
      driver = token->driver;
      if (driver != nullptr && driver->AbandonedWithout(0)) {
        driver->InnerAddRef();
      } else {
        driver = nullptr;
      }
    }
    if (driver != nullptr) {
      // Released only after the token's lock is free, so nothing the driver does on this release
      // runs with that lock held.
      driver->InnerRelease();
    }
  }
  return left;
}

std::string ZrixOhmlaneChannel::GetName() {
  static const std::string name = "ZrixOhmlaneChannel";
  return name;
}

class ZrixOhmlaneChannel::Scope {
 public:
  explicit Scope(ZrixOhmlaneChannel& channel) : channel_(channel) {}

  // Inlined into each member, as the entry is.
  template <typename Entry>
  __attribute__((always_inline)) HRESULT Run(Entry&& entry) {
    ZrixOhmlane* driver = nullptr;
    // A channel that was never attached has no token; it leaves the driver null and is answered
    // like one whose driver has gone.
    if (channel_.token_) {
      std::lock_guard<std::mutex> lock(channel_.token_->lock);
      driver = channel_.token_->driver;
      if (driver != nullptr) {
        // This reference keeps the driver, and with it the session lock used below, alive until
        // the call is over.
        driver->InnerAddRef();
      }
    }
    if (driver == nullptr) {
      SetErrorInfo(0, nullptr);
      return kNotInitialized;
    }
    HRESULT result = S_OK;
    {
      // Taken after the token's lock has been let go, so this method never holds the two together.
      std::lock_guard<std::recursive_mutex> session(driver->SessionLock());
      ZrixOhmlane::MemberScope running(*driver);
      // Asked again under the session lock, because Close may have detached the channel while this
      // thread was waiting for it.
      if (channel_.DriverLink() == nullptr) {
        // Detached by Close: nothing of the driver is used, and no error
        // information of an earlier call stays behind.
        SetErrorInfo(0, nullptr);
        result = kNotInitialized;
      } else {
        result = entry(static_cast<CNode&>(channel_), *driver);
      }
    }
    // Must follow the inner block: this may be the driver's last reference, and the lock and the
    // member count, both of which belong to the driver, have to be given back first.
    driver->InnerRelease();
    return result;
  }

  template <typename Value>
  HRESULT Read(ZrixOhmlane& driver, int32_t (LibOhmlaneChannel::*get)(Value*), Value* out) {
    // The value passes through a local, so *out stays as it was when the getter throws.
    return driver.CallInstrument([&] {
      Value value{};
      (instrumentChannel(driver)->*get)(&value);
      *out = value;
    });
  }

  template <typename Value>
  HRESULT Write(ZrixOhmlane& driver, int32_t (LibOhmlaneChannel::*put)(Value), Value value) {
    return driver.CallInstrument([&] { (instrumentChannel(driver)->*put)(value); });
  }

 private:
  // The instrument channel of the channel, looked up by its physical name.
  LibOhmlaneChannel* instrumentChannel(ZrixOhmlane& driver) {
    // Fetched on first use and kept until OnInitialized clears it; the single instrument channel
    // is looked up anew on each call.
    if (channel_.channels_ == nullptr) {
      channel_.channels_ = driver.Instrument()->Channels;
    }
    return channel_.channels_->get_Item(channel_.PhysicalName());
  }

  ZrixOhmlaneChannel& channel_;
};

template <MemberName Method>
MemberEntry<ZrixOhmlaneChannel::Scope> ZrixOhmlaneChannel::member(const MemberRules& rules) {
  // The entry carries the scope, the interface and method name, and the rules; the member then
  // supplies its simulated answer and its instrument accessor.
  return {Scope(*this), MemberContext<IZrixOhmlaneChannel, Method>(), rules};
}

HRESULT ZrixOhmlaneChannel::get_Enabled(VARIANT_BOOL* val) {
  return member<"get_Enabled">().Get(val, Stored(), &LibOhmlaneChannel::get_Enabled);
}

HRESULT ZrixOhmlaneChannel::put_Enabled(VARIANT_BOOL val) {
  return member<"put_Enabled">().Put(val, Stored(), &LibOhmlaneChannel::put_Enabled);
}

HRESULT ZrixOhmlaneChannel::get_Output(double* val) {
  // The default is handed over as a function, so building the entry does not search the model
  // table. What put_Output stored comes before it.
  return member<"get_Output">().Get(val, Stored([this] { return defaultResistance(this); }),
                                    &LibOhmlaneChannel::get_Output);
}

HRESULT ZrixOhmlaneChannel::put_Output(double val) {
  return member<"put_Output">().Put(val, Stored(), &LibOhmlaneChannel::put_Output);
}

HRESULT ZrixOhmlaneChannel::get_OverVoltage(VARIANT_BOOL* val) {
  // The simulated answer is constant, as the interface has no member that could store another.
  return member<"get_OverVoltage">(kRefusedOnPqm).Get(val, Fixed(VARIANT_FALSE), &LibOhmlaneChannel::get_OverVoltage);
}

HRESULT ZrixOhmlaneChannel::get_OverCurrent(VARIANT_BOOL* val) {
  return member<"get_OverCurrent">(kRefusedOnPqm).Get(val, Fixed(VARIANT_FALSE), &LibOhmlaneChannel::get_OverCurrent);
}

HRESULT ZrixOhmlaneChannel::get_SwitchMode(ZrixOhmlaneSwitchModeEnum* val) {
  // Until a mode has been stored, a simulated channel answers ZrixOhmlaneSwitchModeNone.
  return member<"get_SwitchMode">().Get(val, Stored(ZrixOhmlaneSwitchModeNone), &LibOhmlaneChannel::get_SwitchMode);
}

HRESULT ZrixOhmlaneChannel::put_SwitchMode(ZrixOhmlaneSwitchModeEnum val) {
  return member<"put_SwitchMode">().Put(val, Stored(), &LibOhmlaneChannel::put_SwitchMode);
}

HRESULT ZrixOhmlaneChannel::get_BusConnection(VARIANT_BOOL* val) {
  // Getter and setter carry the same model rule, here and for SenseConnection; change it on both,
  // or a model could write what it may not read.
  return member<"get_BusConnection">(kRefusedOnTr3300).Get(val, Stored(), &LibOhmlaneChannel::get_BusConnection);
}

HRESULT ZrixOhmlaneChannel::put_BusConnection(VARIANT_BOOL val) {
  return member<"put_BusConnection">(kRefusedOnTr3300).Put(val, Stored(), &LibOhmlaneChannel::put_BusConnection);
}

HRESULT ZrixOhmlaneChannel::get_SenseConnection(VARIANT_BOOL* val) {
  return member<"get_SenseConnection">(kRefusedOnTr3300).Get(val, Stored(), &LibOhmlaneChannel::get_SenseConnection);
}

HRESULT ZrixOhmlaneChannel::put_SenseConnection(VARIANT_BOOL val) {
  return member<"put_SenseConnection">(kRefusedOnTr3300).Put(val, Stored(), &LibOhmlaneChannel::put_SenseConnection);
}
