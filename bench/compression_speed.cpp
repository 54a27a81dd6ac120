// Decompression speed, in memory, five rounds each, alternating; prints the median MB/s of
// decompressed output. For .gz files: zlib's streaming inflate against libdeflate's
// whole-buffer decompressor (the measurement behind the choice of libdeflate), both writing
// into one growing buffer sized first from the gzip trailer (ISIZE), and vandrel's
// Decompressor. For .zst files: vandrel's Decompressor. Every member or frame is read.
//
//   compression_speed FILE.gz... | FILE.zst...
#include <libdeflate.h>
#include <zlib.h>

#include "raw/decompress.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Loads every named file into memory, then runs five rounds in which each decoder works through
// the whole set between two readings of a steady clock. zlib and libdeflate share one raw buffer
// that only ever grows, while vandrel's Decompressor fills its own padded one; both outlive the
// rounds, so later rounds reuse the space gained earlier. For gzip input the three byte totals
// must agree in every round, and any decoding error aborts the program. The medians are printed at
// the end.
struct Output {
  std::unique_ptr<char[]> data;
  size_t capacity = 0;
  // The first keep bytes survive a reallocation; the rest stays uninitialised. With keep at 0 the
  // old pointer, null at first, is not touched.
  void grow(size_t size, size_t keep) {
    if (size <= capacity) return;
    std::unique_ptr<char[]> grown(new char[size]);
    if (keep > 0) std::memcpy(grown.get(), data.get(), keep);
    data = std::move(grown);
    capacity = size;
  }
};

// Reads the little-endian length in the last four bytes: 00 10 00 00 gives 4096. It covers only
// the last member, modulo 2^32, so callers treat it as a first guess. 18 bytes is the smallest
// gzip member, a 10-byte header and an 8-byte trailer.
size_t trailer_size(const std::string& in) {
  if (in.size() < 18) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(in.data() + in.size() - 4);
  return static_cast<size_t>(p[0]) | static_cast<size_t>(p[1]) << 8 |
         static_cast<size_t>(p[2]) << 16 | static_cast<size_t>(p[3]) << 24;
}

size_t with_zlib(const std::string& in, Output& out) {
  z_stream s{};
  if (inflateInit2(&s, 16 + MAX_WBITS) != Z_OK) std::abort();
  // The extra byte keeps the capacity above zero, since doubling zero would never make room.
  out.grow(trailer_size(in) + 1, 0);
  size_t size = 0;
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  s.avail_in = static_cast<uInt>(in.size());
  for (;;) {
    // A full buffer would leave inflate no output space, and the resulting Z_BUF_ERROR would abort
    // the run.
    if (size == out.capacity) out.grow(out.capacity * 2, size);
    // avail_out is 32 bits wide, so a larger room is offered in pieces.
    const size_t room = std::min<size_t>(out.capacity - size, UINT32_MAX);
    s.next_out = reinterpret_cast<Bytef*>(out.data.get() + size);
    s.avail_out = static_cast<uInt>(room);
    const int rc = inflate(&s, Z_NO_FLUSH);
    size += room - s.avail_out;
    if (rc == Z_STREAM_END) {
      if (s.avail_in == 0) break;
      // Input remains, so another member follows; the reset keeps next_in and avail_in where they
      // stand.
      inflateReset(&s);
    } else if (rc != Z_OK) {
      std::fprintf(stderr, "zlib: %s\n", s.msg ? s.msg : "error");
      std::abort();
    }
  }
  inflateEnd(&s);
  return size;
}

size_t with_libdeflate(const std::string& in, Output& out, libdeflate_decompressor* d) {
  out.grow(trailer_size(in) + 1, 0);
  size_t size = 0;
  size_t pos = 0;
  while (pos < in.size()) {
    size_t used_in = 0;
    size_t produced = 0;
    const libdeflate_result rc =
        libdeflate_gzip_decompress_ex(d, in.data() + pos, in.size() - pos, out.data.get() + size,
                                      out.capacity - size, &used_in, &produced);
    // Neither pos nor size has moved, so the same member is decoded again from its start, behind
    // the members already written.
    if (rc == LIBDEFLATE_INSUFFICIENT_SPACE) {
      out.grow(out.capacity * 2, size);
      continue;
    }
    if (rc != LIBDEFLATE_SUCCESS) {
      std::fprintf(stderr, "libdeflate: %d\n", static_cast<int>(rc));
      std::abort();
    }
    pos += used_in;
    size += produced;
  }
  return size;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

size_t with_vandrel(const std::string& in, vandrel::Decompressor& d, vandrel::PaddedBuffer& out) {
  std::string error;
  if (!d.decompress(in, out, error)) {
    std::fprintf(stderr, "vandrel: %s\n", error.c_str());
    std::abort();
  }
  return out.view().size();
}

// Sorts its own copy, leaving the caller's order alone. Five times give index 2; the list must not
// be empty.
double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  bool gzip = true;
  for (int i = 1; i < argc; ++i) {
    std::ifstream f(argv[i], std::ios::binary);
    files.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    // The last file sets this for the whole set, so the arguments must all be of one kind.
    gzip = vandrel::detect_compression(files.back()) == vandrel::Compression::Gzip;
  }
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  vandrel::Decompressor decompressor;
  vandrel::PaddedBuffer padded;
  Output out;
  std::vector<double> zlib_times, deflate_times, vandrel_times;
  size_t total = 0;
  for (int round = 0; round < 5; ++round) {
    auto start = std::chrono::steady_clock::now();
    total = 0;
    for (const std::string& in : files) total += with_vandrel(in, decompressor, padded);
    vandrel_times.push_back(seconds_since(start));
    if (!gzip) continue;
    start = std::chrono::steady_clock::now();
    size_t check = 0;
    for (const std::string& in : files) check += with_zlib(in, out);
    zlib_times.push_back(seconds_since(start));
    start = std::chrono::steady_clock::now();
    size_t check2 = 0;
    for (const std::string& in : files) check2 += with_libdeflate(in, out, d);
    deflate_times.push_back(seconds_since(start));
    if (check != total || check2 != total) std::abort();
  }
  libdeflate_free_decompressor(d);
  std::printf("decompressed %zu bytes from %zu files\n", total, files.size());
  const auto line = [&](const char* name, const std::vector<double>& times) {
    if (times.empty()) return;
    const double t = median(times);
    std::printf("%-20s %.3f s  %.0f MB/s\n", name, t, total / 1e6 / t);
  };
  line("zlib inflate", zlib_times);
  line("libdeflate", deflate_times);
  line("vandrel Decompressor", vandrel_times);
  return 0;
}
