#include "processed/lenient_tags.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>

#include "utils/fatal.h"

namespace vandrel {
namespace {

// The number a text holds when it is a JSON integer (an optional minus, then 0 or digits
// without a leading zero): as JSON reads it, so beyond 64 bits a double. "-0" is a double in
// JSON and so no integer.
std::optional<JsonValue> json_integer(const std::string& text) {
  std::string_view digits = text;
  const bool negative = !digits.empty() && digits.front() == '-';
  if (negative) digits.remove_prefix(1);
  if (digits.empty() || (digits.front() == '0' && digits.size() > 1)) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  if (negative && digits == "0") return std::nullopt;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (negative) {
    int64_t n = 0;
    if (std::from_chars(begin, end, n).ec == std::errc()) return JsonValue(n);
  } else {
    uint64_t n = 0;
    if (std::from_chars(begin, end, n).ec == std::errc()) return JsonValue(n);
  }
  return JsonValue(std::strtod(text.c_str(), nullptr));
}

// An integer within the signed 64-bit range.
bool is_integer(const JsonValue& value) {
  if (const auto* u = std::get_if<uint64_t>(&value.value)) {
    return *u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  }
  return std::holds_alternative<int64_t>(value.value);
}

}  // namespace

void read_http_status_leniently(JaegerTag& tag, Leniency* leniency,
                                std::optional<int16_t>& status) {
  if (is_integer(tag.value)) {
    status = tag.get_as_i16();
    return;
  }
  if (tag.value.is_string()) {
    std::optional<JsonValue> number = json_integer(tag.value.as_string());
    // (Beyond the signed 64-bit range a text is no integer, as the same JSON number is not.)
    if (number && is_integer(*number)) {
      leniency->count(LenientReading::HttpStatusText);
      tag.value = std::move(*number);
      status = tag.get_as_i16();
      return;
    }
  }
  leniency->count(LenientReading::HttpStatusNotInteger);
}

void text_or_compact_json(JsonValue& value, Leniency* leniency) {
  if (value.is_string() || !lenient(leniency)) return;
  leniency->count(LenientReading::KindOrLogFieldNotText);
  value = JsonValue(to_compact_json(value));
}

JaegerReference* parent_reference(std::vector<JaegerReference>& references,
                                  const std::string& span_id, Leniency* leniency) {
  if (references.empty()) return nullptr;
  if (references.size() == 1) return &references[0];
  if (!lenient(leniency)) {
    fatal(fmt::format("Span '{}' has {} parent-references.", span_id, references.size()));
  }
  leniency->count(LenientReading::SpanWithManyReferences);
  for (JaegerReference& reference : references) {
    if (reference.refType == "CHILD_OF") return &reference;
  }
  return &references[0];
}

}  // namespace vandrel
