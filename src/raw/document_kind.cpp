/*
 * Sorts a text into JSON Lines, OTLP or Jaeger. The kind detection tries JSON Lines first, which
 * parses at most the first line, then parses the whole text and puts the top-level members to
 * makes_otlp_document in turn. The glance at the first member applies the same rule to raw
 * characters, without a parser. Both parsing paths share the caller's parser, so a new parse
 * replaces the last one, and `parsed` must change with it.
 */
#include "raw/document_kind.h"

#include <cstring>
#include <string>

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
  // `object` points into the parser's own storage, so it is valid only until that parser parses
  // again.
  return root.get_object().get(object) == simdjson::SUCCESS;
}

// The first character of a parsed value's JSON text, as far as the rule needs it.
char first_of(dom::element v) {
  return v.is_array() ? '[' : v.is_object() ? '{' : ' ';
}

bool is_otlp_document(dom::object root) {
  for (const dom::key_value_pair member : root) {
    const auto wraps = [&] {
      // The conversion to an object throws for other values; the rule calls this only after
      // first_of gave '{'.
      for (const dom::key_value_pair inner : dom::object(member.value)) {
        if (inner.key == "resourceSpans") return true;
      }
      return false;
    };
    if (makes_otlp_document(member.key, first_of(member.value), wraps)) return true;
  }
  return false;
}

// After white space at `p`: whether `word` follows, then moves past it.
bool take(const char*& p, const char* end, std::string_view word) {
  // White space stays skipped even when the word does not match, but the word itself is passed
  // only on a match.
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
  // Each key is tried from a fresh copy of `p`. The first key that matches settles the answer:
  // {"batches": {}, "resourceSpans": []} gives false here, though the whole parse finds OTLP.
  for (const std::string_view key : {"resourceSpans", "batches", "result", "trace"}) {
    const char* q = p;
    if (!take(q, end, "\"" + std::string(key) + "\"") || !take(q, end, ":")) continue;
    const char* value = skip_space(q, end);
    const char first = value < end ? *value : ' ';
    // (At a glance, the wrapped object must begin with "resourceSpans".)
    return makes_otlp_document(
        key, first, [&] { return take(q, end, "{") && take(q, end, "\"resourceSpans\""); });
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
  // The cheap look at the next line comes before the parse, so an indented document whose first
  // line is a lone '{' is turned down unparsed. For {"a":1}, a newline and {"b":2}, the newline is
  // at 7, `next` at 8, and only the first 7 bytes are parsed.
  return next != end && *next == '{' &&
         parse_object(parser, wide, std::string_view(start, static_cast<size_t>(first_end - start)),
                      first, parsed);
}

DocumentKind detect_document_kind(std::string_view text, dom::parser& parser, PaddedBuffer& wide,
                                  std::string_view& parsed) {
  // This must come first: several objects in a row fail to parse as one document and would end up
  // as Jaeger.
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
