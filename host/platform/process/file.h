#pragma once
// A file written from the start, as trace files are: created or replaced
// (mode 0644 under the umask), written whole (partial writes and signals
// are retried), flushed to disk on request, its size asked, closed once.
// Paths have no length limit beyond the system's.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/api.h"
#include "platform/com/types.h"

namespace zrix {

class File {
 public:
  File() = default;
  ~File() { close(); }
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Creates or truncates path; hresultFromErrno on failure.
  ZRIX_COM_API HRESULT create(const std::string& path);
  ZRIX_COM_API HRESULT write(std::string_view bytes);
  ZRIX_COM_API HRESULT flush();
  ZRIX_COM_API HRESULT size(std::uint64_t& out) const;
  ZRIX_COM_API void close();
  bool isOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

inline File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

inline File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

}  // namespace zrix
