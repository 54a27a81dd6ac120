// gzip through libdeflate (whole members into the buffer; measured 2.5 times faster than
// zlib's inflate here, bench/RESULTS_compression.md) and zstd through libzstd's streaming
// decoder, both writing into a buffer that grows under the caller's bound.
#include "raw/decompress.h"

#include <libdeflate.h>
#include <zstd.h>

#include <fmt/format.h>

#include <algorithm>

namespace vandrel {
namespace {

constexpr size_t kKiB = size_t{1} << 10;
constexpr size_t kMiB = size_t{1} << 20;

// Deflate cannot expand a byte to more than about 1032 bytes: no gzip member is larger, so a
// trailer that claims more is not believed for the first allocation.
constexpr uint64_t kMaxDeflateRatio = 1032;
// zstd's frame header may name any size; more than this ratio is grown into, not believed.
constexpr uint64_t kTrustedZstdRatio = 128;

bool starts_with(std::string_view content, std::string_view magic) {
  return content.substr(0, magic.size()) == magic;
}

constexpr std::string_view kGzipMagic("\x1F\x8B", 2);
constexpr std::string_view kZstdMagic("\x28\xB5\x2F\xFD", 4);

// The output of one decompression: a PaddedBuffer whose content capacity never exceeds the
// bound plus one byte (the byte that shows the bound was passed).
class Output {
 public:
  Output(PaddedBuffer& buffer, uint64_t max_bytes)
      : buffer_(buffer),
        limit_(max_bytes >= SIZE_MAX - kJsonPadding - 1 ? SIZE_MAX - kJsonPadding - 1
                                                        : static_cast<size_t>(max_bytes) + 1) {}

  char* end() { return buffer_.data() + size_; }
  size_t room() const { return capacity() - size_; }
  size_t size() const { return size_; }
  void add(size_t n) { size_ += n; }
  bool at_limit() const { return capacity() >= limit_; }

  // Room for `total` bytes of content, or as much of it as the bound allows.
  void reserve(uint64_t total) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(total, limit_));
    if (wanted > capacity()) replace(wanted);
  }
  // More room: twice the capacity, at least 1 MiB, at most the bound. False at the bound.
  bool grow() {
    if (at_limit()) return false;
    const size_t current = capacity();
    const size_t doubled = current > limit_ / 2 ? limit_ : std::max(2 * current, kMiB);
    replace(std::min(doubled, limit_));
    return true;
  }
  void finish() { buffer_.set_size(size_); }

 private:
  size_t capacity() const {
    return buffer_.capacity() > kJsonPadding ? buffer_.capacity() - kJsonPadding : 0;
  }
  // Exactly `content` bytes of room (PaddedBuffer's own growth could pass the bound), the
  // bytes written so far kept: large buffers grow by moving their pages, so that the old and
  // the new buffer are never both held.
  void replace(size_t content) { buffer_.reserve_exact(content, size_); }

  PaddedBuffer& buffer_;
  size_t limit_;
  size_t size_ = 0;
};

std::string exceeds(uint64_t max_bytes) {
  return "decompressed size exceeds " + describe_size_bound(max_bytes);
}

// The size in the trailer of the last member (modulo 2^32), as far as it can be true.
uint64_t gzip_size_hint(std::string_view content) {
  if (content.size() < 18) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(content.data() + content.size() - 4);
  const uint64_t isize =
      uint64_t{p[0]} | uint64_t{p[1]} << 8 | uint64_t{p[2]} << 16 | uint64_t{p[3]} << 24;
  return std::min<uint64_t>(isize, kMaxDeflateRatio * content.size());
}

// Trailing zero bytes (padding of a block device or archive) end a gzip file as gzip does.
bool only_zeros(std::string_view rest) {
  return std::all_of(rest.begin(), rest.end(), [](char c) { return c == '\0'; });
}

bool gunzip(libdeflate_decompressor* d, std::string_view content, Output& out, std::string& error,
            uint64_t max_bytes) {
  out.reserve(gzip_size_hint(content));
  size_t pos = 0;
  for (;;) {
    size_t used = 0;
    size_t produced = 0;
    const libdeflate_result rc = libdeflate_gzip_decompress_ex(
        d, content.data() + pos, content.size() - pos, out.end(), out.room(), &used, &produced);
    if (rc == LIBDEFLATE_INSUFFICIENT_SPACE) {
      // The member is decompressed again into the larger buffer.
      if (!out.grow()) {
        error = exceeds(max_bytes);
        return false;
      }
      continue;
    }
    if (rc != LIBDEFLATE_SUCCESS) {
      error = "truncated or corrupt gzip data";
      return false;
    }
    out.add(produced);
    if (out.size() > max_bytes) {
      error = exceeds(max_bytes);
      return false;
    }
    pos += used;
    const std::string_view rest = content.substr(pos);
    if (rest.empty() || only_zeros(rest)) return true;
    if (!starts_with(rest, kGzipMagic)) {
      error = "trailing data after the gzip data";
      return false;
    }
  }
}

