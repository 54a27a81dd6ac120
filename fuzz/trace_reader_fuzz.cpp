// Fuzz target: reading one trace file on arbitrary bytes through the route a run takes
// (read_file_or_folder with the run's reader: decompression, byte-order-mark sniffing,
// decoding, the kind of the document, the Jaeger reader handing each item over as soon as it
// is read, the OTLP reader handing its traces over after the file) and turning what reads
// into processed traces. One reader and one trace builder serve all inputs, as they serve all
// files of a run, so whatever an input leaves in them meets the next one; so do a second
// reader and builder that read leniently. A fatal error is an expected outcome; a crash, a
// sanitizer report or a hang is a bug.
//
// The input goes to a file as it is, unless its first byte selects a form:
//   0x01  the rest behind the UTF-8 mark EF BB BF
//   0x02  the rest re-encoded as UTF-16LE behind FF FE
//   0x03  the rest re-encoded as UTF-16BE behind FE FF
//   0x04  the rest compressed with gzip
//   0x05  the rest compressed with zstd
//   0x06  the rest, read leniently (its first byte may select a form in turn)
// so that the documents of the seed corpus reach the decoders as whole documents too. Bytes
// that are not UTF-8 become unpaired low surrogates in the UTF-16 forms.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../tests/support/compress.h"
#include "processed/operation_naming.h"
#include "processed/span.h"
#include "processed/trace.h"
#include "processed/trace_builder.h"
#include "raw/read_folder.h"
#include "raw/trace_file_reader.h"
#include "utils/fatal.h"
#include "utils/lenient.h"
#include "utils/report.h"
#include "utils/utf8.h"

namespace {

// What serves all inputs, as it serves all files of a run. libFuzzer hands over nothing but
// the bytes of each input, so it is made once, in LLVMFuzzerInitialize.
struct Session {
  std::string path = "/dev/shm/vandrel_trace_reader_fuzz_" + std::to_string(::getpid()) + ".json";
  vandrel::TraceFileReader reader;
  vandrel::TraceBuilder builder{vandrel::SpanOptions{true}};
  vandrel::Leniency leniency{true};
  vandrel::TraceFileReader lenient_reader{&leniency};
  vandrel::TraceBuilder lenient_builder{vandrel::SpanOptions{true}, &leniency};
  vandrel::OperationNaming naming{vandrel::SpanOptions{true}};
};
Session* session = nullptr;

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
    case '\x04':
      return vandrel::testing_support::gzip(rest);
    case '\x05':
      return vandrel::testing_support::zstd(rest);
    default:
      return std::string(input);
  }
}

bool write_file(const std::string& path, const std::string& content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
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
  session = new Session;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool lenient = !input.empty() && input[0] == '\x06';
  if (lenient) input.remove_prefix(1);
  vandrel::TraceFileReader& reader = lenient ? session->lenient_reader : session->reader;
  vandrel::TraceBuilder& builder = lenient ? session->lenient_builder : session->builder;
  if (!write_file(session->path, file_content(input))) std::abort();
  vandrel::HeldLines lines;  // progress and report lines, dropped with each input
  bool first = true;
  try {
    vandrel::read_file_or_folder(
        session->path, reader,
        [&](vandrel::JaegerItem& item, uint64_t source_file_id) {
          vandrel::Trace trace = builder.build(item, source_file_id, lines);
          session->naming.name(trace);
          if (first) (void)vandrel::trace_to_pretty_text(trace);
          first = false;
        },
        lines);
  } catch (const vandrel::FatalError& error) {
    if (error.message().empty()) __builtin_trap();  // a failure always says why
  }
  // (libFuzzer may end the process without running exit handlers: no file is left behind.)
  ::unlink(session->path.c_str());
  return 0;
}
