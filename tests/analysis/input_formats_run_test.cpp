// Whole runs of the built executable on the inputs beyond strict Jaeger exports: --lenient on
// the real exports the strict rules refuse, OTLP exports against their Jaeger twins,
// compressed copies, the file names read, and bad inputs that end the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "raw/jaeger_document.h"
#include "raw/otlp_reader.h"
#include "raw/padded_buffer.h"
#include "support/compress.h"
#include "support/run_binary.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using testing_support::gzip;
using testing_support::read_file;
using testing_support::run_vandrel;
using testing_support::TempDir;
using testing_support::write_file;
using testing_support::zstd;

// The macro and the literals join at compile time, so this is a plain path below the source
// folder. Both folder constants end in a slash because the tests append file names to them
// directly.
const std::string kRealFolder = VANDREL_SOURCE_DIR "/../shared/data/real/";
const std::string kOtlpFolder = VANDREL_SOURCE_DIR "/../shared/data/otlp/";

// An empty `piece` is found in any text, so an expectation built on one would pass without
// checking anything.
bool contains(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

// The files below `folder` (relative paths) with their contents.
std::map<std::string, std::string> files_below(const fs::path& folder) {
  // Keys are paths relative to `folder`, which lets two analysed folders at different places be
  // matched name by name.
  std::map<std::string, std::string> files;
  // A missing folder gives an empty map, where the iterator below would throw. compare_outputs
  // relies on this: a sub-folder that neither run created compares equal.
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), folder).string()] = read_file(entry.path().string());
    }
  }
  return files;
}

// Whether two analysed folders wrote the same statistics, call-chain and trace files; the
// first difference otherwise.
std::string compare_outputs(const std::string& a, const std::string& b) {
  // report.txt is not among the compared outputs: it holds the path of the analysed folder, which
  // differs between two temporary folders. Tests that care about the report look into it through
  // report_of.
  for (const char* sub : {"Stats", "CallChain", "Traces"}) {
    const auto fa = files_below(fs::path(a) / sub);
    const auto fb = files_below(fs::path(b) / sub);
    // Without this check two runs that wrote nothing would compare equal, and a test would pass on
    // no evidence. It looks at the first folder alone; a second folder without Stats is caught
    // below, as the first name is then missing there.
    if (fa.empty() && std::string(sub) == "Stats") return "no Stats in " + a;
    // This loop proves that every file of the first folder is in the second with the same bytes.
    // The reverse direction is left to the size check after it.
    for (const auto& [name, content] : fa) {
      const auto it = fb.find(name);
      if (it == fb.end()) return std::string(sub) + "/" + name + " only in the first";
      if (it->second != content) return std::string(sub) + "/" + name + " differs";
    }
    // Once the loop has passed, a different size can only mean extra files in the second folder:
    // with {x} against {x, y} the loop finds x equal, and 1 != 2 tells of y without naming it.
    if (fa.size() != fb.size()) return std::string(sub) + " has more files in the second";
  }
  // The empty string stands for equality. Callers compare the result with "" so that a failing
  // test prints the difference itself.
  return "";
}

std::string report_of(const std::string& folder) {
  return read_file(folder + "/report.txt");
}

