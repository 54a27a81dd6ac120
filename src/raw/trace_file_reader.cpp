#include "raw/trace_file_reader.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "utils/fs.h"
#include "utils/quote.h"

namespace vandrel {
namespace {

// Closes the descriptor when leaving scope.
struct Descriptor {
  IoError error;  // (set by the opening of `fd`, so declared before it)
  int fd = -1;
  explicit Descriptor(const std::string& path) : fd(open_descriptor(path, O_RDONLY, error)) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
};

ssize_t read_some(int fd, void* buffer, size_t size) {
  ssize_t n;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

// The encoding that the byte-order mark at the start of `first` names (its missing bytes zero).
std::optional<TextEncoding> encoding_of_mark(const unsigned char (&first)[5]) {
  if (first[0] == 0xEF && first[1] == 0xBB && first[2] == 0xBF) return TextEncoding::Utf8;
  if (first[0] == 0xFF && first[1] == 0xFE) return TextEncoding::Utf16Le;
  if (first[0] == 0xFE && first[1] == 0xFF) return TextEncoding::Utf16Be;
  return std::nullopt;
}

// The encoding named by the file's byte-order mark, or the reason why there is none. The
// mark is sniffed with one read of the file's first bytes.
std::optional<TextEncoding> detect_encoding(const std::string& path, std::string& failure,
                                            ReportSink& sink) {
  const Descriptor file(path);
  if (file.fd < 0) {
    failure = file.error.description();
    return std::nullopt;
  }
  unsigned char mark[5] = {0, 0, 0, 0, 0};
  const ssize_t n = read_some(file.fd, mark, sizeof mark);
  if (n < 0) {
    sink.print(fmt::format("Failed reading BOM with error {}", IoError{errno}.description()));
  } else if (n <= 2) {
    sink.print(fmt::format("Did read only {} bytes. At least 3 needed", n));
  }
  const std::optional<TextEncoding> encoding = encoding_of_mark(mark);
  if (!encoding) failure = "No BOM";
  return encoding;
}

// Reads the whole file into `buffer`; `size_hint` is the expected size.
std::optional<IoError> read_all(const Descriptor& file, size_t size_hint, PaddedBuffer& buffer) {
  size_t size = 0;
  // One byte more than expected, so that the end shows without growing the buffer.
  char* data = buffer.reserve(size_hint + 1);
  for (;;) {
    if (size == buffer.capacity() - kJsonPadding) {
      data = buffer.reserve(size + std::max<size_t>(size / 2, 65536), size);
    }
    const ssize_t n = read_some(file.fd, data + size, buffer.capacity() - kJsonPadding - size);
    if (n < 0) return IoError{errno};
    if (n == 0) break;
    size += static_cast<size_t>(n);
  }
  buffer.set_size(size);
  return std::nullopt;
}

}  // namespace

bool TraceFileReader::read(const std::string& path, const JaegerItemHandler& on_item,
                           ReportSink& sink, std::string& error) {
  std::string failure;
  if (const auto encoding = detect_encoding(path, failure, sink)) {
    return read_with_encoding(path, *encoding, on_item, sink, error);
  }
  sink.report(ReportSection::Details,
              fmt::format("File {}: Failed to find encoding: {}", quoted_path(path), failure));
  return read_without_mark(path, on_item, sink, error);
}

bool TraceFileReader::read_with_encoding(const std::string& path, TextEncoding encoding,
                                         const JaegerItemHandler& on_item, ReportSink& sink,
                                         std::string& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = IoError{errno}.description();
    return false;
  }
  const auto size = static_cast<size_t>(st.st_size);
  sink.report(ReportSection::Details,
              fmt::format("File {}: Found encoding Encoding {{ {} }} for a file with size: {}",
                          quoted_path(path), encoding_name(encoding), size));
  const Descriptor file(path);
  if (file.fd < 0) {
    error = file.error.description();
    return false;
  }
  if (auto io_error = read_all(file, size, file_bytes_)) {
    error = io_error->description();
    return false;
  }
  return read_decoded(path, encoding, file_bytes_.view(), on_item, sink, error);
}

bool TraceFileReader::read_without_mark(const std::string& path, const JaegerItemHandler& on_item,
                                        ReportSink& sink, std::string& error) {
  const Descriptor file(path);
  if (file.fd < 0) {
    error = file.error.description();
    return false;
  }
  sink.print("No byte-order mark found: the trace is now read directly by the JSON reader.");
  struct stat st {};
  const size_t size_hint = ::fstat(file.fd, &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
  if (auto io_error = read_all(file, size_hint, file_bytes_)) {
    error = io_error->description();
    return false;
  }
  return read_document(file_bytes_.view(), on_item, error);
}

bool TraceFileReader::read_decoded(const std::string& path, TextEncoding encoding,
                                   std::string_view content, const JaegerItemHandler& on_item,
                                   ReportSink& sink, std::string& error) {
  content.remove_prefix(byte_order_mark_length(encoding, content));
  bool in_place = false;
  if (decode_text(encoding, content, decoded_text_, in_place)) {
    sink.report(ReportSection::Issues,
                fmt::format("File {} returned a signal Malformed", quoted_path(path)));
  }
  // Text read in place is followed by the padding of the buffer it stands in.
  return read_document(in_place ? content : decoded_text_.view(), on_item, error);
}

bool TraceFileReader::read_document(std::string_view text, const JaegerItemHandler& on_item,
                                    std::string& error) {
  JaegerTrace document;  // (its fields other than the items are not used)
  JsonReadError json_error;
  if (jaeger_.read(text, on_item, document, json_error)) return true;
  error = std::move(json_error.description);
  return false;
}

}  // namespace vandrel
