// The throwing forms of `new` over mimalloc, replacing those of the mimalloc library: built
// as C, it ends the process with abort() when `new` finds no memory (it cannot see the C++
// new-handler). These throw std::bad_alloc instead, which main and the readers turn into a
// fatal error. The forms that do not throw, and every `delete`, stay the library's.
#include <mimalloc.h>

#include <cstddef>
#include <new>

namespace {

void* allocated_or_throw(void* p) {
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t size) {
  return allocated_or_throw(mi_malloc(size));
}

void* operator new[](std::size_t size) {
  return allocated_or_throw(mi_malloc(size));
}

void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocated_or_throw(mi_malloc_aligned(size, static_cast<std::size_t>(alignment)));
}

void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocated_or_throw(mi_malloc_aligned(size, static_cast<std::size_t>(alignment)));
}
