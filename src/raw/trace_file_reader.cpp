#include "raw/trace_file_reader.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "raw/document_kind.h"
#include "utils/fs.h"
#include "utils/quote.h"
#include "utils/utf8.h"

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

std::string short_read(size_t n) {
  return fmt::format("Did read only {} bytes. At least 3 needed", n);
}

// The first bytes of a file, sniffed with one read: what the mark names, and whether they
// start a compressed file.
struct Sniffed {
  std::optional<TextEncoding> encoding;
  std::string failure;  // why there is no encoding: "No BOM" or the I/O error
  bool compressed = false;
};

Sniffed sniff(const std::string& path, std::vector<std::string>& notices) {
  Sniffed sniffed;
  const Descriptor file(path);
  if (file.fd < 0) {
    sniffed.failure = file.error.description();
    return sniffed;
  }
  unsigned char mark[5] = {0, 0, 0, 0, 0};
  const ssize_t n = read_some(file.fd, mark, sizeof mark);
  if (n < 0) {
    notices.push_back(
        fmt::format("Failed reading BOM with error {}", IoError{errno}.description()));
  } else if (n <= 2) {
    notices.push_back(short_read(static_cast<size_t>(n)));
  }
  sniffed.encoding = encoding_of_mark(mark);
  if (!sniffed.encoding) sniffed.failure = "No BOM";
  const std::string_view first(reinterpret_cast<const char*>(mark), n > 0 ? size_t(n) : 0);
  sniffed.compressed = detect_compression(first) != Compression::None;
  return sniffed;
}

constexpr const char* kNoMarkNotice =
    "No byte-order mark found: the trace is now read directly by the JSON reader.";

std::string progress_line(DocumentKind kind, const std::string& shown) {
  return kind == DocumentKind::Jaeger ? fmt::format("Reading a Jaeger-trace from '{}'", shown)
                                      : fmt::format("Reading OTLP spans from '{}'", shown);
}

// Reads the whole file into `buffer`; `size_hint` is the expected size.
std::optional<IoError> read_all(int fd, size_t size_hint, PaddedBuffer& buffer) {
  size_t size = 0;
  // One byte more than expected, so that the end shows without growing the buffer.
  char* data = buffer.reserve(size_hint + 1);
  for (;;) {
    if (size == buffer.capacity() - kJsonPadding) {
      data = buffer.reserve(size + std::max<size_t>(size / 2, 65536), size);
    }
    const ssize_t n = read_some(fd, data + size, buffer.capacity() - kJsonPadding - size);
    if (n < 0) return IoError{errno};
    if (n == 0) break;
    size += static_cast<size_t>(n);
  }
  buffer.set_size(size);
  return std::nullopt;
}

// Reads the file at `path` whole into `buffer`.
std::optional<IoError> read_file(const std::string& path, PaddedBuffer& buffer) {
  const Descriptor file(path);
  if (file.fd < 0) return file.error;
  struct stat st {};
  const size_t size_hint = ::fstat(file.fd, &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
  return read_all(file.fd, size_hint, buffer);
}

}  // namespace

bool TraceFileReader::read(const std::string& path, uint64_t file_id,
                           const JaegerItemHandler& on_item, ReportSink& sink, std::string& error) {
  const std::string shown = lossy_utf8(path);
  std::vector<std::string> notices;
  std::string_view text;
  if (!load(path, text, sink, notices, error)) {
    sink.print(progress_line(DocumentKind::Jaeger, shown));
    for (const std::string& line : notices) sink.print(line);
    return false;
  }
  const bool read = read_text(text, shown, file_id, on_item, sink, notices, error);
  mapped_ = MappedFile();
  return read;
}

bool TraceFileReader::load(const std::string& path, std::string_view& text, ReportSink& sink,
                           std::vector<std::string>& notices, std::string& error) {
  const Sniffed sniffed = sniff(path, notices);
  if (sniffed.compressed) return load_decompressed(path, text, sink, notices, error);
  if (const std::optional<TextEncoding> encoding = sniffed.encoding) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      error = IoError{errno}.description();
      return false;
    }
    const auto size = static_cast<size_t>(st.st_size);
    sink.report(ReportSection::Details,
                fmt::format("File {}: Found encoding Encoding {{ {} }} for a file with size: {}",
                            quoted_path(path), encoding_name(*encoding), size));
    const Descriptor file(path);
    if (file.fd < 0) {
      error = file.error.description();
      return false;
    }
    std::string_view bytes;
    if (!read_plain(file.fd, size, bytes, error)) return false;
    text = decode(path, *encoding, bytes, sink);
    // A text decoded into a copy does not need the mapping any more.
    if (text.data() == decoded_text_.view().data()) mapped_ = MappedFile();
    return true;
  }
  sink.report(ReportSection::Details, fmt::format("File {}: Failed to find encoding: {}",
                                                  quoted_path(path), sniffed.failure));
  const Descriptor file(path);
  if (file.fd < 0) {
    error = file.error.description();
    return false;
  }
  notices.push_back(kNoMarkNotice);
  struct stat st {};
  const size_t size_hint = ::fstat(file.fd, &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
  return read_plain(file.fd, size_hint, text, error);
}

bool TraceFileReader::read_plain(int fd, size_t size, std::string_view& bytes, std::string& error) {
  struct stat st {};
  // (The mapping takes the size of the file as it is open, not as it was looked at before.)
  if (size >= map_from_bytes_ && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    IoError io_error;
    if (std::optional<MappedFile> mapped =
            MappedFile::map(fd, static_cast<size_t>(st.st_size), io_error)) {
      mapped_ = std::move(*mapped);
      bytes = mapped_.view();
      return true;
    }
    // (A file that cannot be mapped is read as any other.)
  }
  if (auto io_error = read_all(fd, size, file_bytes_)) {
    error = io_error->description();
    return false;
  }
  bytes = file_bytes_.view();
  return true;
}

