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
#include "raw/json_locate.h"
#include "raw/structural_index.h"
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

// The error of a file that could not be read: the file named, then what went wrong.
std::string read_failure(const std::string& path, std::string_view what) {
  return fmt::format("Failed to read '{}': {}", lossy_utf8(path), what);
}

std::string changed_while_read(const std::string& path) {
  return read_failure(path, "the file changed while it was read");
}

// How much of a compressed file's content the peek at its start looks at.
constexpr size_t kPeekBytes = 4096;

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

// Whether a text that failed to read was cut short: it ends inside a value (for JSON Lines, its
// last line does, a line being a value of its own).
bool cut_short(std::string_view text, DocumentKind kind) {
  if (kind == DocumentKind::OtlpLines) {
    const size_t last_newline = text.rfind('\n');
    if (last_newline != std::string_view::npos) text.remove_prefix(last_newline + 1);
  }
  return ends_inside_value(text);
}

}  // namespace

TraceFileReader::~TraceFileReader() {
  drop_ahead();
}

void TraceFileReader::drop_ahead() {
  // (A file loaded for nothing: its error goes with it.)
  if (!loading_ahead_) return;
  loading_ahead_ = false;
  ahead_->drop();
}

void TraceFileReader::wait_for_ahead() {
  loading_ahead_ = false;
  ahead_->wait();
}

bool TraceFileReader::read(const std::string& path, uint64_t file_id,
                           const JaegerItemHandler& on_item, ReportSink& sink, std::string& error,
                           const std::string* next_path) {
  if (loading_ahead_) {
    wait_for_ahead();
    current_ = 1 - current_;
  }
  passed_over_otlp_ = false;
  LoadedFile& file = files_[current_];
  if (!file.ready || file.path != path) load_file(path, file);
  // The next file may load while this one is read.
  if (next_path != nullptr && ahead_ != nullptr) {
    LoadedFile& next = files_[1 - current_];
    ahead_->start([this, &next, next_name = *next_path] { load_file(next_name, next); });
    loading_ahead_ = true;
  }
  const std::string shown = lossy_utf8(path);
  file.lines.add_to(sink);
  bool read = false;
  if (!file.loaded) {
    sink.print(progress_line(DocumentKind::Jaeger, shown));
    for (std::string& line : file.notices) sink.print(std::move(line));
    error = std::move(file.error);
  } else {
    DocumentKind kind = DocumentKind::Jaeger;
    read = read_text(file, shown, file_id, on_item, sink, error, kind);
    if (file.mapped.changed()) {
      // (What was read past the file's new end were zeros: nothing of it counts.)
      read = false;
      passed_over_otlp_ = false;
      error = changed_while_read(path);
    } else if (!read && !passed_over_otlp_ && file.compressed && cut_short(file.text, kind)) {
      error = fmt::format("Failed to decompress '{}': the compressed data ends early", shown);
    }
  }
  // (The file is read once: it is loaded again when asked for again.)
  file.ready = false;
  file.mapped = MappedFile();
  return read;
}

void TraceFileReader::load_file(const std::string& path, LoadedFile& file) {
  file.path = path;
  file.ready = true;
  file.error.clear();
  file.notices.clear();
  file.lines = HeldLines();
  file.prepared = false;
  file.compressed = false;
  file.loaded = load(file);
  if (!file.loaded || opens_with_otlp_member(file.text)) return;
  // The pages of a mapped text go back as the reading passes them.
  StructuralIndexer::WindowStart on_next_window;
  if (file.mapped.is_mapped()) {
    on_next_window = [&mapped = file.mapped](const char* at) { mapped.release_before(at); };
  }
  jaeger_.prepare_ahead(file.text, file.jaeger, std::move(on_next_window));
  file.prepared = true;
}

