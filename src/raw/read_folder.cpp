#include "raw/read_folder.h"

#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "utils/fatal.h"
#include "utils/fs.h"
#include "utils/quote.h"

namespace vandrel {
namespace fs = std::filesystem;

namespace {

// How much of a file is asked into the cache ahead of its reading: all of a usual export,
// the start of a large one (which is read, and given back, a window at a time).
constexpr uint64_t kPrefetchBytes = uint64_t{64} << 20;

// A regular file, symbolic links followed.
bool is_existing_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(path, ec));
}

constexpr std::string_view kSuffixes[] = {
    ".json",      ".json.gz", ".json.zst",  ".jsonl",      ".jsonl.gz",
    ".jsonl.zst", ".ndjson",  ".ndjson.gz", ".ndjson.zst",
};

// A single input file: its extension (the part of the file name after its last dot; a name
// whose only dot is its first character has none) is json, or its name is longer than one of
// the suffixes it ends with.
bool is_trace_file_name(const fs::path& path) {
  if (path.extension() == ".json") return true;
  const std::string name = path.filename().native();
  for (const std::string_view suffix : kSuffixes) {
    if (name.size() > suffix.size() && name.ends_with(suffix)) return true;
  }
  return false;
}

uint64_t file_size_or_zero(const fs::path& path) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

// The number and total size of the files the reading below will read (a listing of its own,
// so the reading keeps its order and its messages); what cannot be listed counts nothing.
void measure_input(const fs::path& path, ReadProgress& progress) {
  uint64_t files = 0;
  uint64_t bytes = 0;
  if (is_existing_file(path) && is_trace_file_name(path)) {
    files = 1;
    bytes = file_size_or_zero(path);
  } else {
    std::error_code ec;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      if (is_existing_file(it->path()) && has_trace_file_suffix(it->path().native())) {
        ++files;
        bytes += file_size_or_zero(it->path());
      }
    }
  }
  progress.start(files, bytes);
}

// Reads one file, told the file read after it (nullptr: none); returns the number of items
// it held.
using FileReader = std::function<size_t(const fs::path&, const fs::path* next)>;
// Hands over what waits for the end of the input; returns the number of traces.
using EndOfInput = std::function<size_t()>;
// Told the trace files before the first is read.
using FilesListed = std::function<void(const std::vector<fs::path>&)>;

ReadSummary read_each_file(const std::string& input, const FileReader& read_one_file,
                           const EndOfInput& after_last_file, const FilesListed& files_listed,
                           ReportSink& sink, ReadProgress* progress) {
  const bool show_progress = progress != nullptr && progress->enabled();
  if (show_progress) measure_input(input, *progress);
  const auto read_one = [&](const fs::path& file, const fs::path* next) {
    // The disk reads the next file while this one is read and worked on.
    if (next != nullptr) prefetch_file(next->native(), kPrefetchBytes);
    const size_t n = read_one_file(file, next);
    if (show_progress) progress->file_done(file_size_or_zero(file));
    return n;
  };
  const std::string input_text = lossy_utf8(input);
  sink.report(ReportSection::Summary,
              fmt::format("Reading all traces from folder: {}", input_text));
  const fs::path path(input);
  ReadSummary result;
  if (is_existing_file(path) && is_trace_file_name(path)) {
    if (files_listed) files_listed({path});
    prefetch_file(path.native(), kPrefetchBytes);
    result.num_traces += read_one(path, nullptr);
    result.num_files = 1;
    if (!path.has_relative_path()) fatal("Could not extract parent of input_file");
    result.folder = path.parent_path();
  } else {
    std::error_code ec;
    if (!fs::is_directory(fs::status(path, ec))) {
      fatal(fmt::format(" Expected file with extention '.json' or folder. Received: '{}' ",
                        input_text));
    }
    // The entries are listed first, so that each file's successor is known while it is read;
    // a listing that fails part-way fails after the entries before, as when read one by one.
    // Entries whose kind cannot be queried (a dangling link, say) are passed over.
    fs::directory_iterator entries(path, ec);
    if (ec) fatal("Failed to read directory");
    std::vector<fs::path> files;  // existing files, in listing order
    std::vector<bool> is_trace_file;
    std::vector<fs::path> trace_files;
    for (; entries != fs::directory_iterator(); entries.increment(ec)) {
      if (!is_existing_file(entries->path())) continue;
      files.push_back(entries->path());
      is_trace_file.push_back(has_trace_file_suffix(files.back().native()));
      if (is_trace_file.back()) trace_files.push_back(files.back());
    }
    const std::error_code listing_error = ec;
    if (files_listed) files_listed(trace_files);
    for (size_t i = 0, trace_file = 0; i < files.size(); ++i) {
      const std::string& text = files[i].native();
      if (!is_valid_utf8(text)) fatal("path-string");
      if (is_trace_file[i]) {
        if (trace_file == 0) prefetch_file(text, kPrefetchBytes);
        ++trace_file;
        ++result.num_files;
        const fs::path* next = trace_file < trace_files.size() ? &trace_files[trace_file] : nullptr;
        result.num_traces += read_one(files[i], next);
      } else {
        sink.print(fmt::format("Ignore '{} as it does not have suffix '.json'.", text));
      }
    }
    // (A failed step ends the listing with the error set.)
    if (listing_error) fatal("Failed to extract file-entry");
    result.folder = path;
  }
  result.num_traces += after_last_file();
  sink.report(ReportSection::Summary, fmt::format("Read {} traces in total from {} files.",
                                                  result.num_traces, result.num_files));
  return result;
}

