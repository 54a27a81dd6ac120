#include "analysis/analyze.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "analysis/process_traces.h"
#include "analysis/run_collector.h"
#include "processed/operation_naming.h"
#include "processed/trace.h"
#include "processed/trace_builder.h"
#include "raw/otlp_store.h"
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

// A trace as built, with the facts of its spans once they were made (after it was named:
// TraceFacts), where it was built or by the collector for the end-points' records, and the
// compact form an incomplete trace waits in for the repair, when made where it was named.
struct TraceStep {
  Trace trace;
  TraceFacts facts;
  std::optional<PackedTrace> packed;
};

// Names the trace and makes the facts of its spans, for the statistics that take it, and the
// compact form of an incomplete trace.
TraceStep name_and_make_facts(Trace&& trace, OperationNaming& naming,
                              const std::vector<std::string>& caching_processes) {
  naming.name(trace);
  TraceStep step{std::move(trace), {}, {}};
  step.facts.build(step.trace.spans, caching_processes);
  if (step.trace.is_incomplete()) step.packed.emplace(step.trace);
  return step;
}

// The records of the end-points' complete traces: built by the collector itself, in the same
// pass over a trace's spans as the run-wide record, or, from the traces the collector passes
// on, on a thread of their own (batches of traces in a bounded queue), which then hands each
// batch it added to `give_spent`, to be freed where its traces were allocated.
class EndpointStage {
 public:
  using SpentTraces = std::function<void(std::vector<TraceStep>&&)>;
  EndpointStage(const std::vector<std::string>& caching_processes, bool own_thread,
                SpentTraces give_spent)
      : records_(caching_processes) {
    if (!own_thread) return;
    queue_.emplace(kQueuedBatches, kQueuedBatches / 2);
    thread_ = std::thread([this, give_spent = std::move(give_spent)] {
      try {
        while (std::optional<std::vector<TraceStep>> batch = queue_->pop()) {
          for (const TraceStep& step : *batch) records_.add(step.trace, step.facts);
          give_spent(std::move(*batch));
        }
      } catch (...) {
        error_ = std::current_exception();
        queue_->close();
      }
    });
  }
  ~EndpointStage() { stop(); }
  EndpointStage(const EndpointStage&) = delete;
  EndpointStage& operator=(const EndpointStage&) = delete;

  // Moves the trace to the thread, which adds it to its end-point's record.
  void add(TraceStep& step) {
    batch_.push_back(std::move(step));
    if (batch_.size() == kBatchTraces) send();
  }

  // The records when they are built where the collector works (it adds to them itself).
  EndpointRecords* here() { return queue_ ? nullptr : &records_; }

  // After the last trace: the records go into the end-points of `run`.
  void move_into(CollectedRun& run) {
    if (queue_) {
      send();
      stop();
      if (error_) std::rethrow_exception(error_);
    }
    records_.move_into(run);
  }

 private:
  static constexpr size_t kBatchTraces = 64;
  static constexpr size_t kQueuedBatches = 16;

  void send() {
    if (!batch_.empty()) queue_->push(std::move(batch_));
    batch_ = std::vector<TraceStep>();
    batch_.reserve(kBatchTraces);
  }
  // Lets the thread take what waits and end.
  void stop() {
    if (!thread_.joinable()) return;
    queue_->close();
    thread_.join();
  }

  EndpointRecords records_;  // the thread's while it runs
  std::optional<BoundedQueue<std::vector<TraceStep>>> queue_;
  std::vector<TraceStep> batch_;
  std::exception_ptr error_;
  std::thread thread_;
};

// Where the traces read go: the collector, and its complete traces on to their end-points.
struct Collecting {
  RunCollector& collector;
  EndpointStage& endpoints;
  void add(TraceStep& step) {
    if (collector.add(step.trace, step.facts, endpoints.here(), &step.packed)) {
      endpoints.add(step);
    }
  }
};

