// The allocator set-up of the executable (and of benchmarks measured with its allocator):
// mimalloc is asked for transparent huge pages on its memory. The first touch of every 4 KiB
// page is costly on virtual machines, and a large run touches hundreds of MB of fresh memory
// (measured on 1 GB of traces: page faults 163 k -> 4 k, CPU time about 25% lower). Set from
// .preinit_array, before any initialisation of the program or its libraries allocates, so that
// the allocator's first segments get them too.
#include <mimalloc.h>

namespace {

void use_large_pages() {
  mi_option_set_enabled(mi_option_large_os_pages, true);
}
[[gnu::section(".preinit_array"), gnu::used]] void (*const preinit_large_pages)() = use_large_pages;

}  // namespace
