// The JSON form of a statistics dump: the dump form written by a pretty printer with an
// indentation of two blanks, no line end after the closing brace.
#pragma once

#include <string>

#include "stats/file/operation_stats_json.h"
#include "stats/file/out_buffer.h"

namespace vandrel {

void write_json(OutBuffer& out, const StatsRecJson& rec);
// The same bytes, written straight from the record.
void write_json(OutBuffer& out, const StatsRec& rec);

// The whole document as one text.
std::string to_pretty_json(const StatsRecJson& rec);

}  // namespace vandrel
