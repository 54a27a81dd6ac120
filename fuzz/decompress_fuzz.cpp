// Fuzz target: decompressing arbitrary bytes as gzip or zstd under a 1 MiB bound. A
// description of the fault is an expected outcome; a crash, a sanitizer report, a hang,
// output past the bound or a failure without a description is a bug.
//
// The first byte selects the form of the rest:
//   0x01  compressed here as gzip (two members, split where the second byte says) and as
//         zstd (two frames), which must come back exactly
//   other the whole input as it is
#include <libdeflate.h>
#include <zstd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "raw/decompress.h"

namespace {

constexpr uint64_t kBound = uint64_t{1} << 20;

std::string gzip(std::string_view text) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(1);
  std::string out(libdeflate_gzip_compress_bound(c, text.size()), '\0');
  out.resize(libdeflate_gzip_compress(c, text.data(), text.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

std::string zstd(std::string_view text) {
  std::string out(ZSTD_compressBound(text.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 1));
  return out;
}

void expect_round_trip(vandrel::Decompressor& d, const std::string& compressed,
                       std::string_view text) {
  vandrel::PaddedBuffer out;
  std::string error;
  if (!d.decompress(compressed, out, error, kBound) || out.view() != text) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  vandrel::Decompressor d;
  if (input.size() >= 2 && input[0] == '\x01') {
    const std::string_view text = input.substr(2);
    const size_t split = static_cast<unsigned char>(input[1]) % (text.size() + 1);
    expect_round_trip(d, gzip(text.substr(0, split)) + gzip(text.substr(split)), text);
    expect_round_trip(d, zstd(text.substr(0, split)) + zstd(text.substr(split)), text);
    return 0;
  }
  vandrel::PaddedBuffer out;
  std::string error;
  if (d.decompress(input, out, error, kBound)) {
    if (out.view().size() > kBound) __builtin_trap();
  } else if (error.empty()) {
    __builtin_trap();
  }
  return 0;
}