// Reading the input and building its traces, all on the calling thread: every trace goes to
// the collector as soon as its item is read.
ReadSummary read_traces_here(const RunOptions& options, Leniency& leniency, RunReport& report,
                             Collecting& collecting) {
  TraceStep step;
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
        // (One step for all, so that the facts keep their memory.)
        step.trace = builder.build(item, source_file_id, report);
        step.facts.made = false;
        collecting.add(step);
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
struct FileReadStep {};  // the file of the traces before was read whole
struct ErrorStep {
  std::exception_ptr error;
};
struct DoneStep {
  ReadSummary summary;
};
// Steps go over in batches, so that the threads meet once for many traces; enough batches to
// keep both threads busy, few enough that the traces in between stay small. A waiting thread
// is woken once half of the batches can be taken (or pushed), or by the last step. The lines
// of a batch's steps travel in one buffer, each step taking its own in turn.
template <typename... Kinds>
struct StepBatch {
  struct Step {
    size_t num_lines = 0;  // of its batch's lines: those written before the step
    std::variant<Kinds...> what;
  };
  std::vector<Step> steps;
  HeldLines lines;
};
using ReadBatch = StepBatch<TraceStep, FileReadStep, ErrorStep, DoneStep>;
using ReadStep = ReadBatch::Step;
constexpr size_t kBatchSteps = 64;
constexpr size_t kQueuedBatches = 8;
constexpr size_t kWakeAfterBatches = kQueuedBatches / 2;

// Thrown inside a reading thread when the thread it hands steps to no longer takes them.
struct Stopped {};

// Fills batches of steps, each step with the lines written since the step before, and sends a
// full batch, and each batch as soon as it ends with a step other than a trace, to a queue.
template <typename Batch>
class StepSender {
 public:
  explicit StepSender(BoundedQueue<Batch>& queue) : queue_(queue) {
    batch_.steps.reserve(kBatchSteps);
  }

  // Where the lines written before the next step go.
  HeldLines& lines() { return lines_; }

  // Adds a step; returns the number of batches queued once its batch was sent (the taker
  // woken at once with `wake_now`), 0 while the batch fills. Throws Stopped when the queue
  // was closed.
  template <typename What>
  size_t add(What what, bool wake_now = false) {
    auto& step = batch_.steps.emplace_back();
    step.num_lines = lines_.size() - lines_taken_;
    step.what = std::move(what);
    lines_taken_ = lines_.size();
    if (std::is_same_v<What, TraceStep> && batch_.steps.size() < kBatchSteps) return 0;
    batch_.lines = std::move(lines_);
    lines_ = HeldLines();
    lines_taken_ = 0;
    size_t queued = 0;
    if (!queue_.push(std::move(batch_), &queued, wake_now)) throw Stopped();
    batch_ = Batch();
    batch_.steps.reserve(kBatchSteps);
    return queued;
  }

  // Runs `body`; the error that ends it, unless the queue was closed, goes as the last step.
  template <typename Body>
  void run(Body&& body) {
    try {
      body();
    } catch (const Stopped&) {
    } catch (...) {
      try {
        add(ErrorStep{std::current_exception()}, true);
      } catch (const Stopped&) {
      }
    }
  }

  // Drops the lines written since the batch before was sent (none of its steps is added).
  void drop_lines() {
    lines_ = HeldLines();
    lines_taken_ = 0;
  }

 private:
  BoundedQueue<Batch>& queue_;
  Batch batch_;
  HeldLines lines_;         // of the batch being filled
  size_t lines_taken_ = 0;  // of `lines_`, by the steps of the batch so far
};

// With four or more threads, file workers read the Jaeger files of a folder ahead of the
// reading thread, each every `count`-th trace file (the worker of file n is n % count), and
// build and name their traces. The reading thread takes the steps of each file from its
// worker in file order and passes them on as its own, so the calling thread sees what one
// reading thread sends. An OTLP document is left to the reading thread, whose reader holds
// the run's OTLP spans (a trace may be spread over files); once one was found, the workers
// leave every later file to it unread.
struct FileEndStep {
  size_t num_items = 0;  // of the file, read whole
};
struct ReadHereStep {};  // the reading thread reads the file
using WorkerBatch = StepBatch<TraceStep, FileEndStep, ErrorStep, ReadHereStep>;
// Enough batches for the traces of a usual file or two (1 GB of exports: 400 traces a file),
// so that a worker reads on while the files before its own are taken; few enough that the
// traces in between stay small (32 batches: 30 MB more at peak, in fresh pages, no faster).
constexpr size_t kWorkerBatches = 12;
// Few: each worker holds the buffers and the index of the file it reads, and past four the
// calling thread is the slower side (1 GB of traces: 2 workers 1.16 s, 4 0.80 s, 6 0.76 s
// with 45 MB more at peak, 8 0.80 s).
constexpr size_t kMaxFileWorkers = 4;
// Beside the reading thread, each with a parser and an arena of records of its own.
constexpr size_t kMaxLinesThreads = otlp::SpanStore::kArenas - 1;

class FileWorkers {
 public:
  FileWorkers(const RunOptions& options, size_t count) : options_(options), count_(count) {}
  ~FileWorkers() {
    for (BoundedQueue<WorkerBatch>& queue : queues_) queue.close();
    for (std::thread& thread : threads_) thread.join();
  }
  FileWorkers(const FileWorkers&) = delete;
  FileWorkers& operator=(const FileWorkers&) = delete;

  // Starts the workers on the trace files of the input, when there are two or more: a single
  // file goes faster read by the reading thread, whose next stage loads nothing meanwhile.
  void start(const std::vector<fs::path>& files) {
    if (files.size() < 2) return;
    files_ = files;
    claimed_ = std::make_unique<std::atomic<bool>[]>(files_.size());
    const size_t count = std::min(count_, files_.size());
    leniency_.assign(count, Leniency(options_.lenient));
    for (size_t i = 0; i < count; ++i) queues_.emplace_back(kWorkerBatches, kWakeAfterBatches);
    for (size_t i = 0; i < count; ++i) threads_.emplace_back([this, i] { work(i); });
  }

  // Takes the steps of file `file_id` from its worker: each trace, with the lines written
  // before it, goes to `on_trace`, the lines after the last one to `lines`. Returns the
  // number of the file's items, or nothing when the reading thread is to read the file (or
  // no worker was started); throws the file's fatal error.
  template <typename OnTrace>
  std::optional<size_t> take_file(uint64_t file_id, HeldLines& lines, OnTrace&& on_trace) {
    if (queues_.empty()) return std::nullopt;
    BoundedQueue<WorkerBatch>& queue = queues_[file_id % queues_.size()];
    for (;;) {
      std::optional<WorkerBatch> batch = queue.pop();
      if (!batch) throw Stopped();
      // (A step other than a trace ends its batch.)
      for (WorkerBatch::Step& step : batch->steps) {
        batch->lines.add_next_to(step.num_lines, lines);
        if (auto* trace = std::get_if<TraceStep>(&step.what)) {
          on_trace(std::move(*trace));
        } else if (auto* end = std::get_if<FileEndStep>(&step.what)) {
          return end->num_items;
        } else if (auto* failed = std::get_if<ErrorStep>(&step.what)) {
          std::rethrow_exception(failed->error);
        } else {
          return std::nullopt;
        }
      }
    }
  }

  // Whether workers read the files (two or more of them).
  bool started() const { return !queues_.empty(); }

  // Claims file `file_id` for the reading thread, which may then load it while it reads the
  // file before: whether no worker took it first (its worker then leaves it unread).
  bool claim_for_reading_thread(uint64_t file_id) {
    return !started() || !claimed_[file_id].exchange(true);
  }

  // Adds the workers' counts of lenient readings to `leniency`, once every file was taken.
  void add_leniency_to(Leniency& leniency) const {
    for (const Leniency& own : leniency_) leniency.add_counts(own);
  }

 private:
  void work(size_t worker) {
    StepSender<WorkerBatch> sender(queues_[worker]);
    Leniency& leniency = leniency_[worker];
    // (An error ends the reading with the file being read.)
    sender.run([&] {
      const SpanOptions span_options{options_.trace_output};
      TraceFileReader reader(&leniency);
      reader.read_jaeger_only();
      reader.keep_span_tags(span_options.tags_read());
      TraceBuilder builder(span_options, &leniency);
      OperationNaming naming(span_options);
      for (size_t file_id = worker; file_id < files_.size(); file_id += queues_.size()) {
        // (A file the reading thread claimed may be loading there already.)
        if (otlp_seen_.load(std::memory_order_relaxed) || claimed_[file_id].exchange(true)) {
          sender.add(ReadHereStep{}, true);
          continue;
        }
        // A fatal error of building a trace waits until the document was read: a fault of
        // the document wins.
        size_t num_items = 0;
        std::exception_ptr deferred;
        const JaegerItemHandler handle = [&](JaegerItem& item) {
          if (deferred) return;
          try {
            sender.add(name_and_make_facts(builder.build(item, file_id, sender.lines()), naming,
                                           options_.caching_processes));
            ++num_items;
          } catch (const FatalError&) {
            deferred = std::current_exception();
          }
        };
        const Leniency counted_before = leniency;
        std::string error;
        bool read = false;
        try {
          read = reader.read(files_[file_id].native(), file_id, handle, sender.lines(), error);
        } catch (const std::bad_alloc&) {
          throw out_of_memory_reading(files_[file_id].native());
        }
        if (!read) {
          if (!reader.passed_over_otlp()) throw DocumentFault(error);
          // (Passed over before any item: the reading thread reads the file from its start.)
          leniency = counted_before;
          sender.drop_lines();
          otlp_seen_.store(true, std::memory_order_relaxed);
          sender.add(ReadHereStep{}, true);
          continue;
        }
        if (deferred) std::rethrow_exception(deferred);
        sender.add(FileEndStep{num_items}, true);
      }
    });
  }

  const RunOptions& options_;
  const size_t count_;
  std::vector<fs::path> files_;
  std::vector<Leniency> leniency_;                // each worker's own
  std::deque<BoundedQueue<WorkerBatch>> queues_;  // each worker's steps, in its files' order
  std::atomic<bool> otlp_seen_{false};
  // For each file, whether a worker or the reading thread took it: the first one reads it.
  std::unique_ptr<std::atomic<bool>[]> claimed_;
  std::vector<std::thread> threads_;
};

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
  // The traces the end-points' records took.
  void give(std::vector<TraceStep>&& traces) {
    const std::lock_guard<std::mutex> lock(mutex_);
    spent_traces_.push_back(std::move(traces));
  }
  void free_given() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      freeing_.swap(spent_);
      freeing_traces_.swap(spent_traces_);
    }
    // (Outside the lock; the lists keep their room.)
    freeing_.clear();
    freeing_traces_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<ReadBatch> spent_;
  std::vector<std::vector<TraceStep>> spent_traces_;
  std::vector<ReadBatch> freeing_;  // the reading thread's alone
  std::vector<std::vector<TraceStep>> freeing_traces_;
};

