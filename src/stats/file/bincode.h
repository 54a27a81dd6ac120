// The compact binary form of a statistics dump: fields in order, little-endian integers,
// u64 lengths before texts, lists and maps, one byte per bool, directions as u32 ordinals;
// no header, padding or field names.
#pragma once

#include <string>

#include "stats/file/operation_stats_json.h"
#include "stats/file/out_buffer.h"

namespace vandrel {

void write_bincode(OutBuffer& out, const StatsRecJson& rec);
// The same bytes, written straight from the record.
void write_bincode(OutBuffer& out, const StatsRec& rec);

// The whole encoding as one byte string.
std::string to_bincode(const StatsRecJson& rec);

}  // namespace vandrel