// Runs each export twice in one folder, strict first. The order matters: the strict run must leave
// no Stats behind, so the Stats found at the end of the case can only come from the lenient run.
TEST(InputFormatsRun, LenientReadsTheRealExportsTheStrictRulesRefuse) {
  // A checkout without the shared data skips the test and does not fail it.
  if (!fs::is_directory(kRealFolder)) GTEST_SKIP() << "no real exports";
  // `strict_error` is the whole of standard error without its final line feed, while `issues` are
  // pieces looked for anywhere in report.txt. `traces` is the count in the summary line of the
  // lenient run. A change of wording in the executable has to be repeated here.
  const struct {
    const char* file;
    const char* strict_error;
    int traces;
    std::vector<std::string> issues;
  } cases[] = {
      {"14-otel-java-python-cats-with-error.json",
       "Expected tags of process 'p1' to be objects with a string key and a string value",
       1,
       {"Lenient reading: 6 times a process tag value that is not a text",
        "Ignored Unknown key process.pid="}},
      {"15-otel-java-cats-db-fanout.json",
       "Expected tags of process 'p1' to be objects with a string key and a string value",
       1,
       {"Lenient reading: 5 times a process tag value that is not a text"}},
      {"16-otel-erlang-hellgate-ui-download.json",
       "missing field `total` at line 8944 column 1",
       20,
       {"Lenient reading: 1 times no `total`, `limit`, `offset` (or null)"}},
      {"17-otel-erlang-hellgate-many-roots.json",
       "missing field `references` at line 52 column 17",
       1,
       {"Lenient reading: 1 times no `total`, `limit`, `offset` (or null)",
        "Lenient reading: 15 times a span without `references`", "with 15 roots"}},
      {"18-istio-envoy-503.json",
       "The key 'http.status_code' does not contain a number. Value = String(\"503\")",
       1,
       {"Lenient reading: 1 times `http.status_code` as a text that is a JSON integer "
        "(`\"503\"`)"}},
      {"19-istio-envoy-403-single-trace-object.json",
       "missing field `data` at line 427 column 1",
       1,
       {"Lenient reading: 1 times a bare trace object (`traceID`, `spans`, `processes`) "
        "instead of the envelope",
        "Lenient reading: 2 times `http.status_code` as a text that is a JSON integer"}},
  };
  for (const auto& c : cases) {
    // A new folder per case keeps the outputs and call-chain files of one export away from the
    // next, and makes the expected file count 1.
    TempDir dir("lenient_real");
    fs::copy_file(kRealFolder + c.file, dir.path() + "/" + c.file);
    const auto strict = run_vandrel({dir.path()});
    EXPECT_EQ(strict.status, 101) << c.file;
    EXPECT_EQ(strict.err, std::string(c.strict_error) + "\n") << c.file;
    EXPECT_FALSE(fs::exists(dir.path() + "/Stats")) << c.file;

    const auto lenient = run_vandrel({"--lenient", dir.path()});
    // An ASSERT, since the checks after it read outputs that exist only after a complete run; a
    // failure here also ends the remaining cases.
    ASSERT_EQ(lenient.status, 0) << c.file << ": " << lenient.err;
    EXPECT_TRUE(contains(lenient.out,
                         "Read " + std::to_string(c.traces) + " traces in total from 1 files."))
        << c.file;
    const std::string report = report_of(dir.path());
    for (const std::string& line : c.issues) EXPECT_TRUE(contains(report, line)) << c.file << line;
    EXPECT_TRUE(fs::exists(dir.path() + "/Stats/cummulative_trace_stats.csv")) << c.file;
  }
  // The status text counts as the status: both Envoy spans of 19 failed with 403.
  TempDir dir("lenient_status");
  // A folder of its own again, because those of the loop are removed with their TempDir at the end
  // of each round.
  fs::copy_file(kRealFolder + "19-istio-envoy-403-single-trace-object.json",
                dir.path() + "/t.json");
  ASSERT_EQ(run_vandrel({"--lenient", dir.path()}).status, 0);
  const std::string csv = read_file(dir.path() + "/Stats/cummulative_trace_stats.csv");
  // Columns are separated by "; " and numbers carry a decimal comma, so `0,046` is one value and
  // not two columns. The row is compared as one piece of text, so a new or moved column in this
  // stretch breaks it.
  EXPECT_TRUE(contains(csv,
                       "app2.default/app2.default.svc.cluster.local:1323/*; 1; 1; 0,046; --; "
                       "0,046; 0,046; 1; --; 0,046; 1; 0"))
      << csv;
}

// The strict runs of the real exports that read are not touched by the flag.
TEST(InputFormatsRun, LenientChangesNothingOnExportsThatKeepTheRules) {
  if (!fs::is_directory(kRealFolder)) GTEST_SKIP() << "no real exports";
  // Exports chosen because the strict rules accept them: the strict run below has to end with
  // status 0.
  for (const char* file :
       {"01-trainticket-mongo422-route.json", "11-otel-python-api-to-worker.json",
        "13-otel-python-inference-api.json", "24-duo-rust-decimal-ids.json"}) {
    // Two folders, since a run writes its outputs beside its input. In a shared folder the second
    // run would overwrite the first one's files and read its call-chain files back, and nothing
    // would be left to compare.
    TempDir strict("strict"), lenient("lenient");
    fs::copy_file(kRealFolder + file, strict.path() + "/t.json");
    fs::copy_file(kRealFolder + file, lenient.path() + "/t.json");
    // `-t` makes the run write trace files, so that compare_outputs has a Traces folder to compare
    // besides the statistics and call chains.
    ASSERT_EQ(run_vandrel({"-t", strict.path()}).status, 0) << file;
    ASSERT_EQ(run_vandrel({"-t", "--lenient", lenient.path()}).status, 0) << file;
    EXPECT_EQ(compare_outputs(strict.path(), lenient.path()), "") << file;
    // compare_outputs leaves the report out, so the absence of lenient notes is checked here on
    // its own.
    EXPECT_FALSE(contains(report_of(lenient.path()), "Lenient reading")) << file;
  }
}

