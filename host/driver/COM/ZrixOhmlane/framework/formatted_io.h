#pragma once
// Services for message-based instruments driven by command texts. The
// session is what a driver class hands out through CNode::GetIoSession; a
// driver class without one (this driver reaches its instruments through its
// own instrument layer) gets "IO not available." from every service.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/types.h"

struct IIoSession {
  virtual HRESULT Open(std::string_view resourceDescriptor) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT Write(std::string_view text) = 0;
  virtual HRESULT Read(std::string* text) = 0;
  virtual HRESULT Clear() = 0;
  virtual HRESULT ReadStatusByte(int32_t* status) = 0;
  virtual HRESULT SetTimeout(int32_t milliseconds) = 0;

 protected:
  ~IIoSession() = default;
};

// The status check after an instrument exchange.
struct IInstrErrorPoller {
  virtual HRESULT PollInstrumentErrors() = 0;

 protected:
  ~IInstrErrorPoller() = default;
};

// Enumeration values to and from command texts, by type name.
struct IEnumFormatter {
  virtual HRESULT EnumValueToText(std::string_view typeName, int16_t value, std::string* text) = 0;
  virtual HRESULT EnumTextToValue(std::string_view typeName, std::string_view text, int16_t* value) = 0;
  virtual int32_t LongestEnumText(std::string_view typeName) = 0;

 protected:
  ~IEnumFormatter() = default;
};

inline constexpr const char* kIoNotAvailable = "IO not available.";
