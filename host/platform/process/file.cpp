/*
 * Holds at most one descriptor, which create opens for writing from the start and write, flush and
 * size then use. Those three answer E_UNEXPECTED while the object is closed, including after a
 * failed create.
 */
#include "platform/process/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zrix {

HRESULT File::create(const std::string& path) {
  // An object that is still open is closed first, so reusing it for another path does not leak the
  // earlier descriptor.
  close();
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return fd_ < 0 ? hresultFromErrno(errno) : S_OK;
}

HRESULT File::write(std::string_view bytes) {
  if (fd_ < 0) return E_UNEXPECTED;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return hresultFromErrno(errno);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return S_OK;
}

HRESULT File::flush() {
  if (fd_ < 0) return E_UNEXPECTED;
  // fdatasync waits for the data and the metadata needed to read it back, such as the new size.
  return ::fdatasync(fd_) == 0 ? S_OK : hresultFromErrno(errno);
}

HRESULT File::size(std::uint64_t& out) const {
  struct stat st {};
  if (fd_ < 0) return E_UNEXPECTED;
  if (::fstat(fd_, &st) != 0) return hresultFromErrno(errno);
  out = static_cast<std::uint64_t>(st.st_size);
  return S_OK;
}

void File::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace zrix
