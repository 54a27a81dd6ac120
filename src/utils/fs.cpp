/*
 * Wraps POSIX and standard library file calls so that failures come back as an IoError or end the
 * run through `fatal`. Paths are tested for a NUL byte before they reach a system call that takes
 * a C string. Descriptor-based helpers build on `open_descriptor` and `write_all`, while
 * whole-file writes go through a PendingFile and take effect only at its commit. Apart from errno,
 * which is copied before another call can change it, the functions share no state.
 */
#include "utils/fs.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "utils/fatal.h"
#include "utils/pending_file.h"
#include "utils/quote.h"
#include "utils/utf8.h"

namespace vandrel {
namespace fs = std::filesystem;

namespace {

// Used for the debug form only; a code not listed, such as EIO, gives "Uncategorized".
const char* error_kind(int code) {
  switch (code) {
    case ENOENT:
      return "NotFound";
    case EACCES:
    case EPERM:
      return "PermissionDenied";
    case EEXIST:
      return "AlreadyExists";
    case EISDIR:
      return "IsADirectory";
    case ENOTDIR:
      return "NotADirectory";
    case ENOSPC:
      return "StorageFull";
    case EINVAL:
      return "InvalidInput";
    default:
      return "Uncategorized";
  }
}

bool has_nul(std::string_view path) {
  return path.find('\0') != std::string_view::npos;
}

}  // namespace

// kNulByteInPath is -1 and no errno value, so it is sorted out before strerror sees it.
std::string IoError::description() const {
  if (code == kNulByteInPath) return "file name contained an unexpected NUL byte";
  return fmt::format("{} (os error {})", std::strerror(code), code);
}

std::string IoError::debug_description() const {
  if (code == kNulByteInPath) {
    return fmt::format("Custom {{ kind: InvalidInput, error: {} }}", quoted(description()));
  }
  return fmt::format("Os {{ code: {}, kind: {}, message: {} }}", code, error_kind(code),
                     quoted(std::strerror(code)));
}

// One write(2) may take fewer bytes than asked: if 4096 of 10000 are taken, the next call starts
// at 4096 with 5904 left. Empty content makes no call and succeeds.
std::optional<IoError> write_all(int fd, std::string_view content) {
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return IoError{errno};
    }
    done += static_cast<size_t>(n);
  }
  return std::nullopt;
}

// Every descriptor gets O_CLOEXEC, so programs started later do not inherit it. `mode` counts only
// when the flags let open(2) create the file, and `error` is left as it was on success.
int open_descriptor(const std::string& path, int flags, IoError& error, unsigned mode) {
  if (has_nul(path)) {
    error = IoError{kNulByteInPath};
    return -1;
  }
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) error = IoError{errno};
  return fd;
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return !has_nul(path) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

fs::path canonical_path(const fs::path& folder) {
  std::error_code ec;
  // fs::canonical fails on an empty path, hence the ".".
  fs::path result = fs::canonical(folder.empty() ? fs::path(".") : folder, ec);
  if (ec) fatal("Failed to make canonical path. Path probably does not exist!");
  return result;
}

fs::path create_sub_folder(const fs::path& base, const std::string& name) {
  fs::path joined = base / name;
  if (has_nul(joined.native())) fatal("failed to create folder");
  std::error_code ec;
  // The error code is not looked at: whatever keeps the path from being seen as a folder leaves
  // the decision to mkdir.
  if (fs::is_directory(joined, ec)) return joined;
  if (::mkdir(joined.c_str(), 0777) != 0) fatal("failed to create folder");
  return joined;
}

void prefetch_file(const std::string& path, uint64_t max_bytes) {
  struct stat st {};
  // The type is tested before opening, since opening a pipe or device can itself have effects, and
  // again on the descriptor, because the path may name another file by then.
  if (has_nul(path) || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  // (Non-blocking: should the file have been replaced by a pipe since, opening does not wait.)
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const auto length = static_cast<off_t>(std::min<uint64_t>(max_bytes, st.st_size));
    // Asking for pages already cached costs about as much as copying them: the last byte of
    // the range, read only if it is in the cache, tells whether the file needs the disk.
    char last = 0;
    iovec probe{&last, 1};
    // RWF_NOWAIT makes the read fail rather than wait for the disk. With max_bytes 65536 and a
    // file of 200000 bytes, the byte probed is at 65535. An empty range is skipped: its offset
    // would be -1, and posix_fadvise takes length 0 as "to the end of the file".
    if (length > 0 && ::preadv2(fd, &probe, 1, length - 1, RWF_NOWAIT) != 1) {
      ::posix_fadvise(fd, 0, length, POSIX_FADV_WILLNEED);
    }
  }
  ::close(fd);
}

std::optional<IoError> write_string_to_file(const std::string& path, std::string_view content) {
  IoError error;
  PendingFile file = PendingFile::open(path, false, error);
  if (file.fd() < 0) return error;
  // Returning before the commit leaves the file that `path` names as it was.
  if (auto err = write_all(file.fd(), content)) return err;
  return file.commit();
}

FileHandle open_file(const std::string& path, IoError* error) {
  FileHandle file(has_nul(path) ? nullptr : std::fopen(path.c_str(), "rb"));
  if (!file) {
    // fopen was not called for a path with a NUL byte, so errno would say nothing about it.
    if (error != nullptr) *error = IoError{has_nul(path) ? kNulByteInPath : errno};
    return file;
  }
  // setvbuf has to come before the first read of the stream.
  std::setvbuf(file.get(), nullptr, _IOFBF, 8192);
  return file;
}

std::optional<IoError> read_whole_file(const std::string& path, std::string& out) {
  IoError error;
  const int fd = open_descriptor(path, O_RDONLY, error);
  if (fd < 0) return error;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const IoError err{errno};
    ::close(fd);
    return err;
  }
  out.clear();
  // The size is only a first guess: the file may grow or shrink meanwhile, and some special files
  // report 0. Only a read of 0 bytes ends the loop.
  size_t size = st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  out.resize(size);
  size_t done = 0;
  for (;;) {
    // A full buffer grows so that the read has room to report the end: a file of 1000 bytes fills
    // its 1000, the buffer becomes 66536, the next read returns 0 and the final resize cuts it
    // back to 1000.
    if (done == out.size()) out.resize(out.size() + 65536);
    const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const IoError err{errno};
      ::close(fd);
      return err;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  out.resize(done);
  ::close(fd);
  return std::nullopt;
}

std::string path_to_text(const fs::path& path) {
  const std::string& bytes = path.native();
  if (!is_valid_utf8(bytes))
    fatal(fmt::format("Path {} is not valid UTF-8 text", quoted_path(bytes)));
  return bytes;
}

}  // namespace vandrel