// The Jaeger export of the records an OTLP file maps to, traces in the order of their first
// span, as the run hands them over.
std::string jaeger_twin(const std::string& otlp_text) {
  // The text is copied in through the pointer that reserve returns, and set_size then states how
  // many bytes are valid. view() is called only after both steps.
  PaddedBuffer text;
  otlp_text.copy(text.reserve(otlp_text.size()), otlp_text.size());
  text.set_size(otlp_text.size());
  OtlpReader reader;
  // The kind has to be detected first, as read takes it as an argument.
  const DocumentKind kind = reader.detect(text.view());
  std::string error;
  // EXPECT and not ASSERT: a gtest ASSERT returns without a value and does not compile in a
  // function that returns a string. After a failed read the function goes on, with the failure and
  // its error text recorded.
  EXPECT_TRUE(reader.read(text.view(), kind, "twin", 0, error)) << error;
  std::vector<JaegerItem> items;
  // The items are copied out of the callback and turned into text while `text` and `reader` are
  // still in scope, so that nothing an item may point to is gone by then.
  reader.hand_over([&](JaegerItem& item, uint64_t) { items.push_back(item); });
  return testing_raw::jaeger_document(items);
}

// Compares two ways into the analysis: an OTLP file read directly, and the same spans written out
// as a Jaeger document first. The twin comes from OtlpReader itself, so the mapping as such is
// pinned by the hand-written twin of the next test.
TEST(InputFormatsRun, RealOtlpExportsGiveTheStatisticsOfTheirJaegerTwins) {
  if (!fs::is_directory(kOtlpFolder)) GTEST_SKIP() << "no real OTLP exports";
  size_t compared = 0;
  for (const auto& entry : fs::directory_iterator(kOtlpFolder)) {
    const std::string name = entry.path().filename().string();
    // The folder also holds a note on its contents, which is no input and would upset the count at
    // the end.
    if (name == "SOURCES.md") continue;
    TempDir otlp("otlp_real"), twin("otlp_twin");
    fs::copy_file(entry.path(), otlp.path() + "/" + name);
    // The twin is one Jaeger document named twin.json whatever the source is called, so a source
    // in JSON Lines also becomes a single document.
    write_file(twin.path() + "/twin.json", jaeger_twin(read_file(entry.path().string())));
    // (Envoy's http.status_code "200" needs --lenient in both forms.)
    const auto a = run_vandrel({"--lenient", "-t", otlp.path()});
    const auto b = run_vandrel({"--lenient", "-t", twin.path()});
    ASSERT_EQ(a.status, 0) << name << ": " << a.err;
    ASSERT_EQ(b.status, 0) << name << ": " << b.err;
    // Shows that the file was taken as OTLP; equal outputs alone would not tell which reader
    // handled it.
    EXPECT_TRUE(contains(a.out, "Reading OTLP spans from '" + otlp.path() + "/" + name + "'"));
    EXPECT_EQ(compare_outputs(otlp.path(), twin.path()), "") << name;
    ++compared;
  }
  // Guards against a loop that passes because it compared nothing. An export added to or removed
  // from the folder needs this number changed too.
  EXPECT_EQ(compared, 7u);
}

