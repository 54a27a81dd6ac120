// Which reader a decoded trace file goes to, by its top-level value: an object with
// "resourceSpans", with "batches" holding an array, or with "result" / "trace" holding an
// object with "resourceSpans" is an OTLP document; several objects, one per line, are JSON
// Lines of OTLP documents; anything else is a Jaeger document.
#pragma once

#include <simdjson.h>

#include <string_view>

namespace vandrel {

enum class DocumentKind { Jaeger, Otlp, OtlpLines };

// `text` is followed in memory by at least kJsonPadding readable bytes. A file is JSON Lines
// when its first line holds one whole JSON object and a later line starts another object.
// A text without "resourceSpans" or "batches" in it is told without parsing; one that is not
// JSON is a Jaeger document (whose reader then names the fault). `parsed` is set to the piece
// of the text that `parser` holds parsed afterwards (empty for none).
DocumentKind detect_document_kind(std::string_view text, simdjson::dom::parser& parser,
                                  std::string_view& parsed);

}  // namespace vandrel
