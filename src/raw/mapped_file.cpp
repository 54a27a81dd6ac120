#include "raw/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "raw/padded_buffer.h"
#include "utils/process_settings.h"

namespace vandrel {
namespace {

size_t page_size() {
  return static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

MappedFile::~MappedFile() {
  unmap();
}

void MappedFile::unmap() {
  if (data_ == nullptr) return;
  // (Forgotten by the handler before the pages go.)
  mapped_input_regions().remove(region_);
  ::munmap(data_, mapped_);
  ::close(fd_);
  data_ = nullptr;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)),
      released_(std::exchange(other.released_, 0)),
      region_(std::exchange(other.region_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      status_(other.status_) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    unmap();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
    released_ = std::exchange(other.released_, 0);
    region_ = std::exchange(other.region_, -1);
    fd_ = std::exchange(other.fd_, -1);
    status_ = other.status_;
  }
  return *this;
}

std::optional<MappedFile> MappedFile::map(int fd, size_t size, IoError& error) {
  const size_t page = page_size();
  const size_t mapped = (size + kJsonPadding + page - 1) / page * page;
  MappedFile file;
  file.fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (file.fd_ < 0 || ::fstat(file.fd_, &file.status_) != 0) {
    error = IoError{errno};
    if (file.fd_ >= 0) ::close(file.fd_);
    return std::nullopt;
  }
  // Anonymous zero pages first, then the file over their start: the padding behind the
  // file's last page reads as zeros (a page of the file wholly past its end would fault).
  void* area = ::mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) {
    error = IoError{errno};
    ::close(file.fd_);
    return std::nullopt;
  }
  file.data_ = static_cast<char*>(area);
  file.size_ = size;
  file.mapped_ = mapped;
  file.region_ = mapped_input_regions().add(file.data_, mapped);
  if (file.region_ < 0) {
    error = IoError{EBUSY};
    return std::nullopt;  // (unmapped by `file`)
  }
  if (size > 0 && ::mmap(area, size, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0) == MAP_FAILED) {
    error = IoError{errno};
    return std::nullopt;
  }
  // The text is read from front to back, once.
  ::madvise(area, mapped, MADV_SEQUENTIAL);
  return file;
}

bool MappedFile::changed() const {
  if (data_ == nullptr) return false;
  if (mapped_input_regions().faulted(region_)) return true;
  struct stat now {};
  if (::fstat(fd_, &now) != 0) return true;
  return static_cast<size_t>(status_.st_size) != size_ || now.st_size != status_.st_size ||
         now.st_mtim.tv_sec != status_.st_mtim.tv_sec ||
         now.st_mtim.tv_nsec != status_.st_mtim.tv_nsec;
}

void MappedFile::release_before(const char* position) {
  if (data_ == nullptr || position < data_) return;
  const size_t page = page_size();
  const size_t offset = static_cast<size_t>(position - data_);
  const size_t end = std::min(offset, size_) / page * page;
  // A position before what was given back starts a new pass over the text (the reading after
  // a scan of the whole text): the pages that pass read again go back as it passes them.
  if (end < released_) released_ = 0;
  if (end <= released_) return;
  ::madvise(data_ + released_, end - released_, MADV_DONTNEED);
  released_ = end;
}

}  // namespace vandrel
