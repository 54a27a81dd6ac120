// Numbers that simdjson's DOM reads otherwise than this system's JSON rules: an integer beyond
// the 64-bit ranges, which the DOM refuses but which is a double here, and `-0`, which the
// DOM reads as the integer 0 but which is a double (negative zero) here. A text holding such
// numbers is parsed again from a copy in which each of them is written as a double (".0"
// appended); member and element numbers stay the same, so faults are still located on the
// text itself. Nothing is copied for a text without such numbers.
#pragma once

#include <simdjson.h>

#include <string_view>

#include "raw/padded_buffer.h"

namespace vandrel {

// Thrown by a reader of a parsed text that met a JSON 0 where the sign matters, in a text that
// holds a `-0`: the text is parsed again with its numbers widened, and read again.
struct NegativeZeroMet {};

// Whether `text` (JSON, or a piece of it outside strings at its start) holds the number `-0`
// outside strings.
bool holds_negative_zero(std::string_view text);

// Parses `text` (followed by kJsonPadding readable bytes) into `root`. A parse refused for its
// numbers, or one asked for with `widen` set, is made from a copy in `copy` with the numbers
// above widened; `widened` tells whether it was.
simdjson::error_code parse_json_numbers(simdjson::dom::parser& parser, std::string_view text,
                                        PaddedBuffer& copy, simdjson::dom::element& root,
                                        bool widen, bool& widened);

}  // namespace vandrel
