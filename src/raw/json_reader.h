// Strict reader of Jaeger trace documents: fills the records of jaeger.h with every check
// of the document rules; errors describe what was wrong and end with "at line L column C".
#pragma once

#include <string>
#include <string_view>

#include "raw/jaeger.h"

namespace vandrel {

struct JsonReadError {
  std::string description;  // "... at line 3 column 17"
};

// Parses a UTF-8 JSON text held in memory. Returns false and sets `error` on failure.
bool parse_jaeger_trace(std::string_view json, JaegerTrace& out, JsonReadError& error);

}  // namespace vandrel
