// Reading one trace file: byte-order-mark sniffing, UTF-8 / UTF-16LE / UTF-16BE decoding
// with replacement of malformed input, and parsing, each item handed over as it is read.
#pragma once

#include <string>

#include "raw/json_reader.h"
#include "utils/report.h"

namespace vandrel {

// Reads and parses one file, handing each item of its document to `on_item`; notices and
// report lines go to `sink`. Returns false with `error` set to the description of the I/O or
// JSON error; never ends the run itself.
bool read_jaeger_trace_file(const std::string& path, const JaegerItemHandler& on_item,
                            std::string& error, ReportSink& sink);

}  // namespace vandrel
