// Reading one trace file: byte-order-mark sniffing, UTF-8 / UTF-16LE / UTF-16BE decoding
// with replacement of malformed input, and parsing into a JaegerTrace.
#pragma once

#include <string>

#include "raw/jaeger.h"

namespace vandrel {

// Reads and parses one file. Returns false with `error` set to the description of the I/O
// or JSON error; never ends the run itself.
bool read_jaeger_trace_file(const std::string& path, JaegerTrace& out, std::string& error);

}  // namespace vandrel
