#include "raw/structural_index.h"

#include <simdjson.h>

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

StructuralIndexer::Index StructuralIndexer::index(std::string_view text) {
  Index result;
  // (Nothing is allocated before the first non-empty text.)
  if (text.empty()) return result;
  if (!stage_) stage_ = std::make_unique<Stage>();
  auto& parser = stage_->parser;
  simdjson::error_code code = simdjson::SUCCESS;
  if (!parser) {
    code = simdjson::get_active_implementation()->create_dom_parser_implementation(
        text.size(), simdjson::DEFAULT_MAX_DEPTH, parser);
  } else if (parser->capacity() < text.size()) {
    code = parser->set_capacity(text.size());
  }
  if (code == simdjson::SUCCESS) {
    code = parser->stage1(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                          simdjson::stage1_mode::regular);
  }
  switch (code) {
    case simdjson::SUCCESS:
      result.outcome = Outcome::Indexed;
      result.first = parser->structural_indexes.get();
      result.last = result.first + parser->n_structural_indexes;
      break;
    case simdjson::EMPTY:
      break;
    case simdjson::UTF8_ERROR:
    case simdjson::UNESCAPED_CHARS:
    case simdjson::UNCLOSED_STRING:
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