// Reads one file as file number `file_id`; returns the number of items it held.
size_t read_one_file(const fs::path& path, const fs::path* next, uint64_t file_id,
                     TraceFileReader& reader, const ItemHandler& on_item, ReportSink& sink) {
  size_t num_items = 0;
  std::exception_ptr deferred;
  const JaegerItemHandler handle = [&](JaegerItem& item) {
    if (deferred) return;
    try {
      on_item(item, file_id);
      ++num_items;
    } catch (const FatalError&) {
      deferred = std::current_exception();
    }
  };
  std::string error;
  bool read = false;
  try {
    read = reader.read(path.native(), file_id, handle, sink, error,
                       next != nullptr ? &next->native() : nullptr);
  } catch (const std::bad_alloc&) {
    throw out_of_memory_reading(path.native());
  }
  if (!read) throw DocumentFault(error);
  if (deferred) std::rethrow_exception(deferred);
  return num_items;
}

}  // namespace

DocumentFault out_of_memory_reading(const std::string& path) {
  return DocumentFault(fmt::format("out of memory while reading '{}'", lossy_utf8(path)));
}

bool has_trace_file_suffix(std::string_view name) {
  for (const std::string_view suffix : kSuffixes) {
    if (name.ends_with(suffix)) return true;
  }
  return false;
}

ReadSummary read_file_or_folder(const std::string& input, TraceFileReader& reader,
                                const ItemHandler& on_item, ReportSink& sink,
                                const ReadEvents& events) {
  uint64_t next_file_id = 0;
  return read_each_file(
      input,
      [&](const fs::path& path, const fs::path* next) {
        const uint64_t file_id = next_file_id++;
        std::optional<size_t> read_elsewhere;
        if (events.read_elsewhere) read_elsewhere = events.read_elsewhere(file_id);
        size_t num_items = 0;
        if (read_elsewhere) {
          num_items = *read_elsewhere;
        } else {
          // (No load is started for a file that is read elsewhere.)
          const bool load_next =
              next != nullptr && (!events.next_read_here || events.next_read_here(file_id + 1));
          num_items =
              read_one_file(path, load_next ? next : nullptr, file_id, reader, on_item, sink);
        }
        if (events.file_read) events.file_read(file_id);
        return num_items;
      },
      [&] { return reader.hand_over_otlp_traces(on_item, sink, events.hand_over_otlp); },
      events.files_listed, sink, events.progress);
}

}  // namespace vandrel
