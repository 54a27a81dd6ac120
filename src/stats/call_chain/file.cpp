#include "stats/call_chain/file.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "utils/fatal.h"
#include "utils/utf8.h"

namespace vandrel {
namespace {

// The growing line buffer of getline.
struct LineBuffer {
  // Null with capacity 0 makes getline allocate the buffer itself, which is why it is released
  // with free.
  char* data = nullptr;
  size_t capacity = 0;
  ~LineBuffer() { std::free(data); }
};

}  // namespace

std::optional<EndPointCChains> read_cchain_file(const std::string& path, IoError* error,
                                                ReportSink& sink) {
  IoError open_error;
  FileHandle file = open_file(path, &open_error);
  if (!file) {
    sink.print(fmt::format("Failed to open file '{}' with error: {}", path,
                           open_error.debug_description()));
    if (error != nullptr) *error = open_error;
    return std::nullopt;
  }

  EndPointCChains entry;
  LineBuffer buffer;
  std::string message;  // of a malformed line
  for (;;) {
    const ssize_t n = ::getline(&buffer.data, &buffer.capacity, file.get());
    if (n < 0) break;
    const std::string_view line(buffer.data, static_cast<size_t>(n));
    if (!is_valid_utf8(line))
      fatal(fmt::format("Failed to read a line of the call-chain file: {}", lossy_utf8(path)));
    const std::string_view text = trim_unicode_white_space(line);
    if (text.empty() || text.front() == '#') continue;
    std::optional<CChainStatsKey> key = CChainStatsKey::try_parse(text, sink, &message);
    if (!key) {
      fatal_lines(
          {{"", message}, {"", fmt::format("in the call-chain file '{}'", lossy_utf8(path))}});
    }
    entry.chains.push_back(std::move(*key));
  }
  if (std::ferror(file.get())) {
    fatal(fmt::format("Failed to read a line of the call-chain file: {}", lossy_utf8(path)));
  }
  entry.loaded_from = file_stamp(::fileno(file.get()));
  return entry;
}

namespace {

FileStamp stamp_of(const struct stat& st) {
  return FileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                   static_cast<int64_t>(st.st_size),
                   static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                   static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

}  // namespace

std::optional<FileStamp> file_stamp(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return stamp_of(st);
}

std::optional<FileStamp> file_stamp(const std::string& path) {
  struct stat st {};
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return stamp_of(st);
}

namespace {

// Bytes that cannot change how a line reads, by where they stand: printable ASCII but "&"
// (the fields' separator) anywhere, "|" and "[" (the calls' separator, a direction's bracket)
// in a call, and "/" in a process (which ends at it).
enum : uint8_t { kInLabel = 1, kInMethod = 2, kInProcess = 4 };
constexpr std::array<uint8_t, 256> kPlainBytes = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 0x20; c <= 0x7E; ++c) {
    if (c == '&') continue;
    table[c] = kInLabel;
    if (c == '|' || c == '[') continue;
    table[c] |= kInMethod;
    if (c != '/') table[c] |= kInProcess;
  }
  return table;
}();

// A name of plain bytes only, without blanks at its ends (they would be trimmed).
bool plain_name(std::string_view name, uint8_t where) {
  if (name.empty()) return true;
  if (name.front() == ' ' || name.back() == ' ') return false;
  uint8_t all = where;
  for (const char c : name) all &= kPlainBytes[static_cast<unsigned char>(c)];
  return all != 0;
}

// Whether the key's line reads back as the key, told from its names alone: true only where
// parsing the line could not give another key (the usual names), false where it must be read.
bool plainly_reads_back(const CChainStatsKey& key) {
  if (key.call_chain.empty() || key.call_chain.front().process.starts_with('#')) return false;
  for (const Call& call : key.call_chain) {
    if (!plain_name(call.process, kInProcess) || !plain_name(call.method, kInMethod)) return false;
  }
  // A label is read back trimmed, with one blank put before it.
  const std::string_view label = key.caching_process;
  return label.empty() ||
         (label.size() > 1 && label[0] == ' ' && plain_name(label.substr(1), kInLabel));
}

}  // namespace

bool reads_back_from_file(const CChainStatsKey& key, std::string& scratch) {
  if (plainly_reads_back(key)) return true;
  scratch.clear();
  append_call_chain_key(scratch, key.call_chain, key.caching_process, key.is_leaf);
  // As read_cchain_file takes the line: whole, UTF-8, trimmed, and neither blank nor a comment.
  if (scratch.find('\n') != std::string::npos || !is_valid_utf8(scratch)) return false;
  const std::string_view text = trim_unicode_white_space(scratch);
  if (text.empty() || text.front() == '#') return false;
  DroppedLines dropped;  // (a name that holds a direction text is no finding)
  const std::optional<CChainStatsKey> back = CChainStatsKey::try_parse(text, dropped);
  return back && *back == key;
}

}  // namespace vandrel
