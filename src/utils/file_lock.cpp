#include "utils/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vandrel {

std::optional<FileLock> FileLock::take(const std::string& path, IoError& error) {
  for (;;) {
    // Read-only is enough for flock, and opens a lock file another user left behind.
    const int fd = open_descriptor(path, O_RDONLY | O_CREAT, error);
    if (fd < 0) return std::nullopt;
    int locked;
    do {
      locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      error = IoError{errno};
      ::close(fd);
      return std::nullopt;
    }
    // The holder before removes the file while it still holds the lock: a lock taken on a
    // file the path no longer names locks nothing, so the path is opened again.
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      return FileLock(fd, path);
    }
    ::close(fd);
  }
}

FileLock::FileLock(FileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

FileLock::~FileLock() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  ::close(fd_);
}

}  // namespace vandrel
