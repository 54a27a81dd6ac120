#include "stats/call_chain/file.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "utils/fatal.h"
#include "utils/quote.h"

namespace vandrel {
namespace {

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Byte length of the white-space character at the front of `s`, or 0 (valid UTF-8 input).
size_t leading_white_space(std::string_view s) {
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  if (b[0] < 0x80) return is_white_space(b[0]) ? 1 : 0;
  if ((b[0] & 0xE0) == 0xC0 && s.size() >= 2) {
    return is_white_space(((b[0] & 0x1F) << 6) | (b[1] & 0x3F)) ? 2 : 0;
  }
  if ((b[0] & 0xF0) == 0xE0 && s.size() >= 3) {
    return is_white_space(((b[0] & 0x0F) << 12) | ((b[1] & 0x3F) << 6) | (b[2] & 0x3F)) ? 3 : 0;
  }
  return 0;  // four-byte characters are never white space
}

// Byte length of the white-space character at the end of `s`, or 0 (valid UTF-8 input).
size_t trailing_white_space(std::string_view s) {
  size_t start = s.size() - 1;
  while (start > 0 && s.size() - start < 3 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
    --start;
  const size_t len = leading_white_space(s.substr(start));
  return len == s.size() - start ? len : 0;
}

std::string_view trim(std::string_view s) {
  while (!s.empty()) {
    const size_t n = leading_white_space(s);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    const size_t n = trailing_white_space(s);
    if (n == 0) break;
    s.remove_suffix(n);
  }
  return s;
}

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
  for (;;) {
    const ssize_t n = ::getline(&buffer.data, &buffer.capacity, file.get());
    if (n < 0) break;
    const std::string_view line(buffer.data, static_cast<size_t>(n));
    if (!is_valid_utf8(line))
      fatal(fmt::format("Failed to read a line of the call-chain file: {}", lossy_utf8(path)));
    const std::string_view text = trim(line);
    if (text.empty() || text.front() == '#') continue;
    entry.chains.push_back(CChainStatsKey::parse(text, sink));
  }
  if (std::ferror(file.get())) {
    fatal(fmt::format("Failed to read a line of the call-chain file: {}", lossy_utf8(path)));
  }
  return entry;
}

}  // namespace vandrel
