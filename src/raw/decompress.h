// Compressed trace files: gzip (every member of a concatenated file) and zstd (every frame),
// recognised by the first bytes of the content, decompressed whole into a padded buffer for
// the JSON reader, with a bound on the decompressed size so that a hostile file cannot take
// unbounded memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "raw/padded_buffer.h"

namespace vandrel {

enum class Compression { None, Gzip, Zstd };

// gzip by 1F 8B, zstd by 28 B5 2F FD at the start of `content`; None otherwise.
Compression detect_compression(std::string_view content);

// Decompressed files larger than this end the run.
inline constexpr uint64_t kMaxDecompressedBytes = uint64_t{64} << 30;

// The bound as the run's messages name it: "64 GiB", "1 MiB", "1000 bytes".
std::string describe_size_bound(uint64_t bytes);

// Decompresses whole files; keeps the decompression contexts from one file to the next.
class Decompressor {
 public:
  Decompressor();
  ~Decompressor();
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  // Decompresses `content`, compressed as `detect_compression` says (not None), into `out`,
  // which then holds the decompressed bytes followed by kJsonPadding zero bytes. More than
  // `max_bytes` of output stops the decompression before any memory past the bound is taken.
  // Returns false with `error` describing the fault: "truncated or corrupt gzip data",
  // "truncated zstd data", "zstd: <library message>", "decompressed size exceeds 64 GiB", ...
  bool decompress(std::string_view content, PaddedBuffer& out, std::string& error,
                  uint64_t max_bytes = kMaxDecompressedBytes);

  // The first bytes of the decompressed content (at most `bytes` of them), to tell its kind
  // before the whole is decompressed: the bytes of the first member or frame (of a gzip
  // member larger than the peek, its first bytes, maybe followed by zeros where libdeflate
  // stopped short of the room), empty when its start is damaged.
  std::string peek(std::string_view content, size_t bytes);

 private:
  struct Contexts;
  std::unique_ptr<Contexts> contexts_;
};

}  // namespace vandrel
