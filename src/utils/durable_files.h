// A batch of files that must survive a crash once written (the call-chain files users keep):
// each is written as a temporary file beside the file it replaces, then all are made durable
// together, then each is put in place, then the folders' entries are made durable. One sync
// for many files costs little more than one for a single file, where a sync per file and a
// rename after each would wait for the disk once per file.
//
// A symbolic link at a name stays a link: the file it finally points to is replaced (or
// created, for a dangling link), keeping its permission bits.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/fs.h"
#include "utils/pending_file.h"

namespace vandrel {

class DurableFiles {
 public:
  // At most this many temporary files are held open (each is a descriptor): a larger batch is
  // committed in parts.
  static constexpr size_t kMaxOpen = 256;

  // Writes `content` as the new file of `path`; the error of making or writing it, if any
  // (the file then takes no part in the batch).
  std::optional<IoError> add(const std::string& path, std::string_view content);
  // Makes every file added durable and puts it in place: every file is attempted; the first
  // error met since the last commit, if any (also of parts committed on the way). A file
  // whose step failed is dropped, its name keeping what it had.
  std::optional<IoError> commit();

 private:
  struct Entry {
    PendingFile file;
    std::string folder;
  };
  void commit_part();

  std::vector<Entry> pending_;
  std::optional<IoError> first_error_;
};

}  // namespace vandrel
