// Which reader a decoded trace file goes to, by its top-level value: an object with
// "resourceSpans", with "batches" holding an array, or with "result" / "trace" holding an
// object with "resourceSpans" is an OTLP document; several objects, one per line, are JSON
// Lines of OTLP documents; anything else is a Jaeger document. The run tells JSON Lines here
// and the rest by the members the Jaeger reader's index shows (top_level_members.h); the
// whole parse below is for texts whose members that index did not show.
#pragma once

#include <simdjson.h>

#include <string_view>

#include "raw/document_reading.h"
#include "raw/padded_buffer.h"

namespace vandrel {

// The one rule of what makes a document OTLP, for every reading that tells it: whether member
// `key` of the top-level object, whose value starts with `first`, does. "resourceSpans" does;
// "batches" does when its value is an array; "result" or "trace" does when its value is an
// object with a member "resourceSpans" (asked of `wraps_resource_spans` only then).
template <class Wraps>
bool makes_otlp_document(std::string_view key, char first, Wraps&& wraps_resource_spans) {
  if (key == "resourceSpans") return true;
  if (key == "batches") return first == '[';
  return (key == "result" || key == "trace") && first == '{' && wraps_resource_spans();
}

// `text` is followed in memory by at least kJsonPadding readable bytes. A file is JSON Lines
// when its first line holds one whole JSON object and a later line starts another object; only
// then is the first line parsed. `parsed` is set to the piece of the text that `parser` holds
// parsed afterwards (empty for none). `wide` holds a copy of a line whose numbers the parser
// reads only widened (json_numbers.h).
bool is_json_lines(std::string_view text, simdjson::dom::parser& parser, PaddedBuffer& wide,
                   std::string_view& parsed);

// Whether the first member of the top-level object makes an OTLP document at a glance:
// "resourceSpans", "batches" with an array, or "result" / "trace" whose object begins with
// "resourceSpans" (written without escapes). Tells most OTLP documents without indexing them.
bool opens_with_otlp_member(std::string_view text);

// The kind of `text`, parsing it whole when it is not JSON Lines (a text that is not JSON is a
// Jaeger document, whose reader then names the fault). `parsed` as above.
DocumentKind detect_document_kind(std::string_view text, simdjson::dom::parser& parser,
                                  PaddedBuffer& wide, std::string_view& parsed);

}  // namespace vandrel
