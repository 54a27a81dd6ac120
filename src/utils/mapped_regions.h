// The memory mappings of input files being read, kept for the handler of SIGBUS: a read of a
// mapped page that lies past the end of its file (the file was truncated while mapped) faults
// with SIGBUS. For a fault inside a registered region, the handler replaces the region's pages
// from the faulting one on with anonymous zero pages and marks the region, so that the reading
// goes on over zeros; the owner of the mapping asks for the mark (and looks at the file's
// status) once it has read the file, and ends the run with a fatal error naming the file. A
// fault outside every region gets the default action.
//
// The handler may run on any thread at any moment, so the regions are a fixed array of slots of
// atomics, lock-free, and the handler calls only mmap, sigaction and raise (async-signal-safe).
// The one instance is process-wide state, declared in process_settings.h.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vandrel {

class MappedRegions {
 public:
  // As many mappings as may be read at once: each reader maps at most its two files.
  static constexpr size_t kSlots = 64;

  // Registers the mapping [begin, begin + size), whole pages; returns its slot, or -1 when
  // every slot is taken (the file is then better read into memory).
  int add(const char* begin, size_t size);
  // Forgets the region of `slot` (before it is unmapped).
  void remove(int slot);
  // Whether a fault inside the region of `slot` replaced pages of it.
  bool faulted(int slot) const;

  // In the handler of SIGBUS: replaces the pages of the region holding `address`, from the
  // page of `address` (pages of `page_size` bytes) to the region's end, by zero pages and
  // marks the region. False when `address` lies in no region or the pages cannot be replaced.
  bool replace_pages_after_fault(uintptr_t address, size_t page_size);

 private:
  struct Slot {
    std::atomic<bool> taken{false};
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};  // 0 while the slot holds no region
    std::atomic<bool> faulted{false};
  };
  static_assert(std::atomic<uintptr_t>::is_always_lock_free &&
                std::atomic<bool>::is_always_lock_free);
  std::array<Slot, kSlots> slots_;
};

}  // namespace vandrel
