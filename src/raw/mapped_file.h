// A large file read through a read-only memory mapping instead of a copy: its pages come from
// the page cache as they are first read, so the text of a file of hundreds of MB is never
// copied into fresh memory, and the pages the reading has passed can be given back. Followed
// in memory by kJsonPadding zero bytes, as the JSON reader needs. The mapping registers
// itself with the handler of SIGBUS (utils/mapped_regions.h) while it lives: a file truncated
// while it is read then reads as zeros past its new end, and `changed` says so.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string_view>

#include "utils/fs.h"

namespace vandrel {

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps the first `size` bytes of the open file `fd`; an error when the system refuses (or
  // the mapping cannot be registered).
  static std::optional<MappedFile> map(int fd, size_t size, IoError& error);

  bool is_mapped() const { return data_ != nullptr; }
  std::string_view view() const { return {data_, size_}; }

  // Gives back the pages that lie wholly before `position` (a pointer into the view). The
  // content stays readable: a page read again comes back from the file. A position before
  // the last one starts a new pass over the text, whose pages then go back behind it alike.
  void release_before(const char* position);

  // Whether the file changed since it was mapped: pages past its end were read (and read as
  // zeros), or its size or modification time is not what it was. Asked after the reading.
  bool changed() const;

 private:
  void unmap();

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t mapped_ = 0;      // bytes mapped, padding included
  size_t released_ = 0;    // bytes from the start already given back
  int region_ = -1;        // the slot of the mapping in mapped_input_regions()
  int fd_ = -1;            // a descriptor of the file, for its status
  struct stat status_ {};  // as it was mapped
};

}  // namespace vandrel
