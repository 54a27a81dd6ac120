// Reading one trace file: byte-order-mark sniffing, UTF-8 / UTF-16LE / UTF-16BE decoding
// with replacement of malformed input, and parsing into a JaegerTrace.
#pragma once

#include <string>

#include "raw/jaeger.h"
#include "raw/json_reader.h"

namespace vandrel {

// Reads and parses one file. Returns false with `error` set to the description of the I/O
// or JSON error; never ends the run itself.
// With `on_item`, each item goes to it as soon as it is read (see parse_jaeger_trace_padded).
bool read_jaeger_trace_file(const std::string& path, JaegerTrace& out, std::string& error,
                            const JaegerItemHandler* on_item = nullptr);

}  // namespace vandrel
