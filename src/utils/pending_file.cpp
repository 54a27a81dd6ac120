#include "utils/pending_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace vandrel {
namespace {

// Far more than the stale names of killed runs that one folder could hold under this
// process's number.
constexpr int kTempNameTries = 1000;

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string temp_name(const std::string& folder, int n) {
  return folder + "/.vandrel-" + std::to_string(::getpid()) + '-' + std::to_string(n) + ".tmp";
}

// open(2), with O_DIRECT first when `direct` asks for it: file systems without direct I/O
// refuse the flag (EINVAL).
int open_maybe_direct(const std::string& path, int flags, bool direct, IoError& error) {
  if (direct) {
    const int fd = open_descriptor(path, flags | O_DIRECT, error);
    if (fd >= 0 || error.code != EINVAL) return fd;
  }
  return open_descriptor(path, flags, error);
}

// What the kernel answers O_TMPFILE with where the file system (or an old kernel) makes no
// unnamed files.
bool refuses_unnamed(int code) {
  return code == EOPNOTSUPP || code == EISDIR || code == EINVAL;
}

// Gives the unnamed file open as `fd` the name `name`; 0 or the errno.
int link_unnamed(int fd, const std::string& name) {
  char proc[32];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, proc, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  const int code = errno;
  // Without /proc, the descriptor itself (allowed to privileged processes only).
  if (code == ENOENT && ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  return code;
}

}  // namespace

PendingFile PendingFile::open(std::string path, bool direct, IoError& error) {
  PendingFile file;
  if (path.find('\0') != std::string::npos) {
    error = IoError{kNulByteInPath};
    return file;
  }
  struct stat st {};
  const bool exists = ::lstat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    error = IoError{EISDIR};
    return file;
  }
  const bool regular = exists && S_ISREG(st.st_mode);
  if (exists && !regular && !S_ISLNK(st.st_mode)) {
    file.fd_ = open_maybe_direct(path, O_WRONLY | O_TRUNC, direct, error);
    file.in_place_ = file.fd_ >= 0;
    file.path_ = std::move(path);
    return file;
  }
  const std::string folder = folder_of(path);
  file.fd_ = open_maybe_direct(folder, O_TMPFILE | O_WRONLY, direct, error);
  if (file.fd_ < 0 && refuses_unnamed(error.code)) {
    for (int n = 0; n < kTempNameTries; ++n) {
      file.temp_ = temp_name(folder, n);
      file.fd_ =
          open_maybe_direct(file.temp_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, direct, error);
      if (file.fd_ >= 0 || error.code != EEXIST) break;
    }
    if (file.fd_ < 0) file.temp_.clear();
  }
  if (file.fd_ < 0) return file;
  file.path_ = std::move(path);
  file.replaces_ = exists;
  // (As a rule the old file was made as the new one is, and a change of mode is a journal
  // entry: it is only made where the bits differ.)
  struct stat made {};
  if (regular &&
      (::fstat(file.fd_, &made) != 0 || (made.st_mode & 07777) != (st.st_mode & 07777)) &&
      ::fchmod(file.fd_, st.st_mode & 07777) != 0) {
    error = IoError{errno};
    file.drop();
  }
  return file;
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      temp_(std::move(other.temp_)),
      in_place_(other.in_place_),
      replaces_(other.replaces_) {}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
  if (this != &other) {
    drop();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    temp_ = std::move(other.temp_);
    in_place_ = other.in_place_;
    replaces_ = other.replaces_;
  }
  return *this;
}

PendingFile::~PendingFile() {
  drop();
}

void PendingFile::drop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

int PendingFile::put_in_place() {
  if (in_place_) return 0;
  if (temp_.empty()) {
    // A new name takes the file at once; an existing one is replaced by a rename, from a name
    // the file is given for the moment.
    const int code = replaces_ ? EEXIST : link_unnamed(fd_, path_);
    if (code != EEXIST) return code;
    const std::string folder = folder_of(path_);
    for (int n = fd_; n < fd_ + kTempNameTries; ++n) {
      std::string name = temp_name(folder, n);
      const int linked = link_unnamed(fd_, name);
      if (linked == 0) {
        temp_ = std::move(name);
        break;
      }
      if (linked != EEXIST) return linked;
    }
    if (temp_.empty()) return EEXIST;
  }
  if (::rename(temp_.c_str(), path_.c_str()) != 0) return errno;
  temp_.clear();
  return 0;
}

std::optional<IoError> PendingFile::commit() {
  if (fd_ < 0) return IoError{EBADF};
  std::optional<IoError> err;
  if (const int code = put_in_place()) err = IoError{code};
  if (::close(fd_) != 0 && !err) err = IoError{errno};
  fd_ = -1;
  drop();
  return err;
}

}  // namespace vandrel
