// Fuzz target: reading one trace file (byte-order-mark sniffing, decoding, the strict JSON
// reader) on arbitrary bytes, and turning what reads into processed traces. A read error or
// a fatal error is an expected outcome; a crash, a sanitizer report or a hang is a bug.
//
// The input goes to a file as it is, unless its first byte selects a form:
//   0x01  the rest behind the UTF-8 mark EF BB BF
//   0x02  the rest re-encoded as UTF-16LE behind FF FE
//   0x03  the rest re-encoded as UTF-16BE behind FE FF
// so that the documents of the seed corpus reach the decoders as whole documents too. Bytes
// that are not UTF-8 become unpaired low surrogates in the UTF-16 forms.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "processed/trace.h"
#include "raw/file_tracker.h"
#include "raw/read_jaeger.h"
#include "utils/fatal.h"
#include "utils/report.h"
#include "utils/utf8.h"

namespace {

std::string& file_path() {
  static std::string path =
      "/dev/shm/vandrel_trace_reader_fuzz_" + std::to_string(::getpid()) + ".json";
  return path;
}

void remove_file() {
  ::unlink(file_path().c_str());
}

void put_unit(std::string& out, uint32_t unit, bool big_endian) {
  const char hi = static_cast<char>(unit >> 8);
  const char lo = static_cast<char>(unit & 0xFF);
  out += big_endian ? hi : lo;
  out += big_endian ? lo : hi;
}

std::string to_utf16(std::string_view s, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  out.reserve(2 + 2 * s.size());
  for (size_t i = 0; i < s.size();) {
    const vandrel::Utf8Char c = vandrel::decode_utf8(s, i);
    if (c.length == 0) {
      put_unit(out, 0xDC00 + static_cast<unsigned char>(s[i]), big_endian);
      ++i;
      continue;
    }
    i += c.length;
    const uint32_t cp = c.code_point;
    if (cp >= 0x10000) {
      put_unit(out, 0xD800 + ((cp - 0x10000) >> 10), big_endian);
      put_unit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF), big_endian);
    } else {
      put_unit(out, cp, big_endian);
    }
  }
  return out;
}

std::string file_content(std::string_view input) {
  if (input.empty()) return {};
  const std::string_view rest = input.substr(1);
  switch (input[0]) {
    case '\x01':
      return "\xEF\xBB\xBF" + std::string(rest);
    case '\x02':
      return to_utf16(rest, false);
    case '\x03':
      return to_utf16(rest, true);
    default:
      return std::string(input);
  }
}

bool write_file(const std::string& content) {
  const int fd = ::open(file_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return done == content.size();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The reader prints progress lines; they would drown the fuzzer's own output.
  const int null_fd = ::open("/dev/null", O_WRONLY);
  if (null_fd >= 0) {
    ::dup2(null_fd, STDOUT_FILENO);
    ::close(null_fd);
  }
  vandrel::add_file("fuzz.json");  // traces take the number of their file
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!write_file(file_content(input))) std::abort();
  vandrel::JaegerTrace doc;
  std::string error;
  const bool read = vandrel::read_jaeger_trace_file(file_path(), doc, error);
  // (libFuzzer may end the process without running exit handlers: no file is left behind.)
  ::unlink(file_path().c_str());
  if (read) {
    try {
      const std::vector<vandrel::Trace> traces = vandrel::build_traces(std::move(doc));
      if (!traces.empty()) (void)vandrel::trace_to_pretty_text(traces.front());
    } catch (const vandrel::FatalError&) {
    }
  } else if (error.empty()) {
    __builtin_trap();  // a failed read always says why
  }
  vandrel::clear_report();
  return 0;
}
