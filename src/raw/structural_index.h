// The structural index of a JSON text: the offsets of its tokens (brackets, commas, colons,
// the starts of strings, numbers and literals), as simdjson's first stage finds them while it
// also checks the text's UTF-8 and its strings for control characters. The JSON token cursor
// (json_tokens.h) walks this index. This adapter is the one place that includes simdjson.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace vandrel {

class StructuralIndexer {
 public:
  enum class Outcome {
    Indexed,
    Empty,        // the text holds no token
    TextRefused,  // invalid UTF-8, a control character in a string, or a string left open
    Failed,       // anything else; `message` says what
  };
  struct Index {
    Outcome outcome = Outcome::Empty;
    const uint32_t* first = nullptr;  // the token offsets [first, last), when Indexed
    const uint32_t* last = nullptr;
    const char* message = "";
  };

  StructuralIndexer();
  ~StructuralIndexer();
  StructuralIndexer(const StructuralIndexer&) = delete;
  StructuralIndexer& operator=(const StructuralIndexer&) = delete;

  // Indexes `text`, which is followed in memory by at least kJsonPadding readable bytes. The
  // index stays valid until the next call.
  Index index(std::string_view text);

  // Gives the memory of the index back (the next text makes a new one).
  void release();

 private:
  // simdjson's first stage with its index; made for the first non-empty text and grown to
  // the largest text indexed so far, never shrunk.
  struct Stage;
  std::unique_ptr<Stage> stage_;
};

}  // namespace vandrel
