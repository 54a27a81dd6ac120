#include "utils/durable_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>

namespace vandrel {
namespace fs = std::filesystem;
namespace {

// The file `path` finally names: symbolic links followed (a relative target is taken from
// the link's folder), also when the last target does not exist yet.
std::optional<IoError> resolve_links(std::string& path) {
  // As many links as the system itself follows before it gives up with ELOOP.
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return IoError{errno};
    if (static_cast<size_t>(n) == target.size()) return IoError{ENAMETOOLONG};
    target.resize(static_cast<size_t>(n));
    const fs::path next(target);
    path = next.is_absolute() ? target : (fs::path(path).parent_path() / next).string();
  }
  return IoError{ELOOP};
}

std::optional<IoError> sync_folder(const std::string& folder) {
  IoError error;
  const int fd = open_descriptor(folder, O_RDONLY | O_DIRECTORY, error);
  if (fd < 0) return error;
  std::optional<IoError> err;
  if (::fsync(fd) != 0) err = IoError{errno};
  ::close(fd);
  return err;
}

}  // namespace

std::optional<IoError> DurableFiles::add(const std::string& path, std::string_view content) {
  if (path.find('\0') != std::string::npos) return IoError{kNulByteInPath};
  std::string target = path;
  if (auto err = resolve_links(target)) return err;
  std::string folder = fs::path(target).parent_path().string();
  IoError error;
  PendingFile file = PendingFile::open(std::move(target), false, error);
  if (file.fd() < 0) return error;
  if (auto err = write_all(file.fd(), content)) return err;
  // The disk starts writing now; the sync of the batch then mostly waits for the journal.
  ::sync_file_range(file.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
  pending_.push_back({std::move(file), folder.empty() ? "." : std::move(folder)});
  if (pending_.size() >= kMaxOpen) commit_part();
  return std::nullopt;
}

void DurableFiles::commit_part() {
  auto note = [this](std::optional<IoError> err) {
    if (err && !first_error_) first_error_ = err;
    return err.has_value();
  };
  // All data first: the files' changes share the journal's transactions, so after the first
  // sync most of the others find theirs done. Putting a file in place between two of them
  // would start a new one each time.
  for (Entry& entry : pending_) {
    if (::fdatasync(entry.file.fd()) != 0 && note(IoError{errno})) entry.file = PendingFile();
  }
  std::vector<std::string> folders;
  for (Entry& entry : pending_) {
    if (entry.file.fd() < 0 || note(entry.file.commit())) continue;
    if (std::find(folders.begin(), folders.end(), entry.folder) == folders.end()) {
      folders.push_back(std::move(entry.folder));
    }
  }
  pending_.clear();
  for (const std::string& folder : folders) note(sync_folder(folder));
}

std::optional<IoError> DurableFiles::commit() {
  commit_part();
  return std::exchange(first_error_, std::nullopt);
}

}  // namespace vandrel
