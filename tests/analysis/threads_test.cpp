// Whole runs with the input read on a thread of its own (--threads 2), with the end-points'
// records built beside the run-wide one (--threads 3), and with the files of a folder read by
// file workers besides (--threads 4: two workers; --threads 15: four), against runs on one
// thread (--threads 1): every output is the same, also when a run ends in a fatal error in the
// middle of the input, whichever stage or worker finds it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace vandrel {
namespace {
namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::run_vandrel;
using testing_support::TempDir;
using testing_support::write_file;

// A trace of a root span and its child; `extra_ref` adds a second parent reference to the
// child, which makes building the trace fail; `root` names the root's operation (and so the
// end-point).
std::string trace_json(const std::string& id, bool extra_ref = false,
                       const std::string& root = "entry") {
  const std::string child_refs =
      R"({"refType":"CHILD_OF","traceID":")" + id + R"(","spanID":")" + id + R"(a"})" +
      (extra_ref ? R"(,{"refType":"CHILD_OF","traceID":")" + id + R"(","spanID":"x"})" : "");
  return R"({"traceID":")" + id + R"(","spans":[)" + R"({"traceID":")" + id + R"(","spanID":")" +
         id + R"(a","operationName":")" + root +
         R"(","references":[],"startTime":1700000000000000,)"
         R"("duration":100,"tags":[{"key":"span.kind","type":"string","value":"server"}],)"
         R"("logs":[],"processID":"p1"},)" +
         R"({"traceID":")" + id + R"(","spanID":")" + id +
         R"(b","operationName":"call","references":[)" + child_refs +
         R"(],"startTime":1700000000000010,"duration":50,"tags":[{"key":"span.kind","type":)"
         R"("string","value":"client"}],"logs":[],"processID":"p2"}],)"
         R"("processes":{"p1":{"serviceName":"front","tags":[]},)"
         R"("p2":{"serviceName":"back","tags":[{"key":"zone","type":"string","value":"z"}]}}})";
}

// A trace of a root span with `children` client spans below it, calling 64 operations in turn:
// a record of such a trace is large enough to be written on two threads.
std::string wide_trace_json(const std::string& id, const std::string& root, int children) {
  const auto span = [&](const std::string& span_id, const std::string& parent,
                        const std::string& operation, const char* kind, const char* process) {
    std::string refs;
    if (!parent.empty()) {
      refs = R"({"refType":"CHILD_OF","traceID":")" + id + R"(","spanID":")" + parent + R"("})";
    }
    return R"({"traceID":")" + id + R"(","spanID":")" + span_id + R"(","operationName":")" +
           operation + R"(","references":[)" + refs +
           R"(],"startTime":1700000000000000,"duration":100,"tags":[{"key":"span.kind",)"
           R"("type":"string","value":")" +
           kind + R"("}],"logs":[],"processID":")" + process + R"("})";
  };
  std::string spans = span(id + "r", "", root, "server", "p1");
  for (int i = 0; i < children; ++i) {
    spans += "," + span(id + "c" + std::to_string(i), id + "r", "call" + std::to_string(i % 64),
                        "client", "p2");
  }
  return R"({"traceID":")" + id + R"(","spans":[)" + spans +
         R"(],"processes":{"p1":{"serviceName":"front","tags":[]},)"
         R"("p2":{"serviceName":"back","tags":[]}}})";
}

