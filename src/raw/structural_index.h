// The structural index of a JSON text: the offsets of its tokens (brackets, commas, colons,
// the starts of strings, numbers and literals), as simdjson's first stage finds them while it
// also checks the text's UTF-8 and its strings for control characters. The JSON token cursor
// (json_tokens.h) walks this index. This adapter is the one place that includes simdjson.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace vandrel {

// The largest text the first stage indexes (its offsets are 32-bit): a Jaeger document is at
// most this long.
inline constexpr size_t kMaxIndexedTextBytes = UINT32_MAX;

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
    bool more = false;  // the text goes on in a next window
  };

  StructuralIndexer();
  ~StructuralIndexer();
  StructuralIndexer(const StructuralIndexer&) = delete;
  StructuralIndexer& operator=(const StructuralIndexer&) = delete;

  // Indexes `text`, which is followed in memory by at least kJsonPadding readable bytes. The
  // index stays valid until the next call.
  //
  // With `window_bytes`, a text much larger than that is indexed in windows of about that
  // size, one at a time, so that the index of a large document is never held whole: each
  // window ends right after a comma outside strings (and so after a whole token), which makes
  // its index exactly the text's own index over that part. Offsets count from the start of
  // `text` in every window. An index with `more` set is followed by next_window().
  // `on_next_window` is told where each window after the first starts, before it is indexed:
  // the windows before it are not read again (the owner of the text may give their memory
  // back, as long as it stays readable).
  using WindowStart = std::function<void(const char* start)>;
  Index index(std::string_view text, size_t window_bytes = 0, WindowStart on_next_window = {});
  // The window after the last one indexed (only after an index with `more` set).
  Index next_window();
  // Runs the first stage over the windows that follow, keeping none of their index: the
  // outcome of the first one that is not indexed, or an indexed outcome when all are.
  Index index_rest();

  // Gives the memory of the index back (the next text makes a new one).
  void release();

  // Exchanges everything with `other`: indexes given out stay valid, with their indexer.
  void swap(StructuralIndexer& other) noexcept;

 private:
  // Runs the first stage over [from, to) of the text; offsets from the start of the text.
  // `string_left_open`: the range ends inside a string.
  Index index_range(size_t from, size_t to, bool more, bool& string_left_open);

  // simdjson's first stage with its index; made for the first non-empty text and grown to
  // the largest text indexed so far, never shrunk.
  struct Stage;
  std::unique_ptr<Stage> stage_;
  // The text indexed in windows, and where its next window starts.
  std::string_view text_;
  size_t window_bytes_ = 0;
  size_t next_ = 0;
  WindowStart on_next_window_;
  // Candidate ends tried for one window before the rest of the text becomes one window (a
  // text holding many "},{" could otherwise cost a first stage for each of them).
  static constexpr int kMaxCutTries = 8;
};

}  // namespace vandrel
