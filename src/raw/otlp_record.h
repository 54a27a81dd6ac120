// The compact byte form in which OTLP spans wait, between reading and the hand-over of their
// traces, for the Jaeger records they become: only what the mapping needs, as varints and
// length-prefixed texts, with attribute keys as numbers into a table.
//
// A span body:
//   text span id, text parent span id (empty: none), text name,
//   varint start time (ns), varint end time (ns), byte kind (0..5), byte status code (0..2),
//   text status message, attributes, varint number of events, then per event:
//   varint time (ns), text name, attributes.
// Attributes: varint count, then per attribute: key, byte ValueKind, value:
//   String, Bytes, DoubleText, Composite: text; Bool: byte; Int: zigzag varint;
//   Double: 8 bytes; Empty: nothing.
// A key is a varint: the key's number in the key table plus 1, or 0 followed by the text.
// A resource is its attributes; a scope is text name, text version.
// A text is a varint length and the bytes (utils/byte_record.h writes and reads them all).
#pragma once

#include <cstdint>

#include "utils/byte_record.h"

namespace vandrel::otlp {

// How a value is typed and kept: the tag type and JSON kind it becomes.
enum class ValueKind : uint8_t {
  String,      // "string", a JSON text
  Bool,        // "bool", true / false
  Int,         // "int64", a JSON integer
  Double,      // "float64", a JSON number
  DoubleText,  // "float64", a JSON text (NaN, Infinity, -Infinity)
  Bytes,       // "binary", the base64 text
  Composite,   // "string", an array or key/value list as its compact JSON text
  Empty,       // "string", the empty text (no value given)
};

}  // namespace vandrel::otlp