// One OTLP span of trace `trace` (32 hex digits are made of its id), as a document.
// With `text_status`, the span has an http.status_code as a text, which only a lenient reading
// takes (the trace cannot be built otherwise).
std::string otlp_span(const std::string& trace, const std::string& span, const std::string& parent,
                      const std::string& service, bool text_status = false) {
  const std::string trace_id = std::string(32 - trace.size(), '0') + trace;
  return R"({"resourceSpans":[{"resource":{"attributes":[{"key":"service.name","value":)"
         R"({"stringValue":")" +
         service + R"("}}]},"scopeSpans":[{"spans":[{"traceId":")" + trace_id + R"(","spanId":")" +
         span + R"(","parentSpanId":")" + parent + R"(","name":"op","kind":2,)" +
         (text_status
              ? R"("attributes":[{"key":"http.status_code","value":{"stringValue":"503"}}],)"
              : "") +
         R"("startTimeUnixNano":"1700000000000000000",)"
         R"("endTimeUnixNano":"1700000000100000000"}]}]}]})";
}

// JSON Lines of OTLP traces e{last} down to e{first}, one span each, a child a2 of its root a1
// with an attribute of `padding` bytes.
std::string otlp_padded_children(int first, int last, size_t padding) {
  std::string lines;
  const std::string pad = R"("attributes":[{"key":"pad","value":{"stringValue":")" +
                          std::string(padding, 'x') + "\"}}],";
  for (int n = last; n >= first; --n) {
    std::string span =
        otlp_span("e" + std::to_string(n), "00000000000000a2", "00000000000000a1", "back");
    span.insert(span.find(R"("startTimeUnixNano")"), pad);
    lines += span + "\n";
  }
  return lines;
}

// JSON Lines of one-span OTLP traces e{first} to e{last}, each with a text status when asked.
std::string otlp_lines(int first, int last, bool text_status) {
  std::string lines;
  for (int n = first; n <= last; ++n) {
    lines +=
        otlp_span("e" + std::to_string(n), "00000000000000a1", "", "front", text_status) + "\n";
  }
  return lines;
}

// One OTLP document of `count` one-span traces e0, e1, ...
std::string otlp_document(int count) {
  std::string spans;
  for (int n = 0; n < count; ++n) {
    const std::string id = "e" + std::to_string(n);
    spans += std::string(n == 0 ? "" : ",") + R"({"traceId":")" + std::string(32 - id.size(), '0') +
             id + R"(","spanId":"00000000000000a1","parentSpanId":"","name":"op","kind":2,)" +
             R"("startTimeUnixNano":"1700000000000000000",)" +
             R"("endTimeUnixNano":"1700000000100000000"})";
  }
  return R"({"resourceSpans":[{"resource":{"attributes":[{"key":"service.name","value":)"
         R"({"stringValue":"front"}}]},"scopeSpans":[{"spans":[)" +
         spans + "]}]}]}";
}

std::string document(const std::vector<std::string>& traces, const std::string& tail = "") {
  std::string data;
  for (const std::string& t : traces) data += (data.empty() ? "" : ",") + t;
  return R"({"data":[)" + data + R"(],"total":0,"limit":0,"offset":0)" + tail + "}";
}

// Everything a run shows: exit status, both streams and every file it leaves, with the
// folder's own path taken out.
std::map<std::string, std::string> outputs(const std::string& folder,
                                           const testing_support::RunResult& run) {
  const auto neutral = [&](std::string text) {
    for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at)) {
      text.replace(at, folder.size(), "{dir}");
    }
    return text;
  };
  std::map<std::string, std::string> out;
  out["status"] = std::to_string(run.status);
  out["stdout"] = neutral(run.out);
  out["stderr"] = neutral(run.err);
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    out[name] = entry.is_regular_file() ? neutral(read_file(entry.path().string())) : "<folder>";
  }
  return out;
}

// One thread; two stages; the end-points' records beside; two file workers (4 threads), three
// (5, with three threads reading OTLP lines) and four (8, with six); four file workers with
// eleven threads reading OTLP lines and four sharing the OTLP hand-over (15).
constexpr int kThreadCounts[] = {1, 2, 3, 4, 5, 8, 15};

