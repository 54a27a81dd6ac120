#include "raw/read_folder.h"

#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <system_error>

#include "raw/file_tracker.h"
#include "raw/json_reader.h"
#include "raw/read_jaeger.h"
#include "utils/console.h"
#include "utils/fatal.h"
#include "utils/quote.h"
#include "utils/report.h"

namespace vandrel {
namespace fs = std::filesystem;

namespace {

// A regular file, symbolic links followed.
bool is_existing_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(path, ec));
}

bool ends_with(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The part of the file name after its last dot; a name whose only dot is its first
// character has none.
bool has_json_extension(const fs::path& path) {
  return path.extension() == ".json";
}

// Prints which file is read and numbers it in the file tracker.
void announce(const fs::path& path) {
  const std::string text = lossy_utf8(path.native());
  print_line(fmt::format("Reading a Jaeger-trace from '{}'", text));
  add_file(text);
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
  if (is_existing_file(path) && has_json_extension(path)) {
    files = 1;
    bytes = file_size_or_zero(path);
  } else {
    std::error_code ec;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      if (is_existing_file(it->path()) && ends_with(it->path().native(), ".json")) {
        ++files;
        bytes += file_size_or_zero(it->path());
      }
    }
  }
  progress.start(files, bytes);
}

// Reads one file; returns the number of traces it held.
using FileReader = std::function<size_t(const fs::path&)>;

ReadSummary read_each_file(const std::string& input, const FileReader& read_one_file,
                           ReadProgress* progress = nullptr) {
  const bool show_progress = progress != nullptr && progress->enabled();
  if (show_progress) measure_input(input, *progress);
  const auto read_one = [&](const fs::path& file) {
    const size_t n = read_one_file(file);
    if (show_progress) progress->file_done(file_size_or_zero(file));
    return n;
  };
  const std::string input_text = lossy_utf8(input);
  report(ReportSection::Summary, fmt::format("Reading all traces from folder: {}", input_text));
  const fs::path path(input);
  ReadSummary result;
  if (is_existing_file(path) && has_json_extension(path)) {
    result.num_traces += read_one(path);
    result.num_files = 1;
    if (!path.has_relative_path()) fatal("Could not extract parent of input_file");
    result.folder = path.parent_path();
  } else {
    std::error_code ec;
    if (!fs::is_directory(fs::status(path, ec))) {
      fatal(fmt::format(" Expected file with extention '.json' or folder. Received: '{}' ",
                        input_text));
    }
    fs::directory_iterator entries(path, ec);
    if (ec) fatal("Failed to read directory");
    for (; entries != fs::directory_iterator(); entries.increment(ec)) {
      const fs::path entry = entries->path();
      // Entries whose kind cannot be queried (a dangling link, say) are passed over too.
      if (!is_existing_file(entry)) continue;
      const std::string& text = entry.native();
      if (!is_valid_utf8(text)) fatal("path-string");
      if (ends_with(text, ".json")) {
        ++result.num_files;
        result.num_traces += read_one(entry);
      } else {
        print_line(fmt::format("Ignore '{} as it does not have suffix '.json'.", text));
      }
    }
    // (A failed step ends the listing with the error set.)
    if (ec) fatal("Failed to extract file-entry");
    result.folder = path;
  }
  report(ReportSection::Summary, fmt::format("Read {} traces in total from {} files.",
                                             result.num_traces, result.num_files));
  return result;
}

size_t stream_file(const fs::path& path, const TraceStream& sink) {
  announce(path);
  const uint64_t file_id = get_last_idx();
  size_t num_traces = 0;
  // A fatal error of building or taking a trace waits until the whole document is read.
  std::exception_ptr deferred;
  const JaegerItemHandler on_item = [&](JaegerItem& item) {
    if (deferred) return;
    try {
      sink(Trace(item, file_id));
      ++num_traces;
    } catch (const FatalError&) {
      deferred = std::current_exception();
    }
  };
  JaegerTrace document;
  std::string error;
  if (!read_jaeger_trace_file(path.native(), document, error, &on_item)) fatal(error);
  if (deferred) std::rethrow_exception(deferred);
  return num_traces;
}

}  // namespace

std::vector<Trace> read_file(const fs::path& path, TraceConversion conversion) {
  announce(path);
  JaegerTrace document;
  std::string error;
  if (!read_jaeger_trace_file(path.native(), document, error)) fatal(error);
  return conversion(std::move(document));
}

ReadSummary read_file_or_folder_into(const std::string& input, TraceConversion conversion,
                                     const TraceSink& sink) {
  return read_each_file(input, [&](const fs::path& path) {
    std::vector<Trace> traces = read_file(path, conversion);
    const size_t n = traces.size();
    sink(std::move(traces));
    return n;
  });
}

ReadSummary read_file_or_folder_streamed(const std::string& input, const TraceStream& sink,
                                         ReadProgress* progress) {
  return read_each_file(
      input, [&](const fs::path& path) { return stream_file(path, sink); }, progress);
}

ReadResult read_file_or_folder(const std::string& input, TraceConversion conversion) {
  ReadResult result;
  const ReadSummary summary =
      read_file_or_folder_into(input, conversion, [&](std::vector<Trace>&& traces) {
        if (result.traces.empty()) {
          result.traces = std::move(traces);
        } else {
          result.traces.insert(result.traces.end(), std::make_move_iterator(traces.begin()),
                               std::make_move_iterator(traces.end()));
        }
      });
  result.num_files = summary.num_files;
  result.folder = summary.folder;
  return result;
}

}  // namespace vandrel
