#pragma once
// ZrixOhmlaneChannel: one resistance channel of a session, a repeated-
// capability node of the driver. The driver makes one per channel name at
// Initialize and detaches them at Close; a detached channel answers every
// member with 0x8004701D and reaches neither the driver nor the instrument.
//
// A channel member runs under its session's one lock (ZrixOhmlane::
// SessionLock()), so channel and driver members on two threads never run at
// once. The channel keeps the session token: it takes its driver only while
// the driver is alive, and holds a reference on it for the call. A channel
// is attached to one session once in its life; while it is, it counts in
// the token whether a client holds it.
#include <atomic>
#include <cstdint>
#include <string>

#include "ZrixOhmlane.h"
#include "member_entry.h"
#include "module.h"
#include "framework/repcap.h"
#include "session_token.h"

class LibOhmlaneChannels;
class ZrixOhmlane;

class ZrixOhmlaneChannel : public _RepCap<ZrixOhmlaneChannel>, public IZrixOhmlaneChannel {
 public:
  // The creator of the driver's repeated-capability table.
  static CNode* Create();

  // The object is made as zrix::ComObject<ZrixOhmlaneChannel>, which gives
  // IUnknown. IUnknown is the first interface of the map, ISupportErrorInfo.
  IUnknown* identity() { return static_cast<ISupportErrorInfo*>(this); }
  HRESULT QueryInterface(REFIID riid, void** out) override = 0;
  ULONG AddRef() override = 0;
  ULONG Release() override = 0;
  HRESULT QueryOwnInterface(REFIID riid, void** out);
  bool SupportsErrorInfo(REFIID riid) { return riid == IID_IZrixOhmlaneChannel; }

  // Attaching takes the session's token; attaching and detaching count the
  // channel in it when a client holds it.
  void SetDriver(CNode* driver) override;
  HRESULT OnInitialized() override;
  HRESULT OnClose() override { return S_OK; }
  std::string GetName() override;

  HRESULT get_Enabled(VARIANT_BOOL* val) override;
  HRESULT put_Enabled(VARIANT_BOOL val) override;
  HRESULT get_Output(double* val) override;
  HRESULT put_Output(double val) override;
  HRESULT get_OverVoltage(VARIANT_BOOL* val) override;
  HRESULT get_OverCurrent(VARIANT_BOOL* val) override;
  HRESULT get_SwitchMode(ZrixOhmlaneSwitchModeEnum* val) override;
  HRESULT put_SwitchMode(ZrixOhmlaneSwitchModeEnum val) override;
  HRESULT get_BusConnection(VARIANT_BOOL* val) override;
  HRESULT put_BusConnection(VARIANT_BOOL val) override;
  HRESULT get_SenseConnection(VARIANT_BOOL* val) override;
  HRESULT put_SenseConnection(VARIANT_BOOL val) override;

  // The scope of the channel's members (member_entry.h): the driver taken
  // through the token with a reference for the call, the session lock and
  // the count of members in progress, on the channel node; a detached
  // channel answers 0x8004701D without error information. Reads and writes
  // the channel's instrument channel.
  class Scope;

 protected:
  // The channel's own count (see below); a client's last reference going
  // may leave the whole session abandoned.
  ULONG internalAddRef();
  ULONG internalRelease();

 private:
  // The reference count in the low 32 bits and, above them, whether the
  // channel is attached: one word, so that a client's last release racing
  // Close's detaching counts the channel out of its session exactly once.
  static constexpr uint64_t kAttached = uint64_t{1} << 32;
  static ULONG countOf(uint64_t word) { return static_cast<ULONG>(word & (kAttached - 1)); }
  std::atomic<uint64_t> referencesAndAttached_{0};

  // The entry of member Method of IZrixOhmlaneChannel.
  template <zrix_ohmlane::MemberName Method>
  zrix_ohmlane::MemberEntry<Scope> member(const zrix_ohmlane::MemberRules& rules = zrix_ohmlane::kAfterInitialize);

  zrix_ohmlane::ModuleLock moduleLock_;
  // Set when first attached, before any client can reach the channel, and
  // kept for good.
  zrix_ohmlane::SessionTokenPtr token_;
  LibOhmlaneChannels* channels_ = nullptr;  // the instrument's collection, not owned
};
