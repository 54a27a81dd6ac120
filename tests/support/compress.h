// Compressing a text in a test: gzip through libdeflate, zstd through libzstd, as the tools
// that write compressed exports do.
#pragma once

#include <libdeflate.h>
#include <zstd.h>

#include <string>
#include <string_view>

namespace vandrel::testing_support {

inline std::string gzip(std::string_view text, int level = 6) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  std::string out(libdeflate_gzip_compress_bound(c, text.size()), '\0');
  out.resize(libdeflate_gzip_compress(c, text.data(), text.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

inline std::string zstd(std::string_view text, int level = 3) {
  std::string out(ZSTD_compressBound(text.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), text.data(), text.size(), level));
  return out;
}

}  // namespace vandrel::testing_support
