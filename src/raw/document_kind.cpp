#include "raw/document_kind.h"

#include <cstring>

#include "raw/json_numbers.h"

namespace vandrel {
namespace {

namespace dom = simdjson::dom;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

const char* skip_space(const char* p, const char* end) {
  while (p < end && is_space(*p)) ++p;
  return p;
}

// Parses `piece` (followed by padding); the parse stays in the parser.
bool parse_object(dom::parser& parser, PaddedBuffer& wide, std::string_view piece,
                  dom::object& object, std::string_view& parsed) {
  dom::element root;
  bool widened = false;
  if (parse_json_numbers(parser, piece, wide, root, false, widened) != simdjson::SUCCESS) {
    parsed = {};
    return false;
  }
  parsed = piece;
  return root.get_object().get(object) == simdjson::SUCCESS;
}

bool is_otlp_document(dom::object root) {
  for (const dom::key_value_pair member : root) {
    if (member.key == "resourceSpans") return true;
    if (member.key == "batches" && member.value.is_array()) return true;
    if ((member.key == "result" || member.key == "trace") && member.value.is_object()) {
      for (const dom::key_value_pair inner : dom::object(member.value)) {
        if (inner.key == "resourceSpans") return true;
      }
    }
  }
  return false;
}

// After white space at `p`: whether `word` follows, then moves past it.
bool take(const char*& p, const char* end, std::string_view word) {
  p = skip_space(p, end);
  if (static_cast<size_t>(end - p) < word.size() || std::memcmp(p, word.data(), word.size()) != 0) {
    return false;
  }
  p += word.size();
  return true;
}

}  // namespace

bool opens_with_otlp_member(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  if (!take(p, end, "{")) return false;
  if (take(p, end, "\"resourceSpans\"")) return true;
  if (take(p, end, "\"batches\"")) return take(p, end, ":") && take(p, end, "[");
  if (take(p, end, "\"result\"") || take(p, end, "\"trace\"")) {
    return take(p, end, ":") && take(p, end, "{") && take(p, end, "\"resourceSpans\"");
  }
  return false;
}

bool is_json_lines(std::string_view text, dom::parser& parser, PaddedBuffer& wide,
                   std::string_view& parsed) {
  parsed = {};
  const char* const end = text.data() + text.size();
  const char* start = skip_space(text.data(), end);
  if (start == end || *start != '{') return false;
  const void* newline = std::memchr(start, '\n', static_cast<size_t>(end - start));
  if (newline == nullptr) return false;
  const char* first_end = static_cast<const char*>(newline);
  const char* next = skip_space(first_end, end);
  dom::object first;
  return next != end && *next == '{' &&
         parse_object(parser, wide,
                      std::string_view(start, static_cast<size_t>(first_end - start)), first,
                      parsed);
}

DocumentKind detect_document_kind(std::string_view text, dom::parser& parser, PaddedBuffer& wide,
                                  std::string_view& parsed) {
  if (is_json_lines(text, parser, wide, parsed)) return DocumentKind::OtlpLines;
  const char* const end = text.data() + text.size();
  const char* start = skip_space(text.data(), end);
  if (start == end || *start != '{') return DocumentKind::Jaeger;
  dom::object root;
  if (parse_object(parser, wide, text, root, parsed) && is_otlp_document(root)) {
    return DocumentKind::Otlp;
  }
  return DocumentKind::Jaeger;
}

}  // namespace vandrel