// With file workers, the OTLP traces are handed over by as many threads (idle by then, as the
// workers leave OTLP files to the reading thread): share k builds the items of traces k,
// k + n, ... (OtlpReader::ItemMaker), their traces, names them and makes their facts, into a
// queue of its own, with a leniency of its own; the reading thread takes the traces in their
// order, one from each queue in turn, and passes them on as its own, with the lines written
// before each. A fatal error of a share ends the hand-over when its trace's turn comes, as
// on one thread.
struct HandOverEnd {
  size_t repeated_spans = 0;  // left out by the share's item maker
};
using HandOverBatch = StepBatch<TraceStep, HandOverEnd, ErrorStep>;

class SharedHandOver {
 public:
  SharedHandOver(const RunOptions& options, OtlpReader& reader, const SpanTagKeys& span_tags,
                 size_t count)
      : options_(options), reader_(reader), span_tags_(span_tags), count_(count) {}
  ~SharedHandOver() {
    for (BoundedQueue<HandOverBatch>& queue : queues_) queue.close();
    for (std::thread& thread : threads_) thread.join();
  }
  SharedHandOver(const SharedHandOver&) = delete;
  SharedHandOver& operator=(const SharedHandOver&) = delete;

  // Hands every trace over to `on_trace`, the lines before each to `lines`; returns the
  // repeated spans left out. The shares' lenient readings are added to `leniency`.
  template <typename OnTrace>
  size_t run(HeldLines& lines, Leniency& leniency, OnTrace&& on_trace) {
    const size_t num_traces = reader_.num_traces();
    leniency_.assign(count_, Leniency(options_.lenient));
    for (size_t k = 0; k < count_; ++k) queues_.emplace_back(kQueuedBatches, kWakeAfterBatches);
    for (size_t k = 0; k < count_; ++k) threads_.emplace_back([this, k] { build_share(k); });
    std::vector<std::optional<HandOverBatch>> batches(count_);
    std::vector<size_t> taken(count_, 0);
    // The next step of share k, with the lines before it.
    const auto next_step = [&](size_t k) -> HandOverBatch::Step& {
      while (!batches[k] || taken[k] == batches[k]->steps.size()) {
        batches[k] = queues_[k].pop();
        taken[k] = 0;
        if (!batches[k]) throw Stopped();
      }
      HandOverBatch::Step& step = batches[k]->steps[taken[k]++];
      batches[k]->lines.add_next_to(step.num_lines, lines);
      if (auto* failed = std::get_if<ErrorStep>(&step.what)) std::rethrow_exception(failed->error);
      return step;
    };
    for (size_t i = 0; i < num_traces; ++i) {
      on_trace(std::move(std::get<TraceStep>(next_step(i % count_).what)));
      // (The shares are past trace i: it was taken.)
      reader_.release_built_before(i + 1);
    }
    size_t repeated = 0;
    for (size_t k = 0; k < count_; ++k) {
      repeated += std::get<HandOverEnd>(next_step(k).what).repeated_spans;
    }
    for (const Leniency& own : leniency_) leniency.add_counts(own);
    return repeated;
  }

