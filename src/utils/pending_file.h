// An output file that takes the place of its name only once it is complete: it is written as
// a temporary file beside the name and then linked in (a new name) or renamed over the old
// file. A symbolic link at the name is replaced by the file, never followed, and a run that
// ends half-way leaves the old file (or none) and, as a rule, no temporary file: the temporary
// has no name until it is complete where the file system makes unnamed files (O_TMPFILE);
// elsewhere it is a hidden ".vandrel-<pid>-<n>.tmp" beside the name.
//
// A device or a pipe at the name is where the user sends the output: it is written into.
#pragma once

#include <optional>
#include <string>

#include "utils/fs.h"

namespace vandrel {

class PendingFile {
 public:
  // Opens the file that is to take the place of `path`, for direct I/O when `direct` asks for
  // it and the file system allows it. On failure `fd()` is negative and `error` tells why (a
  // folder at the name is EISDIR, as opening it would be). A regular file replaced keeps its
  // permission bits.
  static PendingFile open(std::string path, bool direct, IoError& error);

  PendingFile() = default;
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&& other) noexcept;
  // A file never committed is dropped: the name keeps what it had.
  ~PendingFile();

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // Puts the written file in place of its name and closes it; the first error, and then the
  // name keeps what it had (unless only the closing failed).
  std::optional<IoError> commit();

 private:
  void drop();
  // Links the unnamed file in, or renames the named one over `path_`; 0 or the errno.
  int put_in_place();

  int fd_ = -1;
  std::string path_;
  // The name of the temporary file where it has one; empty for an unnamed one.
  std::string temp_;
  // A device or pipe at the name, opened itself.
  bool in_place_ = false;
  // Whether something stood at the name when the file was opened.
  bool replaces_ = false;
};

}  // namespace vandrel