TEST(Threads, AnyNumberOfThreadsWritesTheSame) {
  const std::string good = document({trace_json("t1"), trace_json("t2"), trace_json("t1")});
  const std::string two_endpoints = document({trace_json("t1"), trace_json("t2", false, "other"),
                                              trace_json("t3"), trace_json("t4", false, "other")});
  // Records large enough for the report in two parts and the dump on a thread of its own.
  const std::string two_large_endpoints =
      document({wide_trace_json("w1", "entry", 4200), wide_trace_json("w2", "other", 4200)});
  const struct {
    const char* name;
    std::map<std::string, std::string> files;
    const char* error;         // the start of the fatal message, "" for a complete run
    const char* blocked = "";  // a folder made where the run writes a file
    bool lenient = false;
    const char* blocked_too = "";  // and another
  } cases[] = {
      {"three good files",
       {{"a.json", good},
        {"b.json", document({trace_json("t3")})},
        {"c.json", document({trace_json("t4"), trace_json("t5")})}},
       ""},
      {"a document fault after good files",
       {{"a.json", good},
        {"b.json", document({trace_json("t3")}, ",\"total\":1")},
        {"c.json", good}},
       "duplicate field `total`"},
      {"a trace that cannot be built",
       {{"a.json", good},
        {"b.json", document({trace_json("t3"), trace_json("t4", true)})},
        {"c.json", good}},
       "Span 't4b' has 2 parent-references."},
      {"a trace that cannot be built and a document fault after it",
       {{"a.json", good},
        {"b.json", document({trace_json("t3", true), trace_json("t4")}, ",\"limit\":\"x\"")}},
       "duplicate field `limit`"},
      {"two traces that cannot be built in one file",
       {{"a.json", document({trace_json("t1"), trace_json("t2"), trace_json("t3", true),
                             trace_json("t4", true), trace_json("t5")})}},
       "Span 't3b' has 2 parent-references."},
      {"a third trace that cannot be built and a document fault after it",
       {{"a.json",
         document({trace_json("t1"), trace_json("t2"), trace_json("t3", true), trace_json("t4")},
                  ",\"offset\":[]")}},
       "duplicate field `offset`"},
      {"lenient readings",
       {{"a.json",
         document({trace_json("t1", true), trace_json("t2", true), trace_json("t3", true),
                   trace_json("t4", true), trace_json("t5", true), trace_json("t6", true)})}},
       "",
       "",
       true},
      // Lenient readings counted by two workers, in files the calling thread takes in turn.
      {"lenient readings in several files",
       {{"a.json", document({trace_json("t1", true), trace_json("t2")})},
        {"b.json", document({trace_json("t3", true)})},
        {"c.json", document({trace_json("t4", true), trace_json("t5", true)})},
        {"d.json", document({trace_json("t6", true)})},
        {"e.json", document({trace_json("t7", true)})}},
       "",
       "",
       true},
      // Files after the failing one are read ahead by the other worker, and left unused.
      {"a document fault in the fourth of five files",
       {{"a.json", good},
        {"b.json", document({trace_json("t3")})},
        {"c.json", document({trace_json("t4")})},
        {"d.json", document({trace_json("t5")}, ",\"total\":1")},
        {"e.json", document({trace_json("t6", true)})}},
       "duplicate field `total`"},
      {"a trace that cannot be built in the third of four files",
       {{"a.json", good},
        {"b.json", document({trace_json("t3")})},
        {"c.json", document({trace_json("t4", true), trace_json("t5")})},
        {"d.json", document({trace_json("t6")})}},
       "Span 't4b' has 2 parent-references."},
      {"an unreadable file among good ones",
       {{"a.json", good}, {"b.json", "{\"data\":["}, {"c.json", good}, {"d.json", good}},
       "EOF while parsing a list"},
      {"entries that are not read between the files",
       {{"a.json", good},
        {"b.txt", "not a trace"},
        {"c.json", document({trace_json("t3")})},
        {"d.JSON", "not read either"},
        {"e.json", document({trace_json("t4")})}},
       ""},
      {"no file to read", {{"a.txt", "not a trace"}}, "No data in Stats"},
      // OTLP traces are handed over after the last file, spans of one trace from two files.
      {"OTLP files beside Jaeger files",
       {{"a.json", good},
        {"b.jsonl", otlp_span("e1", "00000000000000a1", "", "front") + "\n" +
                        otlp_span("e2", "00000000000000b1", "", "front") + "\n"},
        {"c.json", otlp_span("e1", "00000000000000a2", "00000000000000a1", "back")}},
       ""},
      // A worker passes the OTLP file over to the reading thread, which reads every file
      // after it too, the Jaeger ones included.
      {"Jaeger files around OTLP files",
       {{"a.json", good},
        {"b.json", document({trace_json("t3")})},
        {"c.json", otlp_span("e1", "00000000000000a1", "", "front")},
        {"d.json", document({trace_json("t4"), trace_json("t1")})},
        {"e.jsonl", otlp_span("e1", "00000000000000a2", "00000000000000a1", "back") + "\n"},
        {"f.json", document({trace_json("t5")})}},
       ""},
      // The OTLP traces are handed over by two threads with file workers, each trace in its
      // turn: a trace that cannot be built ends the run there, lenient readings are counted.
      {"an OTLP trace that cannot be built among others",
       {{"a.jsonl", otlp_lines(1, 4, false)},
        {"b.jsonl", otlp_lines(5, 8, false) +
                        otlp_span("f6", "00000000000000c1", "", "front", true) + "\n" +
                        otlp_lines(9, 12, false)}},
       "The key 'http.status_code' does not contain a number."},
      {"OTLP traces read leniently",
       {{"a.jsonl", otlp_lines(1, 6, true)}, {"b.jsonl", otlp_lines(7, 9, false)}},
       "",
       "",
       true},
      // The store's memory goes back as the traces are handed over: traces whose spans lie
      // in many blocks, the later spans of the first traces in the last ones.
      {"OTLP traces with spans in many blocks of the store",
       {{"a.jsonl", otlp_lines(1, 2000, false)}, {"b.jsonl", otlp_padded_children(1, 2000, 2000)}},
       ""},
      {"an OTLP file and a Jaeger document fault",
       {{"a.json", otlp_span("e1", "00000000000000a1", "", "front")},
        {"b.json", document({trace_json("t3")}, ",\"total\":1")}},
       "duplicate field `total`"},
      // With two threads the CSV is made in two parts and the dump written on a thread of its
      // own; a file that cannot be written fails as when one thread writes both, with the same
      // files left.
      {"a dump that cannot be written",
       {{"a.json", good}},
       "Failed to open file",
       "Stats/cummulative_trace_stats_uncorrected.json"},
      {"a report that cannot be written before its dump",
       {{"a.json", good}},
       "Writing to file",
       "Stats/cummulative_trace_stats.csv"},
      // An end-point's dump is written behind the next record's work: a failure ends the run
      // before that work's lines and files, whichever end-point comes first.
      {"the dump of one of two end-points cannot be written",
       {{"a.json", two_endpoints}},
       "Failed to open file",
       "Stats/front_entry.json"},
      {"the dump of the other end-point cannot be written",
       {{"a.json", two_endpoints}},
       "Failed to open file",
       "Stats/front_other.json"},
      {"an end-point's report cannot be written",
       {{"a.json", two_endpoints}},
       "Writing to file",
       "Stats/front_other.csv"},
      {"the run-wide dump after the end-points cannot be written",
       {{"a.json", two_endpoints}},
       "Failed to open file",
       "Stats/cummulative_trace_stats.json"},
      // The same with large records, whose dumps are written behind the next record's work.
      {"large records written", {{"a.json", two_large_endpoints}}, ""},
      {"the dump of one of two large end-points cannot be written",
       {{"a.json", two_large_endpoints}},
       "Failed to open file",
       "Stats/front_entry.json"},
      {"the dump of the other large end-point cannot be written",
       {{"a.json", two_large_endpoints}},
       "Failed to open file",
       "Stats/front_other.json"},
      {"the large run-wide dump before the end-points cannot be written",
       {{"a.json", two_large_endpoints}},
       "Failed to open file",
       "Stats/cummulative_trace_stats_uncorrected.json"},
      // With two threads the call-chain files are written while the run-wide record is
      // repaired and written; their failure is raised at the end, after that record's.
      {"a call-chain file that cannot be written",
       {{"a.json", two_endpoints}},
       "Failed to write cchain-files.",
       "CallChain/front_entry.cchain"},
      {"the run-wide dump and a call-chain file cannot be written",
       {{"a.json", two_endpoints}},
       "Failed to open file",
       "Stats/cummulative_trace_stats.json",
       false,
       "CallChain/front_other.cchain"},
  };
  for (const auto& c : cases) {
    std::map<int, std::map<std::string, std::string>> results;  // by the number of threads
    for (int threads : kThreadCounts) {
      TempDir dir("threads");
      for (const auto& [name, content] : c.files) write_file(dir.path() + "/" + name, content);
      for (const char* blocked : {c.blocked, c.blocked_too}) {
        if (*blocked) fs::create_directories(dir.path() + "/" + blocked + "/x");
      }
      std::vector<std::string> args = {"--threads", std::to_string(threads), "-t", dir.path()};
      if (c.lenient) args.insert(args.begin(), "--lenient");
      const auto run = run_vandrel(args);
      results[threads] = outputs(dir.path(), run);
      EXPECT_EQ(run.status, *c.error ? 101 : 0) << c.name;
      EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << c.name << ": " << run.err;
      if (*c.blocked_too) {
        EXPECT_TRUE(run.err.ends_with("\nFailed to write cchain-files.\n")) << run.err;
      }
    }
    for (int threads : kThreadCounts) {
      EXPECT_EQ(results[1], results[threads]) << c.name << ", " << threads;
    }
    // (Each lenient case uses one reading six times, in files read by different threads.)
    if (c.lenient) {
      EXPECT_NE(results[15]["report.txt"].find("Lenient reading: 6 times "), std::string::npos)
          << c.name << ": " << results[15]["report.txt"];
    }
  }
}

