// An advisory lock that processes sharing a folder take around changes to the files in it:
// flock(2) on a lock file, which is made for the lock and removed before it is let go, so
// the folder holds no file of its own between runs.
#pragma once

#include <optional>
#include <string>

#include "utils/fs.h"

namespace vandrel {

class FileLock {
 public:
  // Waits for the exclusive lock on the lock file `path`, creating it; std::nullopt with
  // `error` set when the file cannot be made or locked.
  static std::optional<FileLock> take(const std::string& path, IoError& error);

  // Removes the lock file and lets the lock go.
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  FileLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

}  // namespace vandrel
