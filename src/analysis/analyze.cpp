#include "analysis/analyze.h"

#include <fmt/format.h>

#include <exception>
#include <mutex>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "analysis/process_traces.h"
#include "analysis/run_collector.h"
#include "processed/operation_naming.h"
#include "processed/trace.h"
#include "processed/trace_builder.h"
#include "raw/read_folder.h"
#include "utils/bounded_queue.h"
#include "utils/fatal.h"
#include "utils/fs.h"
#include "utils/lenient.h"
#include "utils/progress.h"
#include "utils/quote.h"
#include "utils/shared_task.h"
#include "utils/task_thread.h"

namespace vandrel {
namespace fs = std::filesystem;

namespace {

void write_trace_text(const Trace& trace, const std::string& base_name) {
  const std::string path = base_name + ".txt";
  if (auto err = write_string_to_file(path, trace_to_pretty_text(trace))) {
    fatal("Failed to write trace (.txt) to file: " + err->description());
  }
}

// The per-trace text files, into the "Traces" folder (created even when none are written).
void write_trace_files(const fs::path& folder, const RunCollector& collector, bool trace_output) {
  const fs::path traces_folder = create_sub_folder(folder, "Traces");
  if (const std::string* first_id = collector.first_trace_id()) {
    // Trace ids are UTF-8 text, so every text-file path is text when the first one is.
    Trace first;
    first.trace_id = *first_id;
    path_to_text(first.base_name(traces_folder));
  }
  if (!trace_output) return;
  for (const Trace& trace : collector.kept_traces()) {
    write_trace_text(trace, path_to_text(trace.base_name(traces_folder)));
  }
}

// Reading the input and building its traces, all on the calling thread: every trace goes to
// the collector as soon as its item is read.
ReadSummary read_traces_here(const RunOptions& options, Leniency& leniency, RunReport& report,
                             RunCollector& collector) {
  const SpanOptions span_options{options.trace_output};
  TraceFileReader reader(&leniency);
  reader.keep_span_tags(span_options.tags_read());
  TraceBuilder builder(span_options, &leniency);
  ReadProgress progress = ReadProgress::for_terminal();
  ReadEvents events;
  events.progress = &progress;
  const ReadSummary read = read_file_or_folder(
      options.input, reader,
      [&](JaegerItem& item, uint64_t source_file_id) {
        collector.add(builder.build(item, source_file_id, report));
        progress.tick();
      },
      report, events);
  progress.finish();
  return read;
}

// The two stages of reading on two threads, and what goes from the first to the second.
//
//   reading thread: files -> items -> traces (TraceFileReader, TraceBuilder; named here
//                   while the calling thread lags behind: OperationNaming)
//        | BoundedQueue<ReadBatch>: in input order, each step with the lines written before it
//   calling thread: traces (named unless they were) -> statistics (RunCollector)
//        | SpentBatches: the batches taken, freed by the reading thread, which allocated them
//
// and, for the reading thread, a lines thread (TaskThread): the groups of lines of OTLP JSON
// Lines files are read by both, a window of groups at a time, and added to their traces in
// order by the reading thread (until the last file is read the calling thread has no OTLP
// trace to take). The next file of a folder (its bytes read, decompressed, decoded and
// indexed) is loaded as a SharedTask while the file before is read: by the calling thread
// when it has no step to take or is not behind, or by the reading thread when it gets to the
// file first.
//
// The lines of the first stage (progress lines, report lines) are held with the steps and
// written by the second, in their order, so the report and standard output read as when one
// thread does everything. A fatal error of collecting a trace waits, as there, until its
// file is read: a fault of the file's document wins; an error of the reading thread ends the
// run once every step before it was taken.
namespace reading {

struct TraceStep {
  Trace trace;
};
struct FileReadStep {};  // the file of the traces before was read whole
struct ErrorStep {
  std::exception_ptr error;
};
struct DoneStep {
  ReadSummary summary;
};
struct ReadStep {
  size_t num_lines = 0;  // of its batch's lines: those written before the step
  std::variant<TraceStep, FileReadStep, ErrorStep, DoneStep> what;
};

// Steps go over in batches, so that the threads meet once for many traces; enough batches to
// keep both threads busy, few enough that the traces in between stay small. A waiting thread
// is woken once half of the batches can be taken (or pushed), or by the last step. The lines
// of a batch's steps travel in one buffer, each step taking its own in turn.
struct ReadBatch {
  std::vector<ReadStep> steps;
  HeldLines lines;
};
constexpr size_t kBatchSteps = 64;
constexpr size_t kQueuedBatches = 8;
constexpr size_t kWakeAfterBatches = kQueuedBatches / 2;

// Thrown inside the reading thread when the calling thread no longer takes steps.
struct Stopped {};

// The batches the calling thread took, handed back to be freed by the reading thread, which
// allocated their traces: a block freed by another thread waits in a list that its owner must
// walk later, one miss of the other core's cache per block, on the busier thread; freed by
// its owner, a block goes straight back to its allocator. Taken at each batch sent, so that
// only a few batches wait; those left at the end go with the driver.
class SpentBatches {
 public:
  void give(ReadBatch&& batch) {
    const std::lock_guard<std::mutex> lock(mutex_);
    spent_.push_back(std::move(batch));
  }
  void free_given() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      freeing_.swap(spent_);
    }
    freeing_.clear();  // (outside the lock; both lists keep their room)
  }

