// What a reader of a trace document gives its caller: each item as soon as it is read, and on
// failure the description of the first fault. Each document format has its reader; all of
// them fill the same Jaeger records.
#pragma once

#include <functional>
#include <string>

#include "raw/jaeger.h"

namespace vandrel {

// What a decoded trace file holds, by its top-level value (document_kind.h): a Jaeger
// document, an OTLP document, or JSON Lines of OTLP documents.
enum class DocumentKind { Jaeger, Otlp, OtlpLines };

// Takes one item of a document; it may take the item apart. An item handed over is not taken
// back when a fault later in the document fails the reading.
using JaegerItemHandler = std::function<void(JaegerItem&)>;

struct JsonReadError {
  std::string description;  // "... at line 3 column 17"
};

}  // namespace vandrel
