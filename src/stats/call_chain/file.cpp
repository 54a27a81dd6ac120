/*
 * Loads the known chains of an end-point from a text file. The lines pass through one reused
 * buffer, are checked as UTF-8, trimmed and parsed into keys that keep their file order. A file
 * that cannot be opened is left to the caller to handle, while invalid text or a failed read ends
 * in fatal.
 */
#include "stats/call_chain/file.h"

#include <fmt/format.h>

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
  for (;;) {
    // The next call may move the buffer, so views of a line must not outlive their iteration.
    const ssize_t n = ::getline(&buffer.data, &buffer.capacity, file.get());
    if (n < 0) break;
    const std::string_view line(buffer.data, static_cast<size_t>(n));
    if (!is_valid_utf8(line))
      fatal(fmt::format("Failed to read a line of the call-chain file: {}", lossy_utf8(path)));
    const std::string_view text = trim_unicode_white_space(line);
    if (text.empty() || text.front() == '#') continue;
    entry.chains.push_back(CChainStatsKey::parse(text, sink));
  }
  // getline returns -1 both at the end and on a read error; only ferror tells a complete file from
  // a truncated read.
  if (std::ferror(file.get())) {
    fatal(fmt::format("Failed to read a line of the call-chain file: {}", lossy_utf8(path)));
  }
  return entry;
}

}  // namespace vandrel