// The reading thread reads the OTLP document listed first itself, slowly enough for the workers
// to take the small Jaeger files after it (the other workers' files: one in two with two
// workers, three in four with four), so that the last file it reads itself is followed by one
// a worker read. No load of that file may be started, or still run when the OTLP traces are
// handed over: under the sanitizers such a load fails the run. The outputs are those of one
// thread, the page with its service map included.
TEST(Threads, FilesReadByWorkersAfterTheLastOneReadHere) {
  const std::string otlp = otlp_document(2000);
  std::map<int, std::map<std::string, std::string>> results;  // by the number of threads
  for (int threads : kThreadCounts) {
    TempDir dir("threads_order");
    for (int n = 0; n < 8; ++n) {
      const std::string id = "t" + std::to_string(n);
      write_file(dir.path() + "/" + id + ".json", document({trace_json(id)}));
    }
    // (Written over in place: the listing keeps its order.)
    const fs::path first = fs::directory_iterator(dir.path())->path();
    write_file(first.string(), otlp);
    const auto run = run_vandrel({"--threads", std::to_string(threads), "--html", dir.path()});
    EXPECT_EQ(run.status, 0) << threads << ": " << run.err;
    results[threads] = outputs(dir.path(), run);
    results[threads].erase(first.filename().string());  // (the input, long)
    EXPECT_EQ(results[1], results[threads]) << threads;
  }
  EXPECT_NE(results[15]["report.txt"].find("Read 2007 traces in total from 8 files."),
            std::string::npos)
      << results[15]["report.txt"];
}

TEST(Threads, CountMustBeAPositiveNumber) {
  TempDir dir("threads_usage");
  for (const char* value : {"0", "-1", "x", "", "1025"}) {
    const auto run = run_vandrel({"--threads", value, dir.path()});
    EXPECT_EQ(run.status, 2) << value;
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace vandrel
