#pragma once
// Exceptions of the DDS layer. The DDS client manager turns them into driver
// errors before they leave the transport.
#include <cstdint>
#include <exception>
#include <string>

class DDSException : public std::exception {
public:
  explicit DDSException(std::string message, std::int32_t code = 0) : message_(std::move(message)), code_(code) {}
  const char* what() const noexcept override { return message_.c_str(); }
  std::int32_t code() const noexcept { return code_; }
  const std::string& message() const noexcept { return message_; }

private:
  std::string message_;
  std::int32_t code_;
};

// An error value sent by the instrument, with its code.
class DDSRemoteException : public DDSException {
public:
  DDSRemoteException(std::string message, std::int32_t code) : DDSException(std::move(message), code) {}
};

// Replies missing when the wait ended.
class DDSTimeoutException : public DDSException {
public:
  DDSTimeoutException() : DDSException("Timeout", -1) {}
};

// A value of a kind that cannot become a zelm value:
// "Expected String but got <String|JSON|Error|Unknown>".
class DDSTypeException : public DDSException {
public:
  explicit DDSTypeException(std::uint32_t label);
};