// One OTLP document and its Jaeger twin written by hand after the mapping: kinds by number
// and by name, a status code from http.response.status_code, an ERROR status that becomes an
// error log, two resources, a trace whose parent span is missing.
TEST(InputFormatsRun, HandCheckedOtlpDocumentAndItsJaegerTwin) {
  // The same trace id stands in upper case on the first span and in lower case on the others, and
  // the twin expects one trace with the lower-case id. Times are in nanoseconds, as text or as a
  // number: the first span starts at 1700000000000000000 and lasts 5000000, which the twin states
  // in microseconds as 1700000000000000 and 5000.
  const std::string otlp = R"({"resourceSpans":[
{"resource":{"attributes":[{"key":"service.name","value":{"stringValue":"front"}},
  {"key":"hostname","value":{"stringValue":"h1"}}]},
 "scopeSpans":[{"scope":{"name":"lib"},"spans":[
  {"traceId":"0AF7651916CD43DD8448EB211C80319C","spanId":"b7ad6b7169203331","name":"GET /api",
   "kind":2,"startTimeUnixNano":"1700000000000000000","endTimeUnixNano":"1700000000005000000",
   "attributes":[{"key":"http.response.status_code","value":{"intValue":"200"}}]},
  {"traceId":"0af7651916cd43dd8448eb211c80319c","spanId":"00f067aa0ba902b7",
   "parentSpanId":"b7ad6b7169203331","name":"call back","kind":"SPAN_KIND_CLIENT",
   "startTimeUnixNano":1700000000001000000,"endTimeUnixNano":"1700000000004000000"}]}]},
{"resource":{"attributes":[{"key":"service.name","value":{"stringValue":"back"}}]},
 "scopeSpans":[{"spans":[
  {"traceId":"0af7651916cd43dd8448eb211c80319c","spanId":"1111111111111111",
   "parentSpanId":"00f067aa0ba902b7","name":"work","kind":2,
   "startTimeUnixNano":"1700000000002000000","endTimeUnixNano":"1700000000003500000",
   "status":{"code":2,"message":"boom"},
   "attributes":[{"key":"http.status_code","value":{"intValue":500}}]},
  {"traceId":"9999","spanId":"2222222222222222","parentSpanId":"ffffffffffffffff","name":"work",
   "kind":2,"startTimeUnixNano":"1700000001000000000","endTimeUnixNano":"1700000001000400000"}]}]}]})";
  // Expected mapping: `service.name` becomes the process name and is no tag, while `hostname`
  // stays a process tag. Process ids start again in each trace, so "back" is p2 in the first and
  // p1 in the second. Derived tags follow the span's own attributes. The error log is stamped with
  // the end of its span: 1700000000002000 + 1500 = 1700000000003500.
  const std::string twin = R"({"data":[
{"traceID":"0af7651916cd43dd8448eb211c80319c","spans":[
 {"traceID":"0af7651916cd43dd8448eb211c80319c","spanID":"b7ad6b7169203331",
  "operationName":"GET /api","references":[],"startTime":1700000000000000,"duration":5000,
  "tags":[{"key":"http.response.status_code","type":"int64","value":200},
   {"key":"span.kind","type":"string","value":"server"},
   {"key":"otel.scope.name","type":"string","value":"lib"},
   {"key":"http.status_code","type":"int64","value":200}],"logs":[],"processID":"p1"},
 {"traceID":"0af7651916cd43dd8448eb211c80319c","spanID":"00f067aa0ba902b7",
  "operationName":"call back","references":[{"refType":"CHILD_OF",
   "traceID":"0af7651916cd43dd8448eb211c80319c","spanID":"b7ad6b7169203331"}],
  "startTime":1700000000001000,"duration":3000,
  "tags":[{"key":"span.kind","type":"string","value":"client"},
   {"key":"otel.scope.name","type":"string","value":"lib"}],"logs":[],"processID":"p1"},
 {"traceID":"0af7651916cd43dd8448eb211c80319c","spanID":"1111111111111111",
  "operationName":"work","references":[{"refType":"CHILD_OF",
   "traceID":"0af7651916cd43dd8448eb211c80319c","spanID":"00f067aa0ba902b7"}],
  "startTime":1700000000002000,"duration":1500,
  "tags":[{"key":"http.status_code","type":"int64","value":500},
   {"key":"span.kind","type":"string","value":"server"},
   {"key":"otel.status_code","type":"string","value":"ERROR"},
   {"key":"otel.status_description","type":"string","value":"boom"},
   {"key":"error","type":"bool","value":true}],
  "logs":[{"timestamp":1700000000003500,"fields":[{"key":"event","type":"string","value":"error"},
   {"key":"level","type":"string","value":"ERROR"},
   {"key":"message","type":"string","value":"boom"}]}],"processID":"p2"}],
 "processes":{"p1":{"serviceName":"front","tags":[{"key":"hostname","type":"string","value":"h1"}]},
  "p2":{"serviceName":"back","tags":[]}}},
{"traceID":"9999","spans":[
 {"traceID":"9999","spanID":"2222222222222222","operationName":"work",
  "references":[{"refType":"CHILD_OF","traceID":"9999","spanID":"ffffffffffffffff"}],
  "startTime":1700000001000000,"duration":400,
  "tags":[{"key":"span.kind","type":"string","value":"server"}],"logs":[],"processID":"p1"}],
 "processes":{"p1":{"serviceName":"back","tags":[]}}}],
