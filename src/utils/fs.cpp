#include "utils/fs.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "utils/fatal.h"
#include "utils/quote.h"

namespace vandrel {
namespace fs = std::filesystem;

namespace {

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

}  // namespace

std::string IoError::description() const {
  return fmt::format("{} (os error {})", std::strerror(code), code);
}

std::string IoError::debug_description() const {
  return fmt::format("Os {{ code: {}, kind: {}, message: {} }}", code, error_kind(code),
                     quoted(std::strerror(code)));
}

fs::path canonical_path(const fs::path& folder) {
  std::error_code ec;
  fs::path result = fs::canonical(folder.empty() ? fs::path(".") : folder, ec);
  if (ec) fatal("Failed to make canonical path. Path probably does not exist!");
  return result;
}

fs::path create_sub_folder(const fs::path& base, const std::string& name) {
  fs::path joined = base / name;
  std::error_code ec;
  if (fs::is_directory(joined, ec)) return joined;
  if (::mkdir(joined.c_str(), 0777) != 0) fatal("failed to create folder");
  return joined;
}

std::optional<IoError> write_string_to_file(const std::string& path, std::string_view content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return IoError{errno};
  auto err = write_all(fd, content);
  if (::close(fd) != 0 && !err) err = IoError{errno};
  return err;
}

std::optional<IoError> write_string_to_file_atomic(const std::string& path,
                                                   std::string_view content) {
  // Beside the target (a rename stays within one file system), under a short name of its own:
  // a target whose name is as long as names may be still gets its temporary file.
  const std::string tmp =
      (fs::path(path).parent_path() / (".vandrel-" + std::to_string(::getpid()) + ".tmp")).string();
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return IoError{errno};
  auto err = write_all(fd, content);
  if (!err && ::fsync(fd) != 0) err = IoError{errno};
  if (::close(fd) != 0 && !err) err = IoError{errno};
  if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) err = IoError{errno};
  if (err) ::unlink(tmp.c_str());
  return err;
}

FileHandle open_file(const std::string& path, IoError* error) {
  FileHandle file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    const IoError err{errno};
    std::string line =
        fmt::format("Failed to open file '{}' with error: {}\n", path, err.debug_description());
    std::fwrite(line.data(), 1, line.size(), stdout);
    if (error != nullptr) *error = err;
    return file;
  }
  std::setvbuf(file.get(), nullptr, _IOFBF, 8192);
  return file;
}

std::optional<IoError> read_whole_file(const std::string& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return IoError{errno};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const IoError err{errno};
    ::close(fd);
    return err;
  }
  out.clear();
  size_t size = st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  out.resize(size);
  size_t done = 0;
  for (;;) {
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
