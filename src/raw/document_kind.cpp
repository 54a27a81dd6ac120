#include "raw/document_kind.h"

#include <cstring>
#include <functional>

#include "raw/json_reader.h"

namespace vandrel {
namespace {

namespace od = simdjson::ondemand;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

const char* skip_space(const char* p, const char* end) {
  while (p < end && is_space(*p)) ++p;
  return p;
}

bool contains(std::string_view text, std::string_view part) {
  return std::search(text.begin(), text.end(),
                     std::boyer_moore_horspool_searcher(part.begin(), part.end())) != text.end();
}

// Parses [start, start + size) of the padded `text`; the document stays in `doc`.
bool iterate(od::parser& parser, std::string_view text, const char* start, size_t size,
             od::document& doc) {
  const size_t capacity = static_cast<size_t>(text.data() + text.size() - start) + kJsonPadding;
  return parser.iterate(simdjson::padded_string_view(start, size, capacity)).get(doc) ==
         simdjson::SUCCESS;
}

// Whether the document is one whole JSON object and nothing else.
bool is_one_object(od::document& doc) {
  od::object object;
  if (doc.get_object().get(object) != simdjson::SUCCESS) return false;
  for (auto member : object) {
    od::field field;
    if (std::move(member).get(field) != simdjson::SUCCESS) return false;
  }
  return doc.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

bool wraps_resource_spans(od::value& v) {
  od::object object;
  if (v.get_object().get(object) != simdjson::SUCCESS) return false;
  for (auto member : object) {
    od::field field;
    if (std::move(member).get(field) != simdjson::SUCCESS) return false;
    if (field.key() == "resourceSpans") return true;
  }
  return false;
}

bool is_otlp_document(od::document& doc) {
  od::object root;
  if (doc.get_object().get(root) != simdjson::SUCCESS) return false;
  for (auto member : root) {
    od::field field;
    if (std::move(member).get(field) != simdjson::SUCCESS) return false;
    const od::raw_json_string key = field.key();
    if (key == "resourceSpans") return true;
    od::json_type type;
    if (key == "batches") {
      if (field.value().type().get(type) != simdjson::SUCCESS) return false;
      if (type == od::json_type::array) return true;
    } else if (key == "result" || key == "trace") {
      if (field.value().type().get(type) != simdjson::SUCCESS) return false;
      if (type == od::json_type::object && wraps_resource_spans(field.value())) return true;
    }
  }
  return false;
}

}  // namespace

DocumentKind detect_document_kind(std::string_view text, od::parser& parser) {
  const char* const end = text.data() + text.size();
  const char* start = skip_space(text.data(), end);
  if (start == end || *start != '{') return DocumentKind::Jaeger;
  const void* newline = std::memchr(start, '\n', static_cast<size_t>(end - start));
  if (newline != nullptr) {
    const char* first_end = static_cast<const char*>(newline);
    const char* next = skip_space(first_end, end);
    od::document doc;
    if (next != end && *next == '{' &&
        iterate(parser, text, start, static_cast<size_t>(first_end - start), doc) &&
        is_one_object(doc)) {
      return DocumentKind::OtlpLines;
    }
  }
  if (!contains(text, "\"resourceSpans\"") && !contains(text, "\"batches\"")) {
    return DocumentKind::Jaeger;
  }
  od::document doc;
  if (iterate(parser, text, text.data(), text.size(), doc) && is_otlp_document(doc)) {
    return DocumentKind::Otlp;
  }
  return DocumentKind::Jaeger;
}

}  // namespace vandrel
