// A growable byte buffer followed by zero bytes that the JSON reader may read past the end
// of a text: the file's bytes and decoded texts are held in these, so that the reader needs
// no padded copy of them.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace vandrel {

// Bytes the reader may read past the end of the text it is given.
inline constexpr size_t kJsonPadding = 64;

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