bool TraceFileReader::load(LoadedFile& file) {
  const std::string& path = file.path;
  const Sniffed sniffed = sniff(path, file.notices);
  if (sniffed.compressed) return load_decompressed(file);
  if (const std::optional<TextEncoding> encoding = sniffed.encoding) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      file.error = read_failure(path, IoError{errno}.description());
      return false;
    }
    const auto size = static_cast<size_t>(st.st_size);
    file.lines.report(
        ReportSection::Details,
        fmt::format("File {}: Found encoding Encoding {{ {} }} for a file with size: {}",
                    quoted_path(path), encoding_name(*encoding), size));
    const Descriptor descriptor(path);
    if (descriptor.fd < 0) {
      file.error = read_failure(path, descriptor.error.description());
      return false;
    }
    std::string_view bytes;
    if (!read_plain(file, descriptor.fd, size, bytes)) return false;
    file.text = decode(file, *encoding, bytes);
    // A text decoded into a copy does not need the mapping any more, once it is known to be
    // the file's.
    if (file.text.data() == file.decoded_text.view().data()) {
      const bool changed = file.mapped.changed();
      file.mapped = MappedFile();
      if (changed) {
        file.error = changed_while_read(path);
        return false;
      }
    }
    return true;
  }
  file.lines.report(ReportSection::Details, fmt::format("File {}: Failed to find encoding: {}",
                                                        quoted_path(path), sniffed.failure));
  const Descriptor descriptor(path);
  if (descriptor.fd < 0) {
    file.error = read_failure(path, descriptor.error.description());
    return false;
  }
  file.notices.push_back(kNoMarkNotice);
  struct stat st {};
  const size_t size_hint = ::fstat(descriptor.fd, &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
  return read_plain(file, descriptor.fd, size_hint, file.text);
}

bool TraceFileReader::read_plain(LoadedFile& file, int fd, size_t size, std::string_view& bytes) {
  struct stat st {};
  // (The mapping takes the size of the file as it is open, not as it was looked at before.)
  if (size >= map_from_bytes_ && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    IoError io_error;
    if (std::optional<MappedFile> mapped =
            MappedFile::map(fd, static_cast<size_t>(st.st_size), io_error)) {
      file.mapped = std::move(*mapped);
      bytes = file.mapped.view();
      return true;
    }
    // (A file that cannot be mapped is read as any other.)
  }
  if (auto io_error = read_all(fd, size, file.file_bytes)) {
    file.error = read_failure(file.path, io_error->description());
    return false;
  }
  bytes = file.file_bytes.view();
  return true;
}

bool TraceFileReader::load_decompressed(LoadedFile& file) {
  const std::string& path = file.path;
  if (auto io_error = read_file(path, file.file_bytes)) {
    file.error = read_failure(path, io_error->description());
    return false;
  }
  file.compressed = true;
  // A Jaeger document is indexed whole, so its text is bounded by the index; an OTLP one,
  // read in pieces or lines, only by the bound of the reader.
  uint64_t bound = std::min<uint64_t>(max_decompressed_bytes_, uint64_t{kMaxIndexedTextBytes} + 1);
  if (opens_with_otlp_member(decompressor_.peek(file.file_bytes.view(), kPeekBytes))) {
    bound = max_decompressed_bytes_;
  }
  std::string fault;
  if (!decompressor_.decompress(file.file_bytes.view(), file.inflated, fault, bound)) {
    file.error = fmt::format("Failed to decompress '{}': {}", lossy_utf8(path), fault);
    return false;
  }
  const std::string_view content = file.inflated.view();
  // The decompressed bytes go through the rules of a file's bytes: the short read, the mark.
  if (content.size() <= 2) file.notices.push_back(short_read(content.size()));
  unsigned char first[5] = {0, 0, 0, 0, 0};
  if (!content.empty()) std::memcpy(first, content.data(), std::min(content.size(), sizeof first));
  if (const std::optional<TextEncoding> encoding = encoding_of_mark(first)) {
    file.lines.report(
        ReportSection::Details,
        fmt::format("File {}: Found encoding Encoding {{ {} }} for a file with size: {}",
                    quoted_path(path), encoding_name(*encoding), content.size()));
    file.text = decode(file, *encoding, content);
    return true;
  }
  file.lines.report(ReportSection::Details,
                    fmt::format("File {}: Failed to find encoding: No BOM", quoted_path(path)));
  file.notices.push_back(kNoMarkNotice);
  file.text = content;
  return true;
}

std::string_view TraceFileReader::decode(LoadedFile& file, TextEncoding encoding,
                                         std::string_view content) {
  content.remove_prefix(byte_order_mark_length(encoding, content));
  bool in_place = false;
  if (decode_text(encoding, content, file.decoded_text, in_place)) {
    file.lines.report(ReportSection::Issues,
                      fmt::format("File {} returned a signal Malformed", quoted_path(file.path)));
  }
  // Text read in place is followed by the padding of the buffer it stands in.
  return in_place ? content : file.decoded_text.view();
}

