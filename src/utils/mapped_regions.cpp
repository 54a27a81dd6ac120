#include "utils/mapped_regions.h"

#include <sys/mman.h>

namespace vandrel {

int MappedRegions::add(const char* begin, size_t size) {
  for (size_t i = 0; i < kSlots; ++i) {
    Slot& slot = slots_[i];
    bool expected = false;
    if (!slot.taken.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) continue;
    slot.faulted.store(false, std::memory_order_relaxed);
    slot.begin.store(reinterpret_cast<uintptr_t>(begin), std::memory_order_relaxed);
    // (The end last: a handler that sees it sees the start too.)
    slot.end.store(reinterpret_cast<uintptr_t>(begin) + size, std::memory_order_release);
    return static_cast<int>(i);
  }
  return -1;
}

void MappedRegions::remove(int slot) {
  if (slot < 0) return;
  Slot& s = slots_[static_cast<size_t>(slot)];
  s.end.store(0, std::memory_order_release);
  s.begin.store(0, std::memory_order_relaxed);
  s.taken.store(false, std::memory_order_release);
}

bool MappedRegions::faulted(int slot) const {
  return slot >= 0 && slots_[static_cast<size_t>(slot)].faulted.load(std::memory_order_acquire);
}

bool MappedRegions::replace_pages_after_fault(uintptr_t address, size_t page_size) {
  for (Slot& slot : slots_) {
    const uintptr_t end = slot.end.load(std::memory_order_acquire);
    const uintptr_t begin = slot.begin.load(std::memory_order_relaxed);
    if (end == 0 || address < begin || address >= end) continue;
    const uintptr_t from = address / page_size * page_size;
    // One replacement for the rest of the region: a file truncated far before its end would
    // otherwise fault once for each page after it.
    void* const at = reinterpret_cast<void*>(from);
    if (::mmap(at, end - from, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != at) {
      return false;
    }
    slot.faulted.store(true, std::memory_order_release);
    return true;
  }
  return false;
}

}  // namespace vandrel
