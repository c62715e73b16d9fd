#pragma once
// Services for message-based instruments driven by command texts. The
// session is what a driver class hands out through CNode::GetIoSession; a
// driver class without one (this driver reaches its instruments through its
// own instrument layer) gets "IO not available." from every service.
#include <concepts>
#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/types.h"
#include "platform/com/variant.h"

struct IErrorReporter;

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

// The element types of the binary-block and list transfers.
template <typename T>
concept IoElement = std::same_as<T, int16_t> || std::same_as<T, int32_t> || std::same_as<T, float> ||
                    std::same_as<T, double> || std::same_as<T, uint8_t>;

// The formatted-I/O services beyond the text exchanges of IIoSession:
// formatted writes and queries, typed replies and values, writes and reads
// without the command prefix, binary blocks and comma-separated lists. They
// are node services (CNode derives from this class). The session interface
// carries none of these forms, so each of them answers message 2 with the
// detail "IO not available." through the node's error reporter, whatever
// session the node has. The forms that take a VARIANT element type first
// check it: VT_I2, VT_I4, VT_R4, VT_R8 and VT_UI1, and VT_BSTR for the
// lists; any other type is E_INVALIDARG.
class FormattedIoServices {
 public:
  // The command prefix followed by a printf-style command, then a flush;
  // the prefix alone; the same two with an argument list.
  HRESULT IoPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  HRESULT IoSendPrefix();
  HRESULT IoVPrintf(const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));
  HRESULT IoVSendPrefix();
  // Prefix and formatted command, flush, then the reply read with the
  // command suffix as its format into the pointers after the command's
  // arguments.
  HRESULT IoPrintfQuery(const char* format, ...);

  // Session controls beside IoClear and IoReadStatusByte.
  HRESULT IoFlush();
  HRESULT IoAssertTrigger();

  // The command prefix alone, then one reply.
  HRESULT IoReadReply(int32_t* value);
  HRESULT IoReadReply(int16_t* value);
  HRESULT IoReadReply(uint8_t* value);
  HRESULT IoReadReply(double* value);
  HRESULT IoReadReply(float* value);
  HRESULT IoReadReply(std::string* value);
  HRESULT IoReadReply(VARIANT* value);

  // A formatted write, then a flush (beside IoWrite).
  HRESULT IoWritef(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Command and one value, then a flush.
  HRESULT IoWriteValue(std::string_view command, int32_t value);
  HRESULT IoWriteValue(std::string_view command, int16_t value);
  HRESULT IoWriteValue(std::string_view command, double value);
  HRESULT IoWriteValue(std::string_view command, float value);
  HRESULT IoWriteValue(std::string_view command, std::string_view value);

  // Command, flush, then one value read back; the VARIANT form reads an
  // array of the element type.
  HRESULT IoQueryValue(std::string_view command, int32_t* value);
  HRESULT IoQueryValue(std::string_view command, int16_t* value);
  HRESULT IoQueryValue(std::string_view command, double* value);
  HRESULT IoQueryValue(std::string_view command, float* value);
  HRESULT IoQueryValue(std::string_view command, std::string* value);
  HRESULT IoQueryValue(std::string_view command, VARTYPE elementType, VARIANT* values);

  // Without the command prefix. IoReadToEnd reads with the session's
  // terminator switched off and restores it afterwards.
  HRESULT IoWriteString(std::string_view text);
  HRESULT IoWriteNumber(int32_t value);
  HRESULT IoWriteNumber(double value);
  HRESULT IoReadString(std::string* text);
  HRESULT IoReadNumber(int32_t* value);
  HRESULT IoReadNumber(int16_t* value);
  HRESULT IoReadNumber(double* value);
  HRESULT IoReadNumber(float* value);
  HRESULT IoReadToEnd(std::string* text);

  // Binary blocks ("#<digits><length><bytes>") and comma-separated lists:
  // written after a command, read, or queried with a command; count is what
  // was read, at most capacity.
  template <IoElement T>
  HRESULT IoWriteBlock(std::string_view, const T*, int32_t) {
    return ioNotAvailable();
  }
  template <IoElement T>
  HRESULT IoReadBlock(T*, int32_t, int32_t*) {
    return ioNotAvailable();
  }
  template <IoElement T>
  HRESULT IoQueryBlock(std::string_view, T*, int32_t, int32_t*) {
    return ioNotAvailable();
  }
  template <IoElement T>
  HRESULT IoWriteList(std::string_view, const T*, int32_t) {
    return ioNotAvailable();
  }
  template <IoElement T>
  HRESULT IoReadList(T*, int32_t, int32_t*) {
    return ioNotAvailable();
  }
  template <IoElement T>
  HRESULT IoQueryList(std::string_view, T*, int32_t, int32_t*) {
    return ioNotAvailable();
  }
  // The same with the values as a SAFEARRAY in a VARIANT.
  HRESULT IoWriteBlock(std::string_view command, const VARIANT& values);
  HRESULT IoReadBlock(VARTYPE elementType, VARIANT* values);
  HRESULT IoQueryBlock(std::string_view command, VARTYPE elementType, VARIANT* values);
  HRESULT IoWriteList(std::string_view command, const VARIANT& values);
  HRESULT IoReadList(VARTYPE elementType, VARIANT* values);
  HRESULT IoQueryList(std::string_view command, VARTYPE elementType, VARIANT* values);

 protected:
  ~FormattedIoServices() = default;
  // The node's reporter (CNode's own service).
  virtual IErrorReporter* GetErrorReporter() = 0;

 private:
  HRESULT ioNotAvailable();
  // E_INVALIDARG for an element type the transfers do not take, else
  // ioNotAvailable().
  HRESULT ioNotAvailable(VARTYPE elementType, bool textToo);
};