"total":2,"limit":0,"offset":0,"errors":null})";
  TempDir a("otlp_hand"), b("otlp_hand_twin");
  write_file(a.path() + "/t.json", otlp);
  write_file(b.path() + "/t.json", twin);
  // Neither run gets --lenient, so the mapped records and the hand-written twin both have to keep
  // the strict rules.
  const auto ra = run_vandrel({"-t", a.path()});
  const auto rb = run_vandrel({"-t", b.path()});
  ASSERT_EQ(ra.status, 0) << ra.err;
  ASSERT_EQ(rb.status, 0) << rb.err;
  EXPECT_EQ(compare_outputs(a.path(), b.path()), "");
  // The incomplete trace is 9999: its span names the parent ffffffffffffffff, which no span of the
  // document has.
  EXPECT_TRUE(contains(ra.out, "Observed 1 incomplete traces"));
}

// Every file of a folder compressed in place (names kept: compression is told by the first
// bytes), with gzip, with zstd, and as a gzip file of two members, gives the outputs of the
// plain folder.
TEST(InputFormatsRun, CompressedCopiesGiveIdenticalOutputs) {
  // The sources come from both folders, so either one missing skips the test.
  if (!fs::is_directory(kRealFolder) || !fs::is_directory(kOtlpFolder)) GTEST_SKIP();
  // A mix of Jaeger and OTLP files analysed in one run. One of them, the bare trace object, is
  // refused by the strict rules, which is why the runs below pass --lenient.
  const std::vector<std::string> sources = {
      kRealFolder + "05-trainticket-authmongo-adminorder.json",
      kRealFolder + "11-otel-python-api-to-worker.json",  // a UTF-8 byte-order mark
      kRealFolder + "19-istio-envoy-403-single-trace-object.json",
      kOtlpFolder + "10-node-express-collector-file-enum-strings.jsonl",
      kOtlpFolder + "11-node-mythical-tempo-producer-consumer.json"};
  // Cuts the text after a third of its bytes, wherever that falls: 10 bytes become members of 3
  // and 7. Neither part has to be valid JSON by itself, so a reader that stops after the first
  // member, or parses members one by one, fails here.
  const auto two_members = [](const std::string& text) {
    return gzip(text.substr(0, text.size() / 3)) + gzip(text.substr(text.size() / 3));
  };
  // The plain folder is analysed once and stays as the reference for all three kinds of
  // compression.
  TempDir plain("plain");
  for (const std::string& s : sources)
    fs::copy_file(s, plain.path() + "/" + fs::path(s).filename().string());
  ASSERT_EQ(run_vandrel({"--lenient", "-t", plain.path()}).status, 0);
  // Each lambda has a type of its own; std::function gives them a common one so that they fit in a
  // vector.
  for (const auto& compress : std::vector<std::function<std::string(const std::string&)>>{
           [](const std::string& t) { return gzip(t); },
           [](const std::string& t) { return zstd(t); }, two_members}) {
    TempDir packed("packed");
    for (const std::string& s : sources) {
      write_file(packed.path() + "/" + fs::path(s).filename().string(), compress(read_file(s)));
    }
    const auto r = run_vandrel({"--lenient", "-t", packed.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(compare_outputs(plain.path(), packed.path()), "");
  }
}

TEST(InputFormatsRun, FilesOfEveryFormatAreReadByName) {
  // One trace with one span, the smallest share a file can add to the trace count checked below.
  const std::string jaeger =
      R"({"data":[{"traceID":"t1","spans":[{"traceID":"t1","spanID":"s1","operationName":"op",)"
      R"("references":[],"startTime":1,"duration":2,"tags":[],"logs":[],"processID":"p1"}],)"
      R"("processes":{"p1":{"serviceName":"svc","tags":[]}}}],"total":1,"limit":0,"offset":0})";
  // One span in a trace named by the argument, without kind or times. As the ids differ, the
  // number of traces read equals the number of documents written.
  const auto otlp = [](const std::string& trace) {
    return R"({"resourceSpans":[{"resource":{"attributes":[{"key":"service.name","value":)"
           R"({"stringValue":"svc"}}]},"scopeSpans":[{"spans":[{"traceId":")" +
           trace + R"(","spanId":"01","name":"op"}]}]}]})";
  };
  TempDir dir("names");
  write_file(dir.path() + "/a.json.gz", gzip(jaeger));
  // This file ends in a line feed and the next one does not; both have to give exactly two traces.
  write_file(dir.path() + "/b.jsonl", otlp("b1") + "\n" + otlp("b2") + "\n");
  write_file(dir.path() + "/c.ndjson.zst", zstd(otlp("c1") + "\n" + otlp("c2")));
  write_file(dir.path() + "/d.jsonl.gz", gzip(otlp("d1")));
  write_file(dir.path() + "/e.json.zst", zstd(otlp("e1")));
  write_file(dir.path() + "/f.ndjson", otlp("f1"));
  write_file(dir.path() + "/g.jsonl.zst", zstd(otlp("g1")));
  // (JSON Lines whose first member is another one.)
  write_file(dir.path() + "/j.json",
             R"({"schemaUrl":"x",)" + otlp("j1").substr(1) + "\n" + otlp("j2") + "\n");
  // Neither content is JSON, so reading one of these files would fail the run. The second name
  // differs from an accepted one in letter case alone.
  write_file(dir.path() + "/h.json.bz2", "not read");
  write_file(dir.path() + "/i.JSONL", "not read");
  const auto r = run_vandrel({dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  // Files a, d, e, f and g give one trace each and b, c and j two each: 5 + 6 = 11 from 8 files.
  // The two ignored files are not counted.
  EXPECT_TRUE(contains(r.out, "Read 11 traces in total from 8 files.")) << r.out;
  EXPECT_TRUE(contains(r.out, "Reading a Jaeger-trace from '" + dir.path() + "/a.json.gz'"));
  EXPECT_TRUE(contains(r.out, "Reading OTLP spans from '" + dir.path() + "/c.ndjson.zst'"));
  EXPECT_TRUE(contains(r.out, "Ignore '" + dir.path() + "/h.json.bz2 as it does not have"));
  EXPECT_TRUE(contains(r.out, "Ignore '" + dir.path() + "/i.JSONL as it does not have"));

  // A single file may have any of these names; others are refused as before.
  for (const char* name : {"a.json.gz", "b.jsonl", "c.ndjson.zst", "f.ndjson"}) {
    const auto one = run_vandrel({dir.path() + "/" + name});
    EXPECT_EQ(one.status, 0) << name << ": " << one.err;
  }
  // A name that consists of the ending alone. Its content is valid, so the refusal can only come
  // from the name, and it is written after the folder run so that the counts above do not include
  // it.
  write_file(dir.path() + "/.jsonl", otlp("x"));
  for (const char* name : {"h.json.bz2", "i.JSONL", ".jsonl"}) {
    const auto one = run_vandrel({dir.path() + "/" + name});
    EXPECT_EQ(one.status, 101) << name;
    // Compared byte for byte, with the space at the start and the one before the line feed.
    EXPECT_EQ(one.err, " Expected file with extention '.json' or folder. Received: '" + dir.path() +
                           "/" + name + "' \n");
  }
}

// OTLP traces come after the Jaeger ones, so a trace id in both keeps its Jaeger trace; an
// OTLP trace gathers its spans from every file and line; exact repeats are dropped.
TEST(InputFormatsRun, OtlpTracesAreGatheredOverFilesAndComeAfterJaegerTraces) {
  // The parent member is written even when `parent` is empty, so a root span carries an empty
  // "parentSpanId". Kind and times are fixed, so two calls with equal arguments give exact
  // repeats.
  const auto span = [](const std::string& trace, const std::string& id, const std::string& parent,
                       const std::string& name) {
    return R"({"traceId":")" + trace + R"(","spanId":")" + id + R"(","parentSpanId":")" + parent +
           R"(","name":")" + name +
           R"(","kind":2,"startTimeUnixNano":"1700000000000000000","endTimeUnixNano":)"
           R"("1700000000001000000"})";
  };
  const auto doc = [](const std::string& spans) {
    return R"({"resourceSpans":[{"resource":{"attributes":[{"key":"service.name","value":)"
           R"({"stringValue":"svc"}}]},"scopeSpans":[{"spans":[)" +
           spans + "]}]}]}";
  };
  // Shares its trace id "aa" with an OTLP span below. The operation names differ, which tells
  // later whose trace was kept.
  const std::string jaeger =
      R"({"data":[{"traceID":"aa","spans":[{"traceID":"aa","spanID":"j1","operationName":"jop",)"
      R"("references":[],"startTime":1700000000000000,"duration":5,"tags":[],"logs":[],)"
      R"("processID":"p1"}],"processes":{"p1":{"serviceName":"jsvc","tags":[]}}}],)"
      R"("total":1,"limit":0,"offset":0})";
  TempDir dir("gather");
  // The OTLP file names sort before the Jaeger one; the listing order does not matter.
  write_file(dir.path() + "/0.jsonl", doc(span("bb", "01", "", "root")) + "\n" +
                                          doc(span("aa", "09", "", "otlp-aa")) + "\n" +
                                          doc(span("bb", "01", "", "root")) + "\n");
  // The child's parent, span 01, is in the other OTLP file, so trace bb is complete only when
  // spans are gathered across files.
  write_file(dir.path() + "/1.json", doc(span("bb", "02", "01", "child")));
  write_file(dir.path() + "/2.json", jaeger);
  const auto r = run_vandrel({"-t", dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  // The three are the Jaeger trace aa, the OTLP trace aa and the OTLP trace bb, whose root and
  // child come from two files. Dropping the second aa by its id gives the 2 of the next line.
  EXPECT_TRUE(contains(r.out, "Read 3 traces in total from 3 files.")) << r.out;
  EXPECT_TRUE(contains(r.out, "So list of 3 traces reduced to 2")) << r.out;
  const std::string aa = read_file(dir.path() + "/Traces/aa.txt");
  EXPECT_TRUE(contains(aa, "jop")) << aa;
  EXPECT_FALSE(contains(aa, "otlp-aa")) << aa;
  const std::string bb = read_file(dir.path() + "/Traces/bb.txt");
  EXPECT_TRUE(contains(bb, "root")) << bb;
  EXPECT_TRUE(contains(bb, "child")) << bb;
  // The repeat is the root of bb, written on the first and third line of 0.jsonl. The OTLP trace
  // aa is not counted here, as it is dropped as a whole trace and not as a repeated span.
  EXPECT_TRUE(contains(report_of(dir.path()), "Dropped 1 repeated OTLP spans"));
}

// An object with "resourceSpans" is an OTLP document whatever else it holds: Jaeger traces in
// a large "data" before it are an unknown member, also with a large member after it; the file
// gets one progress line.
TEST(InputFormatsRun, ResourceSpansBesideJaegerDataMakeAnOtlpDocument) {
  // 5,000 traces of roughly 190 bytes make close to 1 MB, all of it ahead of "resourceSpans". The
  // kind of document cannot be settled from its first member or its first few kilobytes.
  std::string data;
  for (int i = 0; i < 5000; ++i) {
    data += std::string(i > 0 ? "," : "") + R"({"traceID":"j)" + std::to_string(i) +
            R"(","spans":[{"traceID":"j","spanID":"s","operationName":"o","references":[],)"
            R"("startTime":1,"duration":2,"tags":[],"logs":[],"processID":"p"}],)"
            R"("processes":{"p":{"serviceName":"s"}}})";
  }
  // 5,001 numbers, about 10 kB, so that a long stretch of text also follows the member that
  // decides the kind.
  std::string tail = "1";
  for (int i = 0; i < 5000; ++i) tail += ",1";
  TempDir dir("mixed");
  const std::string path = dir.path() + "/mixed.json";
  write_file(path, R"({"data":[)" + data +
                       R"(],"resourceSpans":[{"scopeSpans":[{"spans":[{"traceId":"0a",)"
                       R"("spanId":"01","name":"otlp-op"}]}]}],"y":[)" +
                       tail + R"(],"total":0,"limit":0,"offset":0})");
  const auto r = run_vandrel({"-t", dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Reading OTLP spans from '" + path + "'")) << r.out;
  EXPECT_FALSE(contains(r.out, "Reading a Jaeger-trace")) << r.out;
  // One trace and not 5,001: the content of "data" must not be counted, even if some of it was
  // parsed before "resourceSpans" came up.
  EXPECT_TRUE(contains(r.out, "Read 1 traces in total from 1 files.")) << r.out;
  EXPECT_TRUE(contains(read_file(dir.path() + "/Traces/0a.txt"), "otlp-op"));
}

// A bad input ends the run with status 101 and a message naming the file (or its fault's
// place in a Jaeger document, as before), and nothing is written.
TEST(InputFormatsRun, BadInputsEndTheRunBeforeAnythingIsWritten) {
  // A span with nothing but its two ids is accepted, so the failures below come from the fault put
  // in and not from members left out.
  const std::string good_line =
      R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"traceId":"01","spanId":"02"}]}]}]})";
  // `members` follows two valid ids, which leaves the given member as the fault of the document.
  const auto span_doc = [](const std::string& members) {
    return R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"traceId":"01","spanId":"02",)" +
           members + "}]}]}]}";
  };
  const std::string jaeger_doc = R"({"data":[{"traceID":"t","spans":[],"processes":{}}],)"
                                 R"("total":0,"limit":0,"offset":0})";
  // Messages are looked for as pieces of standard error, so some stop where variable detail
  // begins, as after "zstd: ". Columns count from 1: in spans.json the 43rd character is the brace
  // that opens the object given for "spans". In neither.json the word starts with n, as null does,
  // and the fault is its second letter, at column 2.
  const struct {
    const char* name;
    std::string content;
    std::string message;  // with the file's path in place of FILE
  } cases[] = {
      {"truncated.json.gz", gzip(jaeger_doc).substr(0, 20),
       "Failed to decompress 'FILE': truncated or corrupt gzip data"},
      {"garbage.json.zst", std::string("\x28\xB5\x2F\xFD", 4) + "not a zstd frame at all",
       "Failed to decompress 'FILE': zstd: "},
      {"lines.jsonl", good_line + "\n" + good_line + "\n" + R"({"resourceSpans":[{]})" + "\n",
       "Failed to read OTLP spans from 'FILE': invalid JSON ("},
      {"spans.json", R"({"resourceSpans":[{"scopeSpans":[{"spans":{}}]}]})",
       "Failed to read OTLP spans from 'FILE': member \"spans\" is an object, expected an array "
       "at line 1 column 43"},
      {"start.json", span_doc(R"("startTimeUnixNano":true)"),
       "Failed to read OTLP spans from 'FILE': member \"startTimeUnixNano\" is a boolean"},
      {"key.json", span_doc(R"("attributes":[{"value":{"stringValue":"x"}}])"),
       "Failed to read OTLP spans from 'FILE': an attribute without \"key\""},
      {"trace-id.json", R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"spanId":"02"}]}]}]})",
       "Failed to read OTLP spans from 'FILE': a span without \"traceId\""},
      {"neither.json", "name,duration\nGET /api,12\n", "expected ident at line 1 column 2"},
  };
  for (const auto& c : cases) {
    TempDir dir("bad_input");
    const std::string path = dir.path() + "/" + c.name;
    write_file(path, c.content);
    // Run with --lenient to show that the relaxed rules do not let these inputs through either.
    const auto r = run_vandrel({"--lenient", dir.path()});
    EXPECT_EQ(r.status, 101) << c.name;
    std::string message = c.message;
    // The message for neither.json has no FILE in it and stays as it is; calling replace with npos
    // would throw.
    if (const size_t at = message.find("FILE"); at != std::string::npos) {
      message.replace(at, 4, path);
    }
    EXPECT_TRUE(contains(r.err, message)) << c.name << ": " << r.err;
    // The progress line names the file before the fault ends the run, so the user can place even a
    // message that gives only a line and column.
    EXPECT_TRUE(contains(r.out, "from '" + path + "'")) << c.name;
    EXPECT_FALSE(fs::exists(dir.path() + "/Stats")) << c.name;
    EXPECT_FALSE(fs::exists(dir.path() + "/report.txt")) << c.name;
  }
  // The line of a JSON Lines file with its fault.
  TempDir dir("bad_line");
  write_file(dir.path() + "/l.jsonl", good_line + "\n\n" + good_line + "\n" + good_line + "x\n");
  EXPECT_TRUE(contains(run_vandrel({dir.path()}).err, "at line 4 column "));
}

}  // namespace
}  // namespace vandrel
