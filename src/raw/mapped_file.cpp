#include "raw/mapped_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "raw/padded_buffer.h"

namespace vandrel {
namespace {

size_t page_size() {
  return static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(data_, mapped_);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)),
      released_(std::exchange(other.released_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) ::munmap(data_, mapped_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
    released_ = std::exchange(other.released_, 0);
  }
  return *this;
}

std::optional<MappedFile> MappedFile::map(int fd, size_t size, IoError& error) {
  const size_t page = page_size();
  const size_t mapped = (size + kJsonPadding + page - 1) / page * page;
  // Anonymous zero pages first, then the file over their start: the padding behind the
  // file's last page reads as zeros (a page of the file wholly past its end would fault).
  void* area = ::mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) {
    error = IoError{errno};
    return std::nullopt;
  }
  if (size > 0 && ::mmap(area, size, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0) == MAP_FAILED) {
    error = IoError{errno};
    ::munmap(area, mapped);
    return std::nullopt;
  }
  // The text is read from front to back, once.
  ::madvise(area, mapped, MADV_SEQUENTIAL);
  MappedFile file;
  file.data_ = static_cast<char*>(area);
  file.size_ = size;
  file.mapped_ = mapped;
  return file;
}

void MappedFile::release_before(const char* position) {
  if (data_ == nullptr || position < data_) return;
  const size_t page = page_size();
  const size_t offset = static_cast<size_t>(position - data_);
  const size_t end = std::min(offset, size_) / page * page;
  if (end <= released_) return;
  ::madvise(data_ + released_, end - released_, MADV_DONTNEED);
  released_ = end;
}

}  // namespace vandrel
