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
      fatal(fmt::format("{}\nin the call-chain file '{}'", message, lossy_utf8(path)));
    }
    entry.chains.push_back(std::move(*key));
  }
  if (std::ferror(file.get())) {
    fatal(fmt::format("Failed to read a line of the call-chain file: {}", lossy_utf8(path)));
  }
  return entry;
}

bool reads_back_from_file(const CChainStatsKey& key, std::string& scratch) {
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