bool TraceFileReader::load_decompressed(const std::string& path, std::string_view& text,
                                        ReportSink& sink, std::vector<std::string>& notices,
                                        std::string& error) {
  if (auto io_error = read_file(path, file_bytes_)) {
    error = io_error->description();
    return false;
  }
  std::string fault;
  if (!decompressor_.decompress(file_bytes_.view(), inflated_, fault, max_decompressed_bytes_)) {
    error = fmt::format("Failed to decompress '{}': {}", lossy_utf8(path), fault);
    return false;
  }
  const std::string_view content = inflated_.view();
  // The decompressed bytes go through the rules of a file's bytes: the short read, the mark.
  if (content.size() <= 2) notices.push_back(short_read(content.size()));
  unsigned char first[5] = {0, 0, 0, 0, 0};
  if (!content.empty()) std::memcpy(first, content.data(), std::min(content.size(), sizeof first));
  if (const std::optional<TextEncoding> encoding = encoding_of_mark(first)) {
    sink.report(ReportSection::Details,
                fmt::format("File {}: Found encoding Encoding {{ {} }} for a file with size: {}",
                            quoted_path(path), encoding_name(*encoding), content.size()));
    text = decode(path, *encoding, content, sink);
    return true;
  }
  sink.report(ReportSection::Details,
              fmt::format("File {}: Failed to find encoding: No BOM", quoted_path(path)));
  notices.push_back(kNoMarkNotice);
  text = content;
  return true;
}

std::string_view TraceFileReader::decode(const std::string& path, TextEncoding encoding,
                                         std::string_view content, ReportSink& sink) {
  content.remove_prefix(byte_order_mark_length(encoding, content));
  bool in_place = false;
  if (decode_text(encoding, content, decoded_text_, in_place)) {
    sink.report(ReportSection::Issues,
                fmt::format("File {} returned a signal Malformed", quoted_path(path)));
  }
  // Text read in place is followed by the padding of the buffer it stands in.
  return in_place ? content : decoded_text_.view();
}

bool TraceFileReader::read_text(std::string_view text, const std::string& shown, uint64_t file_id,
                                const JaegerItemHandler& on_item, ReportSink& sink,
                                std::vector<std::string>& notices, std::string& error) {
  // (Only an OTLP text is looked at for JSON Lines: a Jaeger text is not searched for lines.)
  // The pages of a mapped text go back as the reading passes them.
  StructuralIndexer::WindowStart on_next_window;
  if (mapped_.is_mapped()) on_next_window = [this](const char* at) { mapped_.release_before(at); };
  DocumentKind kind =
      opens_with_otlp_member(text) ? DocumentKind::Otlp : jaeger_.prepare(text, on_next_window);
  if (kind == DocumentKind::Otlp && otlp_.detect_lines(text) == DocumentKind::OtlpLines) {
    kind = DocumentKind::OtlpLines;
  }
  sink.print(progress_line(kind, shown));
  for (const std::string& line : notices) sink.print(line);
  if (kind != DocumentKind::Jaeger) return read_otlp(text, kind, shown, file_id, error);

  JaegerTrace document;  // (its fields other than the items are not used)
  JsonReadError json_error;
  switch (jaeger_.read_prepared(on_item, document, json_error)) {
    case JaegerDocumentReader::Outcome::Read:
      return true;
    case JaegerDocumentReader::Outcome::Mixed:
      error = fmt::format(
          "Failed to read '{}': Jaeger traces in \"data\" and OTLP spans in \"{}\" in one document",
          shown, jaeger_.mixed_member());
      return false;
    case JaegerDocumentReader::Outcome::Failed:
      // Members behind a large "data" were not seen before reading: a document that the
      // Jaeger reading refuses before it handed anything over may be an OTLP document.
      if (jaeger_.items_handed_over() > 0 || jaeger_.kind_certain() ||
          otlp_.detect(text) != DocumentKind::Otlp) {
        error = std::move(json_error.description);
        return false;
      }
      break;
    case JaegerDocumentReader::Outcome::Otlp:
      break;
  }
  sink.print(progress_line(DocumentKind::Otlp, shown));
  return read_otlp(text, DocumentKind::Otlp, shown, file_id, error);
}

bool TraceFileReader::read_otlp(std::string_view text, DocumentKind kind, const std::string& shown,
                                uint64_t file_id, std::string& error) {
  return otlp_.read(text, kind, shown, file_id, error);
}

size_t TraceFileReader::hand_over_otlp_traces(const OtlpReader::TraceHandler& on_trace,
                                              ReportSink& sink) {
  size_t handed_over = 0;
  if (otlp_.num_traces() > 0) {
    // The buffers of the largest file are not needed any more while the traces are built.
    file_bytes_ = PaddedBuffer();
    inflated_ = PaddedBuffer();
    decoded_text_ = PaddedBuffer();
    jaeger_.release_buffers();
  }
  otlp_.hand_over(
      [&](JaegerItem& item, uint64_t source_file) {
        ++handed_over;
        on_trace(item, source_file);
      },
      span_tags_);
  if (const size_t dropped = otlp_.repeated_spans_dropped(); dropped > 0) {
    sink.report(ReportSection::Issues, fmt::format("Dropped {} repeated OTLP spans", dropped));
  }
  return handed_over;
}

}  // namespace vandrel
