// Strict reader of Jaeger trace documents: fills the records of jaeger.h with every check
// of the document rules; errors describe what was wrong and end with "at line L column C".
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "raw/jaeger.h"

namespace vandrel {

struct JsonReadError {
  std::string description;  // "... at line 3 column 17"
};

// Parses a UTF-8 JSON text held in memory. Returns false and sets `error` on failure.
bool parse_jaeger_trace(std::string_view json, JaegerTrace& out, JsonReadError& error);

// Bytes the reader may read past the end of the text it is given.
inline constexpr size_t kJsonPadding = 64;

// Takes each item of `data` as soon as it is read, instead of gathering the items in the
// document; it may take the item apart. An item handed over is not taken back when a fault
// later in the document fails the reading.
using JaegerItemHandler = std::function<void(JaegerItem&)>;

// As above, for a text followed in memory by at least kJsonPadding readable bytes, which
// spares the copy into a padded buffer. With `on_item`, `out.data` stays empty.
bool parse_jaeger_trace_padded(std::string_view json, JaegerTrace& out, JsonReadError& error,
                               const JaegerItemHandler* on_item = nullptr);

// A growable byte buffer that keeps kJsonPadding zero bytes after its content; kept across
// files so that its memory is set up once.
class PaddedBuffer {
 public:
  // Room for `size` bytes of content; the first `keep` bytes are kept.
  char* reserve(size_t size, size_t keep = 0);
  // Sets the content size and zeroes the padding after it.
  void set_size(size_t size);
  char* data() { return data_.get(); }
  std::string_view view() const { return {data_.get(), size_}; }
  size_t capacity() const { return capacity_; }

 private:
  std::unique_ptr<char[]> data_;
  size_t capacity_ = 0;
  size_t size_ = 0;
};

}  // namespace vandrel
