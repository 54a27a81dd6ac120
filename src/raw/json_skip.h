// Passing over the values of a raw JSON text without reading them: white space, a string, a
// whole value (a bracketed one by its brackets, bracket_scanner.h). Nothing is checked but
// where each ends; the readers that use them check the values themselves.
#pragma once

#include <cstdint>

#include "raw/bracket_scanner.h"

namespace vandrel {

inline bool is_json_space(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// The first place at or after `p` that is not white space (`end` at the most).
inline const char* skip_json_space(const char* p, const char* end) {
  while (p < end && is_json_space(*p)) ++p;
  return p;
}

// The place after the string whose opening quote is at `p`; nullptr when it does not end.
inline const char* json_string_end(const char* p, const char* end) {
  for (const char* q = p + 1; q < end; ++q) {
    if (*q == '\\') {
      ++q;
    } else if (*q == '"') {
      return q + 1;
    }
  }
  return nullptr;
}

// The place after the value starting at `p` (not white space); nullptr when a string or a
// bracket of it does not end. A bracketed value needs 64 readable bytes after `end`.
inline const char* json_value_end(const char* p, const char* end) {
  if (*p == '{' || *p == '[') {
    BracketScanner scanner(p, end);
    int64_t depth = 0;
    return scanner.next_close(0, p, depth);
  }
  if (*p == '"') return json_string_end(p, end);
  while (p < end && !is_json_space(*p) && *p != ',' && *p != '}' && *p != ']') ++p;
  return p;
}

}  // namespace vandrel
