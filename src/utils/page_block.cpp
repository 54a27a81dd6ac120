/*
 * Maps private anonymous memory and unmaps it with the same rounded size.
 */
#include "utils/page_block.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace vandrel {

PageBlock::PageBlock(size_t bytes) {
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // With 4096-byte pages, 5000 bytes become 9095 / 4096 * 4096 = 8192.
  const size_t size = (bytes + page - 1) / page * page;
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(p);
  size_ = size;
}

void PageBlock::release() {
  if (data_ != nullptr) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace vandrel
