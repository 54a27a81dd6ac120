// The file tracker: a process-wide list of the trace files read so far; a trace's
// source-file number is the index of its file here.
#pragma once

#include <cstdint>
#include <string>

namespace vandrel {

void add_file(std::string name);
// Index of the last file added; fatal error "Add at least one filename before getting an
// index" when none was.
uint64_t get_last_idx();
std::string file_name(uint64_t idx);
void clear_file_tracker();  // tests

}  // namespace vandrel