 private:
  std::mutex mutex_;
  std::vector<ReadBatch> spent_;
  std::vector<ReadBatch> freeing_;  // the reading thread's alone
};

// The first stage: runs on its own thread until the input is read, an error ends it or the
// queue is closed.
void read_and_build(const RunOptions& options, Leniency& leniency, BoundedQueue<ReadBatch>& queue,
                    SharedTask& loading, SpentBatches& spent) {
  HeldLines lines;         // of the batch being filled
  size_t lines_taken = 0;  // of `lines`, by the steps of the batch so far
  ReadBatch batch;
  // Whether this thread names the traces of the batch it fills: only while more than half of
  // the queue waits, that is while the calling thread, which names every trace not named yet,
  // is the slower one (as when OTLP traces are handed over, which are quick to build). Naming
  // reads nothing but the trace, so where it runs changes nothing.
  bool name_here = false;
  // Adds a step to the batch; a full batch, and every step but a trace, sends it.
  const auto send = [&](auto what) {
    constexpr bool is_trace = std::is_same_v<decltype(what), TraceStep>;
    constexpr bool is_last =
        std::is_same_v<decltype(what), DoneStep> || std::is_same_v<decltype(what), ErrorStep>;
    ReadStep& step = batch.steps.emplace_back();
    step.num_lines = lines.size() - lines_taken;
    step.what = std::move(what);
    lines_taken = lines.size();
    if (is_trace && batch.steps.size() < kBatchSteps) return;
    batch.lines = std::move(lines);
    lines = HeldLines();
    lines_taken = 0;
    size_t queued = 0;
    if (!queue.push(std::move(batch), &queued, is_last)) throw Stopped();
    name_here = 2 * queued > kQueuedBatches;
    batch = ReadBatch();
    batch.steps.reserve(kBatchSteps);
    spent.free_given();
  };
  try {
    TaskThread lines_thread;
    const SpanOptions span_options{options.trace_output};
    TraceFileReader reader(&leniency);
    reader.read_otlp_lines_also_on(&lines_thread);
    reader.load_files_ahead_as(&loading);
    reader.keep_span_tags(span_options.tags_read());
    TraceBuilder builder(span_options, &leniency);
    OperationNaming naming(span_options);
    ReadProgress progress = ReadProgress::for_terminal();
    ReadEvents events;
    events.progress = &progress;
    events.file_read = [&](uint64_t) { send(FileReadStep{}); };
    const ReadSummary read = read_file_or_folder(
        options.input, reader,
        [&](JaegerItem& item, uint64_t source_file_id) {
          Trace trace = builder.build(item, source_file_id, lines);
          if (name_here) naming.name(trace);
          send(TraceStep{std::move(trace)});
          progress.tick();
        },
        lines, events);
    progress.finish();
    send(DoneStep{read});
  } catch (const Stopped&) {
  } catch (...) {
    try {
      send(ErrorStep{std::current_exception()});
    } catch (const Stopped&) {
    }
  }
}

bool is_document_fault(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const DocumentFault&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Takes one step: its lines (the next of its batch's `lines`) go to the report, its trace to
// the collector. Returns the summary at the last step; throws the error that ends the run.
std::optional<ReadSummary> take_step(ReadStep& step, HeldLines& lines, RunReport& report,
                                     RunCollector& collector, std::exception_ptr& deferred) {
  // After an error of collecting, the steps of the rest of its file are passed over, as the
  // traces after it would not have been built.
  if (deferred) {
    lines.skip_next(step.num_lines);
  } else {
    lines.add_next_to(step.num_lines, report);
  }
  if (auto* trace = std::get_if<TraceStep>(&step.what)) {
    if (deferred) return std::nullopt;
    try {
      collector.add(std::move(trace->trace));
    } catch (const FatalError&) {
      deferred = std::current_exception();
    }
  } else if (std::holds_alternative<FileReadStep>(step.what)) {
    if (deferred) std::rethrow_exception(deferred);
  } else if (auto* failed = std::get_if<ErrorStep>(&step.what)) {
    if (deferred && !is_document_fault(failed->error)) std::rethrow_exception(deferred);
    std::rethrow_exception(failed->error);
  } else {
    // (The OTLP traces handed over after the last file have no file read behind them.)
    if (deferred) std::rethrow_exception(deferred);
    return std::get<DoneStep>(step.what).summary;
  }
  return std::nullopt;
}

// The second stage, on the calling thread.
ReadSummary collect(BoundedQueue<ReadBatch>& queue, RunReport& report, RunCollector& collector,
                    SharedTask& loading, SpentBatches& spent) {
  std::exception_ptr deferred;  // a fatal error of collecting, until its file is read
  for (;;) {
    // (With no step to take, the next file is loaded here if the reading thread left it.)
    std::optional<ReadBatch> batch = queue.pop([&] { loading.run_if_pending(); });
    if (!batch) fatal("The reading of the input stopped");  // (only when the queue was closed)
    for (ReadStep& step : batch->steps) {
      if (auto summary = take_step(step, batch->lines, report, collector, deferred)) {
        return *summary;
      }
    }
    spent.give(std::move(*batch));
    // Not behind the reading thread (less than half of the queue waits): the next file is
    // loaded here now rather than left to the busier thread.
    if (queue.size() < kWakeAfterBatches) loading.run_if_pending();
  }
}
}  // namespace reading

ReadSummary read_traces_on_two_threads(const RunOptions& options, Leniency& leniency,
                                       RunReport& report, RunCollector& collector) {
  SharedTask loading;
  reading::SpentBatches spent;
  BoundedQueue<reading::ReadBatch> queue(reading::kQueuedBatches, reading::kWakeAfterBatches);
  // Whatever way the second stage ends, the first one is stopped and waited for.
  const QueueThread<reading::ReadBatch> reader(
      queue, [&] { reading::read_and_build(options, leniency, queue, loading, spent); });
  return reading::collect(queue, report, collector, loading, spent);
}

}  // namespace

fs::path analyze_file_or_folder(const RunOptions& options, RunReport& report) {
  RunCollector collector(options.caching_processes, options.trace_output);
  // The counts of the lenient readings, kept by the readers and builders of the first stage.
  Leniency leniency(options.lenient);
  // (The readers' buffers and OTLP spans go once the input is read.)
  const ReadSummary read = options.threads >= 2
                               ? read_traces_on_two_threads(options, leniency, report, collector)
                               : read_traces_here(options, leniency, report, collector);
  leniency.report(report);
  const fs::path folder = canonical_path(read.folder);
  report.print(fmt::format("The folder is '{}'.  Read {} files.", lossy_utf8(folder.native()),
                           read.num_files));

  collector.report_duplicates(read.num_traces, report);
  write_trace_files(folder, collector, options.trace_output);

  PipelineInput input;
  input.folder = path_to_text(folder);
  input.caching_processes = options.caching_processes;
  input.num_files_read = read.num_files;
  input.call_chain_folder = options.call_chain_folder;
  input.output_ext = options.output_ext;
  input.html = options.html;
  input.threads = options.threads;
  process_and_fix_traces(input, collector.take(), report);
  return folder;
}

}  // namespace vandrel
