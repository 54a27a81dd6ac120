// The two forms of a statistics dump, each written from the record into a buffer in one pass
// over the walk of dump_tree.h: pretty JSON and the compact binary encoding.
#pragma once

#include "stats/stats_rec.h"
#include "utils/out_buffer.h"

namespace vandrel {

// Pretty JSON with an indentation of two blanks; no line end after the closing brace.
void write_json(OutBuffer& out, const StatsRec& rec);

// Fields in order, little-endian integers, u64 lengths before texts, lists and maps, one byte
// per bool, directions as u32 ordinals; no header, padding or field names.
void write_bincode(OutBuffer& out, const StatsRec& rec);

}  // namespace vandrel
