#include "raw/structural_index.h"

#include <algorithm>

#include <simdjson.h>

#include <utility>

#include "raw/padded_buffer.h"

namespace vandrel {

// simdjson offers no public way to its structural index. This adapter uses the least of its
// internals that holds it: the first stage of a parser implementation and the index it leaves
// in its public fields. Internals change between releases, so the release is pinned here and
// in CMakeLists.txt; a new release needs this file checked against it.
static_assert(simdjson::SIMDJSON_VERSION_MAJOR == 3 && simdjson::SIMDJSON_VERSION_MINOR == 0 &&
                  simdjson::SIMDJSON_VERSION_REVISION == 1,
              "the structural index adapter is written for simdjson 3.0.1");
static_assert(kJsonPadding >= simdjson::SIMDJSON_PADDING);

struct StructuralIndexer::Stage {
  std::unique_ptr<simdjson::internal::dom_parser_implementation> parser;
};

StructuralIndexer::StructuralIndexer() : stage_(std::make_unique<Stage>()) {}
StructuralIndexer::~StructuralIndexer() = default;

void StructuralIndexer::release() {
  stage_.reset();
}

void StructuralIndexer::swap(StructuralIndexer& other) noexcept {
  std::swap(stage_, other.stage_);
  std::swap(text_, other.text_);
  std::swap(window_bytes_, other.window_bytes_);
  std::swap(next_, other.next_);
  std::swap(on_next_window_, other.on_next_window_);
}

StructuralIndexer::Index StructuralIndexer::index(std::string_view text, size_t window_bytes,
                                                  WindowStart on_next_window) {
  text_ = text;
  window_bytes_ = window_bytes;
  on_next_window_ = std::move(on_next_window);
  next_ = 0;
  bool string_left_open = false;
  // (Nothing is allocated before the first non-empty text.)
  if (text.empty()) return Index{};
  // (Offsets are 32-bit: a text beyond that is left whole, for the first stage to refuse.)
  if (window_bytes == 0 || text.size() <= window_bytes + window_bytes / 2 ||
      text.size() > kMaxIndexedTextBytes) {
    next_ = text.size();
    return index_range(0, text.size(), false, string_left_open);
  }
  return next_window();
}

StructuralIndexer::Index StructuralIndexer::next_window() {
  const size_t from = next_;
  if (on_next_window_) on_next_window_(text_.data() + from);
  bool string_left_open = false;
  if (text_.size() - from <= window_bytes_ + window_bytes_ / 2) {
    next_ = text_.size();
    return index_range(from, text_.size(), false, string_left_open);
  }
  // Candidate ends: right after the comma of "},{", which stands between the elements of
  // nearly every list of a trace document and hardly ever inside a text. The first stage tells
  // whether a candidate lies inside a string after all (the quotes before it do not pair up);
  // then an earlier one is tried.
  const size_t lowest = from + window_bytes_ / 4;
  const size_t target = from + window_bytes_;
  // Backwards from the window's size down to a quarter of it, then onwards from its size.
  size_t search = target;
  bool backwards = true;
  for (int tries = 0;; ++tries) {
    size_t at = backwards ? text_.rfind("},{", search) : text_.find("},{", search);
    if (backwards && (at == std::string_view::npos || at < lowest)) {
      backwards = false;
      search = target + 1;
      continue;
    }
    if (at == std::string_view::npos || tries == kMaxCutTries) {
      // No place to cut: the rest is one window.
      next_ = text_.size();
      return index_range(from, text_.size(), false, string_left_open);
    }
    const size_t cut = at + 2;
    Index window = index_range(from, cut, true, string_left_open);
    if (!string_left_open) {
      if (window.outcome == Outcome::Indexed) next_ = cut;
      return window;
    }
    search = backwards ? at - 1 : at + 1;
  }
}

StructuralIndexer::Index StructuralIndexer::index_rest() {
  Index window;
  window.outcome = Outcome::Indexed;
  while (next_ < text_.size()) {
    window = next_window();
    if (window.outcome != Outcome::Indexed) break;
  }
  return window;
}

StructuralIndexer::Index StructuralIndexer::index_range(size_t from, size_t to, bool more,
                                                        bool& string_left_open) {
  Index result;
  const size_t size = to - from;
  string_left_open = false;
  if (size == 0) return result;
  if (!stage_) stage_ = std::make_unique<Stage>();
  auto& parser = stage_->parser;
  simdjson::error_code code = simdjson::SUCCESS;
  // Grown with room to spare: the files of a folder differ in size, and each growth is a
  // fresh index whose pages cost their first touch again.
  const auto roomy = [size](size_t at_least) {
    return std::max(size, std::min(at_least, size_t{simdjson::SIMDJSON_MAXSIZE_BYTES}));
  };
  if (!parser) {
    code = simdjson::get_active_implementation()->create_dom_parser_implementation(
        roomy(size + size / 4), simdjson::DEFAULT_MAX_DEPTH, parser);
  } else if (parser->capacity() < size) {
    code = parser->set_capacity(roomy(std::max(size + size / 4, parser->capacity() * 3 / 2)));
  }
  if (code == simdjson::SUCCESS) {
    code = parser->stage1(reinterpret_cast<const uint8_t*>(text_.data() + from), size,
                          simdjson::stage1_mode::regular);
  }
  switch (code) {
    case simdjson::SUCCESS: {
      result.outcome = Outcome::Indexed;
      uint32_t* first = parser->structural_indexes.get();
      result.first = first;
      result.last = first + parser->n_structural_indexes;
      if (from > 0) {
        for (uint32_t* tok = first; tok != first + parser->n_structural_indexes; ++tok) {
          *tok += static_cast<uint32_t>(from);
        }
      }
      result.more = more;
      break;
    }
    case simdjson::EMPTY:
      break;
    case simdjson::UNCLOSED_STRING:
      string_left_open = true;
      result.outcome = Outcome::TextRefused;
      break;
    case simdjson::UTF8_ERROR:
    case simdjson::UNESCAPED_CHARS:
      result.outcome = Outcome::TextRefused;
      break;
    default:
      result.outcome = Outcome::Failed;
      result.message = simdjson::error_message(code);
      break;
  }
  return result;
}

}  // namespace vandrel
