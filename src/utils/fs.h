// File-system helpers shared by the driver, the statistics pipeline and the call-chain files:
// canonical folders, sub-folders created on demand, whole-file writes and buffered reads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

// An operating-system error as the program describes it: "No such file or directory (os
// error 2)".
struct IoError {
  int code = 0;  // errno, or kNulByteInPath
  std::string description() const;
  // The longer debug form: Os { code: 2, kind: NotFound, message: "No such file or directory" }
  std::string debug_description() const;
};

// The error of a path with a NUL byte: the system would take the path cut short at that byte
// and name another file, so every helper here refuses such a path before touching a file.
inline constexpr int kNulByteInPath = -1;

// open(2) of the whole path; -1 with `error` set on failure.
int open_descriptor(const std::string& path, int flags, IoError& error, unsigned mode = 0666);

// Writes all of `content` to the descriptor.
std::optional<IoError> write_all(int fd, std::string_view content);

// A regular file, symbolic links followed; false for a path with a NUL byte.
bool is_regular_file(const std::string& path);

// Absolute canonical form of an existing path; an empty path means the current directory.
// Fatal error "Failed to make canonical path. Path probably does not exist!" otherwise.
std::filesystem::path canonical_path(const std::filesystem::path& folder);

// base/name, created (one level only) when it is not yet a folder; fatal error
// "failed to create folder" when that fails.
std::filesystem::path create_sub_folder(const std::filesystem::path& base, const std::string& name);

// Asks the kernel to start reading the first `max_bytes` of the regular file at `path` into
// its cache, so that a later read finds them there rather than waiting for the disk; a file
// whose last byte of that range is cached already is taken to be cached whole. Anything
// but a regular file is left alone; nothing is reported and nothing fails.
void prefetch_file(const std::string& path, uint64_t max_bytes);

// Writes the whole content as the file at `path`, which it replaces when complete (a symbolic
// link there included: see PendingFile); returns the error, if any.
std::optional<IoError> write_string_to_file(const std::string& path, std::string_view content);

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Opens a file for buffered reading (8192-byte buffer); on failure sets `error`.
FileHandle open_file(const std::string& path, IoError* error);

// Reads a whole file into `out` (reused buffer); returns the error, if any.
std::optional<IoError> read_whole_file(const std::string& path, std::string& out);

// The path as UTF-8 text; fatal error "Path {} is not valid UTF-8 text" when it is not.
std::string path_to_text(const std::filesystem::path& path);

}  // namespace vandrel
