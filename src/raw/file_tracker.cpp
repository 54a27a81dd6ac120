/*
 * One mutex guards the list for each call by itself, so get_last_idx after add_file gives the
 * caller's own file only if no other thread adds one in between.
 */
#include "raw/file_tracker.h"

#include <mutex>
#include <vector>

#include "utils/fatal.h"

namespace vandrel {
namespace {
std::mutex g_tracker_mutex;
std::vector<std::string> g_files;
}  // namespace

void add_file(std::string name) {
  std::lock_guard<std::mutex> lock(g_tracker_mutex);
  g_files.push_back(std::move(name));
}

uint64_t get_last_idx() {
  std::lock_guard<std::mutex> lock(g_tracker_mutex);
  if (g_files.empty()) fatal("Add at least one filename before getting an index");
  return g_files.size() - 1;
}

std::string file_name(uint64_t idx) {
  std::lock_guard<std::mutex> lock(g_tracker_mutex);
  // An index past the end gives an empty name, not a fatal error.
  return idx < g_files.size() ? g_files[idx] : std::string();
}

void clear_file_tracker() {
  std::lock_guard<std::mutex> lock(g_tracker_mutex);
  g_files.clear();
}

}  // namespace vandrel