// The sum of the content sizes that the frame headers name, as far as it can be true; 0 when
// a frame does not say.
uint64_t zstd_size_hint(std::string_view content) {
  const uint64_t trusted = kTrustedZstdRatio * content.size() + kMiB;
  uint64_t total = 0;
  size_t pos = 0;
  while (pos < content.size() && total < trusted) {
    const char* frame = content.data() + pos;
    const size_t frame_size = ZSTD_findFrameCompressedSize(frame, content.size() - pos);
    if (ZSTD_isError(frame_size)) break;  // (the decompression tells what is wrong)
    const unsigned long long size = ZSTD_getFrameContentSize(frame, frame_size);
    if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR) return 0;
    total += std::min<uint64_t>(size, trusted);
    pos += frame_size;
  }
  return std::min(total, trusted);
}

bool unzstd(ZSTD_DCtx* d, std::string_view content, Output& out, std::string& error,
            uint64_t max_bytes) {
  ZSTD_DCtx_reset(d, ZSTD_reset_session_only);
  const uint64_t hint = zstd_size_hint(content);
  out.reserve(hint != 0 ? hint : 8 * uint64_t{content.size()});
  ZSTD_inBuffer in{content.data(), content.size(), 0};
  for (;;) {
    if (out.room() == 0 && !out.grow()) {
      error = exceeds(max_bytes);
      return false;
    }
    ZSTD_outBuffer o{out.end(), out.room(), 0};
    const size_t rc = ZSTD_decompressStream(d, &o, &in);
    if (ZSTD_isError(rc)) {
      error = fmt::format("zstd: {}", ZSTD_getErrorName(rc));
      return false;
    }
    out.add(o.pos);
    if (out.size() > max_bytes) {
      error = exceeds(max_bytes);
      return false;
    }
    // A frame that ends with the input is complete and flushed: the end.
    if (rc == 0 && in.pos == in.size) return true;
    // Input left, or output that may be waiting for room.
    if (in.pos < in.size || o.pos == o.size) continue;
    error = "truncated zstd data";
    return false;
  }
}

}  // namespace

Compression detect_compression(std::string_view content) {
  if (starts_with(content, kGzipMagic)) return Compression::Gzip;
  if (starts_with(content, kZstdMagic)) return Compression::Zstd;
  return Compression::None;
}

std::string describe_size_bound(uint64_t bytes) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  if (bytes != 0 && bytes % kGiB == 0) return fmt::format("{} GiB", bytes / kGiB);
  if (bytes != 0 && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  if (bytes != 0 && bytes % kKiB == 0) return fmt::format("{} KiB", bytes / kKiB);
  return fmt::format("{} bytes", bytes);
}

struct Decompressor::Contexts {
  libdeflate_decompressor* gzip = libdeflate_alloc_decompressor();
  ZSTD_DCtx* zstd = ZSTD_createDCtx();
  ~Contexts() {
    libdeflate_free_decompressor(gzip);
    ZSTD_freeDCtx(zstd);
  }
};

Decompressor::Decompressor() : contexts_(std::make_unique<Contexts>()) {
  if (contexts_->gzip == nullptr || contexts_->zstd == nullptr) throw std::bad_alloc();
}

Decompressor::~Decompressor() = default;

std::string Decompressor::peek(std::string_view content, size_t bytes) {
  std::string start(bytes, '\0');
  size_t produced = 0;
  switch (detect_compression(content)) {
    case Compression::Gzip: {
      size_t used = 0;
      const libdeflate_result rc = libdeflate_gzip_decompress_ex(
          contexts_->gzip, content.data(), content.size(), start.data(), bytes, &used, &produced);
      // Short of room, libdeflate has written the content in order up to near the end of the
      // room (how near it does not say): the bytes not written stay zero.
      if (rc == LIBDEFLATE_INSUFFICIENT_SPACE) produced = bytes;
      break;
    }
    case Compression::Zstd: {
      ZSTD_DCtx_reset(contexts_->zstd, ZSTD_reset_session_only);
      ZSTD_inBuffer in{content.data(), content.size(), 0};
      ZSTD_outBuffer out{start.data(), bytes, 0};
      while (out.pos < out.size && in.pos < in.size) {
        const size_t before = in.pos + out.pos;
        if (ZSTD_isError(ZSTD_decompressStream(contexts_->zstd, &out, &in))) break;
        if (in.pos + out.pos == before) break;
      }
      produced = out.pos;
      break;
    }
    case Compression::None:
      break;
  }
  start.resize(produced);
  return start;
}

bool Decompressor::decompress(std::string_view content, PaddedBuffer& out, std::string& error,
                              uint64_t max_bytes) {
  Output output(out, max_bytes);
  bool ok = false;
  switch (detect_compression(content)) {
    case Compression::Gzip:
      ok = gunzip(contexts_->gzip, content, output, error, max_bytes);
      break;
    case Compression::Zstd:
      ok = unzstd(contexts_->zstd, content, output, error, max_bytes);
      break;
    case Compression::None:
      error = "not gzip or zstd data";
      break;
  }
  // On failure the buffer keeps what was written, ending before its padding all the same.
  output.finish();
  return ok;
}

}  // namespace vandrel
