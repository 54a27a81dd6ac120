// Recovery for texts that simdjson's first stage refuses as a whole (invalid UTF-8, control
// characters inside strings, a string left open): a copy with those faults neutralised is
// read instead, and the first fault inside a string is handed to the reader as "poison", so
// the error reported is the one a front-to-back reading meets first, at its own position.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "raw/json_tokens.h"

namespace vandrel {

struct RepairedText {
  size_t size = 0;  // of the repaired text (an open string gets closed at the end)
  size_t poison_offset = JsonTokens::kNoOffset;
  size_t poison_index = 0;
  const char* poison_message = nullptr;
  JsonFailure first_fault;  // the earliest fault, in case the reading does not meet it
};

// Writes the repaired copy of `text` into `out`, followed by `padding` zero bytes.
RepairedText repair_for_first_stage(std::string_view text, std::string& out, size_t padding);

}  // namespace vandrel