bool TraceFileReader::read_text(LoadedFile& file, const std::string& shown, uint64_t file_id,
                                const JaegerItemHandler& on_item, ReportSink& sink,
                                std::string& error, DocumentKind& kind) {
  const std::string_view text = file.text;
  // One progress line per file, by its kind: a Jaeger reading prints it before its first
  // item, or when it ends.
  bool announced = false;
  const auto announce = [&](DocumentKind told) {
    if (announced) return;
    announced = true;
    sink.print(progress_line(told, shown));
    for (std::string& line : file.notices) sink.print(std::move(line));
  };
  // (Only an OTLP text is looked at for JSON Lines: a Jaeger text is not searched for lines.)
  kind = DocumentKind::Otlp;
  if (file.prepared) {
    kind = file.jaeger.kind();
    jaeger_.adopt(file.jaeger);
  }
  if (kind == DocumentKind::Otlp && otlp_.detect_lines(text) == DocumentKind::OtlpLines) {
    kind = DocumentKind::OtlpLines;
  }
  if (kind != DocumentKind::Jaeger) {
    announce(kind);
    return read_otlp(text, kind, shown, file_id, error);
  }

  JaegerTrace document;  // (its fields other than the items are not used)
  JsonReadError json_error;
  const JaegerItemHandler announced_item = [&](JaegerItem& item) {
    announce(DocumentKind::Jaeger);
    on_item(item);
  };
  switch (jaeger_.read_prepared(announced_item, document, json_error)) {
    case JaegerDocumentReader::Outcome::Read:
      announce(DocumentKind::Jaeger);
      return true;
    case JaegerDocumentReader::Outcome::Mixed:
      announce(DocumentKind::Jaeger);
      error = fmt::format(
          "Failed to read '{}': Jaeger traces in \"data\" and OTLP spans in \"{}\" in one document",
          shown, jaeger_.mixed_member());
      return false;
    case JaegerDocumentReader::Outcome::Failed:
      // A text whose members could not all be seen before reading (one the first stage
      // refuses) may be an OTLP document when the Jaeger reading refused it before it handed
      // anything over.
      if (jaeger_.items_handed_over() > 0 || jaeger_.kind_certain() ||
          otlp_.detect(text) != DocumentKind::Otlp) {
        announce(DocumentKind::Jaeger);
        error = std::move(json_error.description);
        return false;
      }
      break;
    case JaegerDocumentReader::Outcome::Otlp:
      break;
  }
  announce(DocumentKind::Otlp);
  kind = DocumentKind::Otlp;
  return read_otlp(text, DocumentKind::Otlp, shown, file_id, error);
}

bool TraceFileReader::read_otlp(std::string_view text, DocumentKind kind, const std::string& shown,
                                uint64_t file_id, std::string& error) {
  if (jaeger_only_) {
    passed_over_otlp_ = true;
    return false;
  }
  return otlp_.read(text, kind, shown, file_id, error);
}

size_t TraceFileReader::hand_over_otlp_traces(const OtlpReader::TraceHandler& on_trace,
                                              ReportSink& sink, const SharedHandOver& shared) {
  size_t handed_over = 0;
  // A load of a file that another reader read may still run, into the buffers and the
  // indexer released below.
  drop_ahead();
  otlp_.finish_reading();
  if (otlp_.num_traces() > 0) {
    // The buffers of the largest file are not needed any more while the traces are built.
    for (LoadedFile& file : files_) {
      file.file_bytes = PaddedBuffer();
      file.inflated = PaddedBuffer();
      file.decoded_text = PaddedBuffer();
      file.jaeger.release();
    }
    jaeger_.release_buffers();
  }
  if (shared && otlp_.num_traces() > 0) {
    handed_over = otlp_.num_traces();
    otlp_.forget_traces(shared(otlp_, span_tags_));
  } else {
    otlp_.hand_over(
        [&](JaegerItem& item, uint64_t source_file) {
          ++handed_over;
          on_trace(item, source_file);
        },
        span_tags_);
  }
  if (const size_t dropped = otlp_.repeated_spans_dropped(); dropped > 0) {
    sink.report(ReportSection::Issues, fmt::format("Dropped {} repeated OTLP spans", dropped));
  }
  return handed_over;
}

}  // namespace vandrel