 private:
  void build_share(size_t k) {
    StepSender<HandOverBatch> sender(queues_[k]);
    sender.run([&] {
      const SpanOptions span_options{options_.trace_output};
      OtlpReader::ItemMaker maker(reader_, span_tags_);
      TraceBuilder builder(span_options, &leniency_[k]);
      OperationNaming naming(span_options);
      JaegerItem item;
      for (size_t i = k; i < reader_.num_traces(); i += count_) {
        const uint64_t source_file = maker.build(i, item);
        sender.add(name_and_make_facts(builder.build(item, source_file, sender.lines()), naming,
                                       options_.caching_processes));
      }
      sender.add(HandOverEnd{maker.repeated_spans_dropped()}, true);
    });
  }

  const RunOptions& options_;
  OtlpReader& reader_;  // read by the shares; its memory released by run() as it goes
  const SpanTagKeys& span_tags_;
  const size_t count_;
  std::vector<Leniency> leniency_;                  // each share's own
  std::deque<BoundedQueue<HandOverBatch>> queues_;  // each share's traces, in their order
  std::vector<std::thread> threads_;
};

// The first stage: runs on its own thread until the input is read, an error ends it or the
// queue is closed. With `num_workers` file workers, the Jaeger files are read by them.
void read_and_build(const RunOptions& options, Leniency& leniency, BoundedQueue<ReadBatch>& queue,
                    SharedTask& loading, SpentBatches& spent, size_t num_workers,
                    size_t num_lines_threads) {
  StepSender<ReadBatch> sender(queue);
  // Whether this thread names the traces it builds: only while more than half of the queue
  // waits, that is while the calling thread, which names every trace not named yet, is the
  // slower one (as when OTLP traces are handed over, which are quick to build). Naming reads
  // nothing but the trace, so where it runs changes nothing.
  bool name_here = false;
  // Adds a step; every step but a trace sends its batch, waking the calling thread at once
  // after the last one.
  const auto send = [&](auto what) {
    constexpr bool is_last =
        std::is_same_v<decltype(what), DoneStep> || std::is_same_v<decltype(what), ErrorStep>;
    if (const size_t queued = sender.add(std::move(what), is_last)) {
      name_here = 2 * queued > kQueuedBatches;
      spent.free_given();
    }
  };
  try {
    std::deque<TaskThread> lines_threads(num_lines_threads);
    std::vector<TaskThread*> other_readers;
    for (TaskThread& thread : lines_threads) other_readers.push_back(&thread);
    // With file workers, the files this thread reads itself (OTLP ones) are loaded ahead on a
    // thread of their own: while OTLP files are read, no step wakes the calling thread.
    std::optional<SharedTaskThread> loader;
    if (num_workers > 0) loader.emplace(loading);
    const SpanOptions span_options{options.trace_output};
    TraceFileReader reader(&leniency);
    reader.read_otlp_lines_also_on(std::move(other_readers));
    reader.load_files_ahead_as(&loading);
    reader.keep_span_tags(span_options.tags_read());
    TraceBuilder builder(span_options, &leniency);
    OperationNaming naming(span_options);
    FileWorkers workers(options, num_workers);
    ReadProgress progress = ReadProgress::for_terminal();
    ReadEvents events;
    events.progress = &progress;
    events.file_read = [&](uint64_t) { send(FileReadStep{}); };
    if (num_workers > 0) {
      events.files_listed = [&](const std::vector<fs::path>& files) { workers.start(files); };
      events.read_elsewhere = [&](uint64_t file_id) {
        return workers.take_file(file_id, sender.lines(), [&](TraceStep&& step) {
          send(std::move(step));
          progress.tick();
        });
      };
      events.next_read_here = [&](uint64_t file_id) {
        return workers.claim_for_reading_thread(file_id);
      };
      events.hand_over_otlp = [&](OtlpReader& otlp, const SpanTagKeys& span_tags) {
        SharedHandOver shared(options, otlp, span_tags, num_workers);
        return shared.run(sender.lines(), leniency, [&](TraceStep&& step) {
          send(std::move(step));
          progress.tick();
        });
      };
    }
    const ReadSummary read = read_file_or_folder(
        options.input, reader,
        [&](JaegerItem& item, uint64_t source_file_id) {
          Trace trace = builder.build(item, source_file_id, sender.lines());
          // (With file workers, whose threads are idle then, this thread builds the traces
          // of OTLP files only, which the calling thread cannot keep up with.)
          if (name_here || workers.started()) {
            send(name_and_make_facts(std::move(trace), naming, options.caching_processes));
          } else {
            send(TraceStep{std::move(trace), {}, {}});
          }
          progress.tick();
        },
        sender.lines(), events);
    progress.finish();
    workers.add_leniency_to(leniency);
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
                                     Collecting& collecting, std::exception_ptr& deferred) {
  // After an error of collecting, the steps of the rest of its file are passed over, as the
  // traces after it would not have been built.
  if (deferred) {
    lines.skip_next(step.num_lines);
  } else {
    lines.add_next_in_place_to(step.num_lines, report);
  }
  if (auto* trace = std::get_if<TraceStep>(&step.what)) {
    if (deferred) return std::nullopt;
    try {
      collecting.add(*trace);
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
ReadSummary collect(BoundedQueue<ReadBatch>& queue, RunReport& report, Collecting& collecting,
                    SharedTask& loading, SpentBatches& spent) {
  std::exception_ptr deferred;  // a fatal error of collecting, until its file is read
  for (;;) {
    // (With no step to take, the next file is loaded here if the reading thread left it.)
    std::optional<ReadBatch> batch = queue.pop([&] { loading.run_if_pending(); });
    if (!batch) fatal("The reading of the input stopped");  // (only when the queue was closed)
    {
      // The report keeps views of the batch's lines, and so their texts, however this ends.
      struct KeepLines {
        RunReport& report;
        HeldLines& lines;
        ~KeepLines() { report.keep(std::move(lines)); }
      } keep_lines{report, batch->lines};
      for (ReadStep& step : batch->steps) {
        if (auto summary = take_step(step, batch->lines, report, collecting, deferred)) {
          return *summary;
        }
      }
    }
    spent.give(std::move(*batch));
    // Not behind the reading thread (less than half of the queue waits): the next file is
    // loaded here now rather than left to the busier thread.
    if (queue.size() < kWakeAfterBatches) loading.run_if_pending();
  }
}
}  // namespace reading

// With `num_workers` file workers beside the two stages, and `num_lines_threads` threads
// beside the reading thread for the lines of OTLP JSON Lines.
ReadSummary read_traces_on_threads(const RunOptions& options, Leniency& leniency, RunReport& report,
                                   Collecting& collecting, reading::SpentBatches& spent,
                                   size_t num_workers, size_t num_lines_threads) {
  SharedTask loading;
  BoundedQueue<reading::ReadBatch> queue(reading::kQueuedBatches, reading::kWakeAfterBatches);
  // Whatever way the second stage ends, the first one is stopped and waited for.
  const QueueThread<reading::ReadBatch> reader(queue, [&] {
    reading::read_and_build(options, leniency, queue, loading, spent, num_workers,
                            num_lines_threads);
  });
  return reading::collect(queue, report, collecting, loading, spent);
}

}  // namespace

fs::path analyze_file_or_folder(const RunOptions& options, RunReport& report) {
  RunCollector collector(options.caching_processes, options.trace_output);
  // What the reading thread is to free (the batches taken, and the traces the end-points'
  // records took); what is left goes at the end.
  reading::SpentBatches spent;
  // With three threads or more, the end-points' records are built beside the run-wide one.
  EndpointStage endpoints(
      options.caching_processes, options.threads >= 3,
      [&spent](std::vector<TraceStep>&& traces) { spent.give(std::move(traces)); });
  Collecting collecting{collector, endpoints};
  // The counts of the lenient readings, kept by the readers and builders of the first stage.
  Leniency leniency(options.lenient);
  // (The readers' buffers and OTLP spans go once the input is read.)
  // Threads beyond the two stages read files, from two on: a single worker, which loads its
  // files itself, reads no faster than the reading thread with the loads taken off it.
  const size_t num_workers =
      options.threads >= 4 ? std::min<size_t>(options.threads - 2, reading::kMaxFileWorkers) : 0;
  // While OTLP files are read, every thread but the calling one reads their lines (the
  // reading of 1 GB of JSON Lines: 0.30 s with eight threads, 0.265 s with twelve).
  const size_t num_lines_threads =
      num_workers > 0 ? std::min<size_t>(options.threads - 2, reading::kMaxLinesThreads) : 1;
  const ReadSummary read = options.threads >= 2
                               ? read_traces_on_threads(options, leniency, report, collecting,
                                                        spent, num_workers, num_lines_threads)
                               : read_traces_here(options, leniency, report, collecting);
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
  CollectedRun run = collector.take();
  endpoints.move_into(run);
  spent.free_given();  // (what the end-points' records took after the reading ended)
  process_and_fix_traces(input, std::move(run), report);
  return folder;
}

}  // namespace vandrel
