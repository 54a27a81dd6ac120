/*
 * Runs OtlpReader over small OTLP texts, over JSON Lines and over real exports, and checks the
 * kind it detects, the Jaeger records it maps, the traces it groups and the errors it words. Most
 * tests build a text from span() and document() and pass it through read_all() or only_item(),
 * which pad it, detect its kind, read it and take the traces from hand_over. Reading comes first
 * for all files of a reader and handing over last, because a trace may gather spans from several
 * files. The error tests skip detection and name the kind themselves. The JSON Lines tests take
 * the reading without other threads as the standard and demand the same traces and errors from two
 * and four threads. Tests on real exports skip themselves where the data folder is absent.
 */
#include "raw/otlp_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "raw/jaeger_document_reader.h"
#include "raw/jaeger_records.h"
#include "raw/padded_buffer.h"
#include "support/read_document.h"
#include "utils/task_thread.h"

namespace vandrel {
namespace {

using testing_raw::expect_same_items;
using testing_raw::jaeger_document;
using testing_raw::logs_text;
using testing_raw::tags_text;

// The file names of kRealFiles are appended directly, so the closing slash is needed.
// VANDREL_SOURCE_DIR has to be a string literal, since it is joined with the next literal at
// compile time.
const std::string kOtlpFolder = VANDREL_SOURCE_DIR "/../shared/data/otlp/";

// A text followed by the padding the readers need.
struct Padded {
  // The length is taken before the padding is appended, so view() ends where the text ends and the
  // zero bytes lie just behind it. Offsets and columns in errors therefore count only the caller's
  // text.
  explicit Padded(std::string text) : size(text.size()), bytes(std::move(text)) {
    bytes.append(kJsonPadding, '\0');
  }
  std::string_view view() const { return {bytes.data(), size}; }
  // Has to stay declared before `bytes`: members are initialised in the order of declaration, and
  // the constructor reads text.size() before it moves the text away. With the two swapped, the
  // size would be that of a moved-from string.
  size_t size;
  std::string bytes;
};

DocumentKind kind_of(const std::string& text) {
  OtlpReader reader;
  // The temporary Padded lives until the end of the whole return expression, so the view stays
  // valid during detect. What comes back is a plain enum value that refers to nothing in the text.
  return reader.detect(Padded(text).view());
}

// `items` and `files` run in parallel: files[i] is the number passed to read() for the file in
// which trace i first appeared. `dropped` counts exact repeats over all files of the reader.
struct Handed {
  std::vector<JaegerItem> items;
  std::vector<uint64_t> files;
  size_t dropped = 0;
};

// Reads the files (texts) in order, as detected, and hands the traces over with the span
// tags of `span_tags`.
Handed read_all(const std::vector<std::string>& files, const SpanTagKeys& span_tags = {}) {
  // One reader takes all the files, so spans of one trace in different files end up in one item. A
  // fresh reader for each file would give that trace several times.
  OtlpReader reader;
  Handed out;
  for (size_t i = 0; i < files.size(); ++i) {
    // This text is gone at the end of each round, before hand_over runs. The reader must therefore
    // keep nothing that points into it once read() has returned.
    const Padded text(files[i]);
    const DocumentKind kind = reader.detect(text.view());
    EXPECT_NE(kind, DocumentKind::Jaeger) << files[i];
    std::string error;
    // The index serves twice: as "f0", "f1" and so on it names the file in errors, and as a number
    // it comes back with each trace that began in that file.
    EXPECT_TRUE(reader.read(text.view(), kind, "f" + std::to_string(i), i, error)) << error;
  }
  reader.hand_over(
      [&](JaegerItem& item, uint64_t file) {
        // Copied and not moved, because the item still belongs to the reader, which reuses its
        // records for the next trace. Keeping a reference would show the contents of a later
        // trace.
        out.items.push_back(item);
        out.files.push_back(file);
      },
      span_tags);
  out.dropped = reader.repeated_spans_dropped();
  return out;
}

// The error of reading one text as an OTLP document (or JSON Lines when `lines`).
std::string read_error(const std::string& text, bool lines = false) {
  OtlpReader reader;
  std::string error;
  // A named variable, so that the bytes outlive the read() call and its view.
  const Padded padded(text);
  // The kind is set by the caller and not detected. Broken texts and Jaeger documents are detected
  // as Jaeger, so going through detect() would never bring them to the OTLP errors that these
  // tests want to see.
  EXPECT_FALSE(reader.read(padded.view(), lines ? DocumentKind::OtlpLines : DocumentKind::Otlp,
                           "in.json", 0, error))
      << text;
  return error;
}

// Arguments are pasted in as they are: `spans` and `resource` are array elements separated by
// commas, `scope` is object members, and the empty defaults leave an empty list and an empty
// object. With both defaults, 83 characters stand before the spans, so the first span starts at
// column 84. Expected columns in the error tests depend on this layout, and any change to the
// literals moves them.
std::string document(const std::string& spans, const std::string& resource = "",
                     const std::string& scope = "") {
  return R"({"resourceSpans":[{"resource":{"attributes":[)" + resource +
         R"(]},"scopeSpans":[{"scope":{)" + scope + R"(},"spans":[)" + spans + "]}]}]}";
}

// A span of trace 5 with the given members after its ids.
std::string span(const std::string& members, const std::string& id = "0a") {
  // The comma is added only when there are members, so span("") is still valid JSON of 30
  // characters. With the default id the members start at the 31st character, which in a document()
  // with defaults is column 83 + 31 = 114.
  return R"({"traceId":"05","spanId":")" + id + "\"" + (members.empty() ? "" : ",") + members + "}";
}

JaegerItem only_item(const std::string& text, const SpanTagKeys& span_tags = {}) {
  // For texts that give exactly one trace. Any other count is reported by the expectation below,
  // but the caller goes on.
  Handed h = read_all({text}, span_tags);
  EXPECT_EQ(h.items.size(), 1u);
  // Indexing an empty vector would be undefined, so a text without traces yields an empty item.
  // Callers then use spans.at(0), which throws and fails the test instead of reading past the end.
  return h.items.empty() ? JaegerItem{} : h.items[0];
}

// A file that cannot be opened gives an empty string and no error, which is why the count test
// checks for empty text first. Binary mode keeps line ends as they are in the file.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Only the kind is compared here; nothing is read, so a document may be detected as OTLP and still
// be refused by read().
TEST(OtlpDetect, TellsTheKindByTheTopLevelValue) {
  const std::string otlp = document(span(""));
  // The presence of "resourceSpans" at the top decides, whatever its type and even beside "data",
  // while "batches" counts only as an array. Under "result" or "trace" it is "resourceSpans" that
  // counts, not "batches". JSON Lines need a first line that is one complete object: "{}\n{}"
  // qualifies without any OTLP member, but an object broken over two lines and followed by another
  // does not. The name inside a string value, as in the "note" case, is ignored.
  const std::pair<std::string, DocumentKind> cases[] = {
      {R"({"data":[],"total":0,"limit":0,"offset":0})", DocumentKind::Jaeger},
      {otlp, DocumentKind::Otlp},
      {otlp + "\n", DocumentKind::Otlp},
      {"\n  {\n \"resourceSpans\" : []\n}\n", DocumentKind::Otlp},
      {R"({"batches":[]})", DocumentKind::Otlp},
      {R"({"batches":{}})", DocumentKind::Jaeger},
      {R"({"result":{"resourceSpans":[]}})", DocumentKind::Otlp},
      {R"({"trace":{"x":1,"resourceSpans":null}})", DocumentKind::Otlp},
      {R"({"result":{"batches":[]}})", DocumentKind::Jaeger},
      {R"({"data":[],"resourceSpans":5})", DocumentKind::Otlp},
      {R"({"data":[{"traceID":"t","note":"\"resourceSpans\""}]})", DocumentKind::Jaeger},
      {otlp + "\n" + otlp + "\n", DocumentKind::OtlpLines},
      {otlp + "\r\n\r\n\n" + otlp, DocumentKind::OtlpLines},
      {"{}\n{}", DocumentKind::OtlpLines},
      // Numbers the parser reads only widened still let the first line be one object.
      {R"({"x":18446744073709551616,"resourceSpans":[]})"
       "\n" +
           otlp,
       DocumentKind::OtlpLines},
      {R"({"x":-0,"resourceSpans":[]})", DocumentKind::Otlp},
      // Text after the first value: the Jaeger reader names the fault.
      {otlp + "\nxyz", DocumentKind::Jaeger},
      {"{\"resourceSpans\":\n[]}\n{}", DocumentKind::Jaeger},
      {R"({"resourceSpans":[)", DocumentKind::Jaeger},
      {"[" + otlp + "]", DocumentKind::Jaeger},
      {"", DocumentKind::Jaeger},
      {"  \n ", DocumentKind::Jaeger},
  };
  for (const auto& [text, kind] : cases) EXPECT_EQ(kind_of(text), kind) << text;
}

TEST(OtlpMapping, AttributeValuesKeepTheirTypeAndJsonKind) {
  // Each expected text reads key:type=value. Lists and maps become a string tag holding compact
  // JSON, in which integers and doubles stay numbers and a value without a known member becomes
  // null. Maps come out sorted by key, and of two equal keys the last wins: z="v", a=-1, z=true
  // gives {"a":-1,"z":true}. As the value of a tag itself, an empty, null or unknown value is an
  // empty string.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"stringValue":"GET"})", R"(k:string="GET")"},
      {R"({"boolValue":true})", "k:bool=true"},
      {R"({"intValue":"42"})", "k:int64=42"},
      {R"({"intValue":-7})", "k:int64=-7"},
      {R"({"doubleValue":100})", "k:float64=100.0"},
      {R"({"doubleValue":2.5})", "k:float64=2.5"},
      {R"({"doubleValue":"1e21"})", "k:float64=1e21"},
      {R"({"doubleValue":"NaN"})", R"(k:float64="NaN")"},
      {R"({"bytesValue":"AQID"})", R"(k:binary="AQID")"},
      {R"({"arrayValue":{"values":[{"stringValue":"a"},{"intValue":"1"},{"doubleValue":2.5},)"
       R"({"boolValue":false},{},{"arrayValue":{}}]}})",
       R"(k:string="[\"a\",1,2.5,false,null,[]]")"},
      {R"({"kvlistValue":{"values":[{"key":"z","value":{"stringValue":"v"}},)"
       R"({"key":"a","value":{"intValue":"-1"}},{"key":"z","value":{"boolValue":true}}]}})",
       R"(k:string="{\"a\":-1,\"z\":true}")"},
      {"{}", R"(k:string="")"},
      {"null", R"(k:string="")"},
      {R"({"futureValue":1})", R"(k:string="")"},
      {R"({"doubleValue":-0})", "k:float64=-0.0"},
      {R"({"doubleValue":18446744073709551616})", "k:float64=1.8446744073709552e19"},
      {R"({"intValue":"0","x":-0})", "k:int64=0"},
  };
  for (const auto& [value, expected] : cases) {
    const JaegerItem item =
        only_item(document(span(R"("attributes":[{"key":"k","value":)" + value + "}]")));
    EXPECT_EQ(tags_text(item.spans.at(0).tags), expected) << value;
  }
  // An attribute without "value" is treated like one whose value is null. A missing "key", by
  // contrast, is an error.
  const JaegerItem no_value = only_item(document(span(R"("attributes":[{"key":"k"}])")));
  EXPECT_EQ(tags_text(no_value.spans.at(0).tags), R"(k:string="")");
}

TEST(OtlpMapping, TagsFollowTheAttributesInTheirOrder) {
  // Both attributes compete with tags the mapping derives: "span.kind" with the one made from
  // "kind", and the response status with "http.status_code".
  const std::string attrs = R"("attributes":[{"key":"span.kind","value":{"stringValue":"x"}},)"
                            R"({"key":"http.response.status_code","value":{"intValue":"503"}}])";
  // Derived tags follow the attributes. With "kind":1 the attribute span.kind="x" gives way to
  // "internal" at the end; with "kind":0 nothing is derived and "x" stays. An integer
  // http.response.status_code is also written as http.status_code, unless that key is already
  // there. A text "503" is not copied, and when the first of two such attributes is a text, the
  // integer in the second is not used either. Unknown kinds and an unset status add no tag.
  const std::pair<std::string, std::string> cases[] = {
      {R"("kind":2)", R"(span.kind:string="server")"},
      {R"("kind":"SPAN_KIND_CONSUMER")", R"(span.kind:string="consumer")"},
      {R"("kind":1,)" + attrs,
       R"(http.response.status_code:int64=503, span.kind:string="internal", )"
       R"(http.status_code:int64=503)"},
      {R"("kind":0,)" + attrs, R"(span.kind:string="x", http.response.status_code:int64=503, )"
                               R"(http.status_code:int64=503)"},
      {R"("kind":"SPAN_KIND_SOMETHING")", ""},
      {R"("kind":9)", ""},
      {R"("status":{"code":1})", R"(otel.status_code:string="OK")"},
      {R"("status":{"code":"STATUS_CODE_OK","message":"fine"})",
       R"(otel.status_code:string="OK", otel.status_description:string="fine")"},
      {R"("status":{"code":2,"message":"boom"},"kind":3)",
       R"(span.kind:string="client", otel.status_code:string="ERROR", )"
       R"(otel.status_description:string="boom", error:bool=true)"},
      {R"("status":{"code":"STATUS_CODE_UNSET","message":""})", ""},
      {R"("attributes":[{"key":"http.status_code","value":{"stringValue":"200"}},)"
       R"({"key":"http.response.status_code","value":{"intValue":"503"}}])",
       R"(http.status_code:string="200", http.response.status_code:int64=503)"},
      {R"("attributes":[{"key":"http.response.status_code","value":{"stringValue":"503"}}])",
       R"(http.response.status_code:string="503")"},
      // Of two attributes with one key the first counts; both stay tags.
      {R"("attributes":[{"key":"http.response.status_code","value":{"intValue":"503"}},)"
       R"({"key":"http.response.status_code","value":{"intValue":"200"}}])",
       R"(http.response.status_code:int64=503, http.response.status_code:int64=200, )"
       R"(http.status_code:int64=503)"},
      {R"("attributes":[{"key":"http.response.status_code","value":{"stringValue":"x"}},)"
       R"({"key":"http.response.status_code","value":{"intValue":"200"}}])",
       R"(http.response.status_code:string="x", http.response.status_code:int64=200)"},
  };
  // Handed over with only the status and the kind kept, the spans have those of the tags.
  const SpanTagKeys status_and_kind({"http.status_code", "span.kind"});
  for (const auto& [members, expected] : cases) {
    // Read without a filter first; this result is both checked against the table and used to work
    // out what the filtered reading must give.
    const JaegerItem item = only_item(document(span(members)));
    EXPECT_EQ(tags_text(item.spans.at(0).tags), expected) << members;
    std::vector<JaegerTag> kept = item.spans.at(0).tags;
    // The filter applies to the finished tags and not to the attributes they come from. With
    // "kind":1 and both attributes, http.response.status_code is dropped, yet http.status_code=503
    // derived from it must remain. A reader that skipped unwanted attributes before deriving would
    // lose it.
    std::erase_if(kept, [&](const JaegerTag& tag) { return !status_and_kind.keeps(tag.key); });
    const JaegerItem filtered = only_item(document(span(members)), status_and_kind);
    EXPECT_EQ(tags_text(filtered.spans.at(0).tags), tags_text(kept)) << members;
  }
  // Scope tags come after span.kind.
  const JaegerItem scoped =
      only_item(document(span(R"("kind":2)"), "", R"("name":"lib","version":"1.2")"));
  EXPECT_EQ(tags_text(scoped.spans.at(0).tags),
            R"(span.kind:string="server", otel.scope.name:string="lib", )"
            R"(otel.scope.version:string="1.2")");
  // An empty scope name gives no tag, but does not suppress the version.
  const JaegerItem unnamed = only_item(document(span(""), "", R"("name":"","version":"3")"));
  EXPECT_EQ(tags_text(unnamed.spans.at(0).tags), R"(otel.scope.version:string="3")");
}

TEST(OtlpMapping, EventsBecomeLogsAndErrorsErrorLogs) {
  // The trailing comma means that each case must bring at least one member. The end, 9999999 ns,
  // shows that times are cut and not rounded: the log made from a failed status stands at 9999
  // microseconds.
  const std::string times = R"("startTimeUnixNano":"1000","endTimeUnixNano":"9999999",)";
  // An event named "exception" gets level and message added, the message being exception.message,
  // else exception.type, else the word "exception". A failed status adds an "error" log of its own
  // at the end time, after the events, but not when an exception event is there already: in the
  // fourth case the status message "x" appears in no log. Without a status message the log says
  // "error". An event without a time stands at 0.
  const std::pair<std::string, std::string> cases[] = {
      {R"("events":[{"timeUnixNano":"5000","name":"retry","attributes":)"
       R"([{"key":"n","value":{"intValue":"2"}}]}])",
       R"(5 {event:string="retry", n:int64=2})"},
      {R"("events":[{"timeUnixNano":2000,"name":"exception","attributes":[)"
       R"({"key":"exception.type","value":{"stringValue":"IOError"}},)"
       R"({"key":"exception.message","value":{"stringValue":"disk full"}}]}])",
       R"(2 {event:string="exception", exception.type:string="IOError", )"
       R"(exception.message:string="disk full", level:string="ERROR", )"
       R"(message:string="disk full"})"},
      {R"("events":[{"name":"exception","attributes":[)"
       R"({"key":"exception.type","value":{"stringValue":"IOError"}}]}])",
       R"(0 {event:string="exception", exception.type:string="IOError", )"
       R"(level:string="ERROR", message:string="IOError"})"},
      {R"("events":[{"name":"exception"}],"status":{"code":2,"message":"x"})",
       R"(0 {event:string="exception", level:string="ERROR", message:string="exception"})"},
      {R"("status":{"code":2,"message":"timed out"},"events":[{"name":"a"}])",
       R"(0 {event:string="a"}; 9999 {event:string="error", level:string="ERROR", )"
       R"(message:string="timed out"})"},
      {R"("status":{"code":"STATUS_CODE_ERROR"})",
       R"(9999 {event:string="error", level:string="ERROR", message:string="error"})"},
  };
  for (const auto& [members, expected] : cases) {
    const JaegerItem item = only_item(document(span(times + members)));
    EXPECT_EQ(logs_text(item.spans.at(0).logs), expected) << members;
  }
}

TEST(OtlpMapping, IdsTimesNamesAndReferences) {
  const std::string spans =
      R"({"traceId":"O6VWCcPN5JZJzXfR+dzZNg==","spanId":"Sc130fnc2TY=","name":"root",)"
      R"("startTimeUnixNano":"1701779876570888999","endTimeUnixNano":1701779876582820000,)"
      R"("parentSpanId":"AAAAAAAAAAA="},)"
      R"({"traceId":"3BA55609C3CDE49649CD77D1F9DCD936","spanId":"49CD77D1F9DCD936",)"
      R"("parentSpanId":"Sc130fnc2TY=","startTimeUnixNano":"2000","endTimeUnixNano":"1000"},)"
      R"({"traceId":"3ba55609c3cde49649cd77d1f9dcd936","spanId":"02","parentSpanId":""},)"
      R"({"traceId":"3ba55609c3cde49649cd77d1f9dcd936","spanId":"03",)"
      R"("parentSpanId":"0000000000000000","name":null})";
  // Four spans of one trace: ids written in base64, in upper-case and in lower-case hex must all
  // come out as the same lower-case hex, or the trace would fall apart into several items.
  const Handed h = read_all({document(spans)});
  ASSERT_EQ(h.items.size(), 1u);  // the base64 trace id is the hex one
  const JaegerItem& item = h.items[0];
  EXPECT_EQ(item.traceID, "3ba55609c3cde49649cd77d1f9dcd936");
  ASSERT_EQ(item.spans.size(), 4u);
  const JaegerSpan& root = item.spans[0];
  EXPECT_EQ(root.spanID, "49cd77d1f9dcd936");
  EXPECT_EQ(root.operationName, "root");
  // Nanoseconds are cut to microseconds: the last three digits, 999, are dropped and do not round
  // up.
  EXPECT_EQ(root.startTime, 1701779876570888);
  // Here 1701779876582820000 - 1701779876570888999 = 11931001 ns, which gives 11931. Cutting both
  // times first would give 11932.
  EXPECT_EQ(root.duration, 11931);  // (end - start) div 1000, not a difference of micros
  EXPECT_TRUE(root.references.empty());
  const JaegerSpan& child = item.spans[1];
  EXPECT_EQ(child.operationName, "");
  EXPECT_EQ(child.startTime, 2);
  // Clamped at 0, since start 2000 and end 1000 would otherwise give a negative duration.
  EXPECT_EQ(child.duration, 0);  // ends before it starts
  ASSERT_EQ(child.references.size(), 1u);
  EXPECT_EQ(child.references[0].refType, "CHILD_OF");
  EXPECT_EQ(child.references[0].traceID, item.traceID);
  // The parent was written in base64 and the root's own id too; the link holds only if both go
  // through the same conversion.
  EXPECT_EQ(child.references[0].spanID, "49cd77d1f9dcd936");
  EXPECT_EQ(child.traceID, item.traceID);
  EXPECT_FALSE(child.flags.has_value());
  // An empty parent id, and below it one made of zeros, means no parent and must not leave a
  // reference to a span that does not exist.
  EXPECT_TRUE(item.spans[2].references.empty());
  EXPECT_TRUE(item.spans[3].references.empty());
  EXPECT_EQ(item.spans[3].startTime, 0);
}

TEST(OtlpMapping, ResourcesBecomeProcessesInOrderOfFirstUse) {
  // Covers the value types a process can hold. As process tags, all values are written as text
  // beside their type: 2 as a double becomes "2.0", true becomes "true".
  const std::string a = R"({"key":"service.name","value":{"stringValue":"api"}},)"
                        R"({"key":"process.pid","value":{"intValue":"1234"}},)"
                        R"({"key":"ratio","value":{"doubleValue":2}},)"
                        R"({"key":"up","value":{"boolValue":true}})";
  // A service name that is not a text. It does not name the service, and it does not show up among
  // the tags either.
  const std::string b = R"({"key":"service.name","value":{"intValue":"7"}})";
  const auto rs = [](const std::string& attrs, const std::string& spans) {
    return R"({"resource":{"attributes":[)" + attrs + R"(]},"scopeSpans":[{"spans":[)" + spans +
           "]}]}";
  };
  std::string many;
  // Eleven different resources take p1 to p11 before the named ones. Having more than nine is the
  // point: only then does sorting the keys as text (p1, p10, p11, p2) differ from the order of
  // numbers.
  for (int i = 0; i < 11; ++i) {
    many += rs(R"({"key":"n","value":{"intValue":")" + std::to_string(i) + "\"}}",
               span("", "1" + std::to_string(i))) +
            ",";
  }
  // Resource b comes first and last, with a and a missing resource between. It has to get p12 both
  // times, which shows that equal resources share a process even when they are not neighbours. The
  // spans add up to 11 + 1 + 2 + 1 + 1 = 16 in 14 processes.
  const std::string doc = R"({"resourceSpans":[)" + many + rs(b, span("", "b1")) + "," +
                          rs(a, span("", "a1") + "," + span("", "a2")) + "," +
                          R"({"scopeSpans":[{"spans":[)" + span("", "c1") + "]}]}," +
                          rs(b, span("", "b2")) + "]}";
  const JaegerItem item = only_item(doc);
  ASSERT_EQ(item.spans.size(), 16u);
  std::map<std::string, std::string> process_of;
  for (const JaegerSpan& s : item.spans) process_of[s.spanID] = s.processID;
  EXPECT_EQ(process_of["10"], "p1");
  EXPECT_EQ(process_of["110"], "p11");
  EXPECT_EQ(process_of["b1"], "p12");
  EXPECT_EQ(process_of["a1"], "p13");
  EXPECT_EQ(process_of["a2"], "p13");
  EXPECT_EQ(process_of["c1"], "p14");
  EXPECT_EQ(process_of["b2"], "p12");
  std::vector<std::string> keys;
  std::map<std::string, std::string> value_of;
  for (const auto& [key, value] : item.processes) {
    keys.push_back(key);
    // Compared as compact JSON, so the order of members and the text form of tag values are
    // checked too.
    value_of[key] = to_compact_json(*value);
  }
  EXPECT_EQ(keys.size(), 14u);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));  // p1, p10, p11, ..., p2, ...
  EXPECT_EQ(value_of["p13"], R"({"serviceName":"api","tags":[)"
                             R"({"key":"process.pid","type":"int64","value":"1234"},)"
                             R"({"key":"ratio","type":"float64","value":"2.0"},)"
                             R"({"key":"up","type":"bool","value":"true"}]})");
  EXPECT_EQ(value_of["p12"], R"({"serviceName":"unknown_service","tags":[]})");
  // A missing resource still gets a process of its own, p14. Its contents equal those of p12, but
  // the two are not merged.
  EXPECT_EQ(value_of["p14"], R"({"serviceName":"unknown_service","tags":[]})");

  // Of two "service.name" attributes the first names the service, the other is a tag.
  const std::pair<std::string, std::string> named[] = {
      {R"({"key":"service.name","value":{"stringValue":"api"}},)"
       R"({"key":"service.name","value":{"stringValue":"other"}})",
       R"({"serviceName":"api","tags":[{"key":"service.name","type":"string","value":"other"}]})"},
      {R"({"key":"service.name","value":{"intValue":"7"}},)"
       R"({"key":"service.name","value":{"stringValue":"other"}})",
       R"({"serviceName":"unknown_service","tags":[)"
       R"({"key":"service.name","type":"string","value":"other"}]})"},
  };
  // The second case shows that the reader does not look for a better candidate: the first
  // "service.name" is an integer, so the service is unknown although a text follows, and that text
  // stays a tag.
  for (const auto& [attributes, process] : named) {
    const JaegerItem one = only_item(document(span(""), attributes));
    ASSERT_EQ(one.processes.size(), 1u);
    EXPECT_EQ(to_compact_json(*one.processes[0].second), process) << attributes;
  }
}

TEST(OtlpTraces, GroupedOverFilesAndLinesInOrderOfFirstSpan) {
  const auto line = [](const std::string& trace, const std::string& id) {
    return document(R"({"traceId":")" + trace + R"(","spanId":")" + id + "\"}");
  };
  // Trace aa is interrupted by bb and a blank line, so grouping cannot rely on neighbouring lines.
  // The second file ends without a line break, and its last line must still count.
  const std::string first =
      line("aa", "01") + "\n" + line("bb", "02") + "\n\n" + line("aa", "03") + "\n";
  const std::string second = line("cc", "04") + "\n" + line("bb", "05");
  const Handed h = read_all({first, second});
  ASSERT_EQ(h.items.size(), 3u);
  const std::pair<std::string, std::vector<std::string>> expected[] = {
      {"aa", {"01", "03"}}, {"bb", {"02", "05"}}, {"cc", {"04"}}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(h.items[i].traceID, expected[i].first);
    std::vector<std::string> ids;
    for (const JaegerSpan& s : h.items[i].spans) ids.push_back(s.spanID);
    EXPECT_EQ(ids, expected[i].second);
  }
  // A trace keeps the number of the file that holds its first span: bb has a span in both files
  // but reports 0.
  EXPECT_EQ(h.files, (std::vector<uint64_t>{0, 0, 1}));
}

TEST(OtlpTraces, EveryShapeOfDocumentIsRead) {
  const std::string spans = span(R"("name":"op")");
  const std::string rs =
      R"([{"resource":{"attributes":[{"key":"service.name","value":{"stringValue":"s"}}]},)"
      R"("scopeSpans":[{"scope":{"name":"lib"},"spans":[)" +
      spans + "]}]}]";
  // The older member names, with the resource placed behind the spans it belongs to.
  const std::string legacy =
      R"([{"instrumentationLibrarySpans":[{"instrumentationLibrary":{"name":"lib"},"spans":[)" +
      spans + R"(]}],"resource":{"attributes":[{"key":"service.name","value":)" +
      R"({"stringValue":"s"}}]}}])";
  // Scope and resource both come after the spans. A reader that mapped each span at once with what
  // it had seen so far would miss the scope tag and the service name.
  const std::string late_members =
      R"([{"scopeSpans":[{"spans":[)" + spans +
      R"(],"scope":{"name":"lib"}}],"resource":{"attributes":[{"key":"service.name","value":)" +
      R"({"stringValue":"s"}}]}}])";
  // All shapes carry the same span, scope and resource, so one set of expectations serves them
  // all. "other" holds a "resourceSpans" of the wrong type, which must be passed over and not
  // refused.
  const std::string shapes[] = {
      R"({"resourceSpans":)" + rs + "}",
      R"({"batches":)" + rs + "}",
      R"({"result":{"resourceSpans":)" + rs + "}}",
      R"({"trace":{"resourceSpans":)" + rs + R"(},"other":{"resourceSpans":5}})",
      R"({"resourceSpans":)" + legacy + "}",
      R"({"resourceSpans":)" + late_members + "}",
      R"({"x":[1,{"y":null}],"resourceSpans":)" + rs + R"(,"schemaUrl":"u"})",
  };
  for (const std::string& shape : shapes) {
    const JaegerItem item = only_item(shape);
    ASSERT_EQ(item.spans.size(), 1u) << shape;
    EXPECT_EQ(item.spans[0].operationName, "op");
    EXPECT_EQ(tags_text(item.spans[0].tags), R"(otel.scope.name:string="lib")") << shape;
    ASSERT_EQ(item.processes.size(), 1u);
    EXPECT_EQ(to_compact_json(*item.processes[0].second), R"({"serviceName":"s","tags":[]})");
  }
}

TEST(OtlpTraces, ExactRepeatsAreDroppedAndCounted) {
  const std::string s1 = span(R"("name":"op","attributes":[{"key":"k","value":{"intValue":1}}])");
  // The same span in another spelling: blanks, members of the attribute swapped and the integer as
  // text. It must count as a repeat, so spans are compared by content and not by their text.
  const std::string s1_spaced =
      span(R"("name" : "op", "attributes" : [ {"value":{"intValue":"1"},"key":"k"} ])");
  // Same ids as s1 but another name. It is not a repeat; equal ids alone must not drop a span.
  const std::string s1_other = span(R"("name":"op2")");
  const std::string res_a = R"({"key":"service.name","value":{"stringValue":"a"}})";
  const std::string res_b = R"({"key":"service.name","value":{"stringValue":"b"}})";
  const Handed h = read_all(
      {document(s1 + "," + s1_spaced + "," + s1_other, res_a) + "\n" + document(s1, res_b) + "\n" +
           document(s1, res_a, R"("name":"lib")") + "\n" + document(s1, res_a),
       document(s1_other, res_a)});
  ASSERT_EQ(h.items.size(), 1u);
  // Resource and scope belong to the comparison, so s1 is kept once more for service b and once
  // more for scope lib.
  EXPECT_EQ(h.items[0].spans.size(), 4u);  // s1, s1_other; s1 of b; s1 of scope lib
  // The three are s1_spaced, the s1 of the fourth line, and s1_other in the second file, so
  // repeats are also found across lines and files.
  EXPECT_EQ(h.dropped, 3u);
}

// Traces handed over one after the other reuse the records of the trace before: a trace with
// fewer spans, tags, logs or references than the one before, or more, reads as it does alone.
TEST(OtlpTraces, EachTraceReadsAsAloneWhateverCameBefore) {
  const auto in_trace = [](const std::string& trace, const std::string& id,
                           const std::string& members) {
    // A comma always follows the ids, so `members` must not be empty.
    return R"({"traceId":")" + trace + R"(","spanId":")" + id + "\"," + members + "}";
  };
  const std::string tags = R"("attributes":[{"key":"a","value":{"stringValue":"long text )"
                           R"(of a first tag"}},{"key":"b","value":{"intValue":7}}],)";
  const std::string events =
      R"("events":[{"name":"exception","attributes":[{"key":"exception.message",)"
      R"("value":{"stringValue":"disk full"}}]},{"name":"retry"}],)";
  const std::string error = R"("status":{"code":2},)";
  // The pieces above end in a comma and this one does not, so it has to come last in each span.
  const std::string times = R"("startTimeUnixNano":"1000","endTimeUnixNano":"5000")";
  // The traces have three, one and two spans, and spans at the same position differ in tags, logs,
  // status and parent. A record that is not fully cleared would show: the only span of trace 02
  // follows one that had two tags and two events.
  const std::vector<std::string> traces = {
      in_trace("01", "0a", R"("name":"root",)" + tags + events + times) + "," +
          in_trace("01", "0b", R"("parentSpanId":"0a","name":"child",)" + tags + error + times) +
          "," + in_trace("01", "0c", R"("parentSpanId":"0b",)" + events + times),
      in_trace("02", "0a", R"("name":"only",)" + times),
      in_trace("03", "0a", error + times) + "," +
          in_trace("03", "0b", R"("parentSpanId":"0a",)" + events + tags + times),
  };
  std::string all;
  for (const std::string& trace : traces) all += (all.empty() ? "" : ",") + trace;
  // All traces go through one hand_over here, while the loop below reads each with a new reader as
  // the standard to compare with.
  const Handed together = read_all({document(all)});
  ASSERT_EQ(together.items.size(), traces.size());
  for (size_t i = 0; i < traces.size(); ++i) {
    expect_same_items(together.items[i], only_item(document(traces[i])));
  }
}

TEST(OtlpErrors, NameTheFileTheMemberAndThePlace) {
  // The place is where the offending value starts, not its member name. In a default span the
  // members start at column 114, so in "name":"a","name":"b" the second value stands at 114 + 18 =
  // 132. For a missing member the place is the start of the object: column 84 for a span without
  // "traceId". Several cases give only a fragment of the message and leave the place out.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"resourceSpans":[{"scopeSpans":[{"spans":{}}]}]})",
       R"(member "spans" is an object, expected an array at line 1 column 43)"},
      {document(span(R"("startTimeUnixNano":true)")),
       R"(member "startTimeUnixNano" is a boolean, expected a text of digits or an integer)"},
      {document(span(R"("endTimeUnixNano":"12a")")),
       R"(member "endTimeUnixNano" is the text "12a", expected a text of digits)"},
      {document(span(R"("endTimeUnixNano":-1)")), R"(member "endTimeUnixNano" is -1, expected)"},
      {document(span(R"("attributes":[{"value":{"intValue":"1"}}])")),
       R"(an attribute without "key" at line 1 column 128)"},
      {document(span(R"("attributes":[{"key":5}])")),
       R"(member "key" is a number, expected a text)"},
      {document(span(R"("attributes":[5])")),
       R"(an element of "attributes" is a number, expected an object)"},
      {document(span(R"("attributes":[{"key":"k","value":{"intValue":"1.5"}}])")),
       R"(member "intValue" is the text "1.5", expected a text of digits or an integer)"},
      {document(span(R"("attributes":[{"key":"k","value":{"boolValue":"true"}}])")),
       R"(member "boolValue" is a text, expected a boolean)"},
      {document(span(R"("attributes":[{"key":"k","value":"v"}])")),
       R"(member "value" is a text, expected an object)"},
      {document(span(R"("kind":2.5)")),
       R"(member "kind" is 2.5, expected an integer or a SPAN_KIND_ name)"},
      {document(span(R"("status":"ERROR")")), R"(member "status" is a text, expected an object)"},
      {document(R"({"spanId":"01"})"), R"(a span without "traceId" at line 1 column 84)"},
      {document(R"({"traceId":"01","spanId":""})"), R"(a span without "spanId")"},
      {document(span("")) + " {}", "trailing characters after the document at line 1 column 121"},
      {R"({"data":[],"total":0,"limit":0,"offset":0})",
       R"(not an OTLP document (an object with "resourceSpans") at line 1 column 1)"},
      {R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"traceId":"01",)", "invalid JSON ("},
      {R"({"resourceSpans":[{"resource":{"attributes":[{"key":"k","value":{"doubleValue":1e999}}]}}]})",
       "invalid JSON (Problem while parsing a number) at line 1 column 80"},
      // One value member per value; each member the mapping reads once; no null elements.
      {document(span(R"("attributes":[{"key":"k","value":{"stringValue":"a","intValue":"3"}}])")),
       R"(member "intValue" is a second value member, expected one at line 1 column 177)"},
      {document(span(R"("name":"a","name":"b")")), "duplicate field `name` at line 1 column 132"},
      {R"({"resourceSpans":[],"resourceSpans":[]})", "duplicate field `resourceSpans`"},
      {document(span(R"("events":[null])")),
       R"(an element of "events" is null, expected an object)"},
      {document(span(""), "null"), R"(an element of "attributes" is null, expected an object)"},
      {document(span(R"("events":[{"attributes":[null]}])")),
       R"(an element of "attributes" is null, expected an object)"},
      {R"({"resourceSpans":[{"scopeSpans":[{"spans":[null]}]}]})",
       R"(an element of "spans" is null)"},
      {R"({"resourceSpans":[{"scopeSpans":[null]}]})", R"(an element of "scopeSpans" is null)"},
      {R"({"resourceSpans":[null]})", R"(an element of "resourceSpans" is null)"},
      // Integers beyond their range, times that are no time, and -0 (a double).
      {document(span(R"("attributes":[{"key":"k","value":{"intValue":"9223372036854775808"}}])")),
       R"(member "intValue" is the text "9223372036854775808", expected)"},
      {document(span(R"("attributes":[{"key":"k","value":{"intValue":9223372036854775808}}])")),
       R"(member "intValue" is 9223372036854775808, expected)"},
      {document(span(R"("attributes":[{"key":"k","value":{"intValue":-0}}])")),
       R"(member "intValue" is -0.0, expected a text of digits or an integer)"},
      {document(span(R"("startTimeUnixNano":18446744073709551616)")),
       R"(member "startTimeUnixNano" is 1.8446744073709552e19, expected)"},
      {document(span(R"("startTimeUnixNano":"18446744073709551616")")),
       R"(member "startTimeUnixNano" is the text "18446744073709551616", expected)"},
      {document(span(R"("startTimeUnixNano":"")")),
       R"(member "startTimeUnixNano" is the text "", expected)"},
      {document(span(R"("endTimeUnixNano":-0)")), R"(member "endTimeUnixNano" is -0.0)"},
  };
  for (const auto& [text, expected] : cases) {
    const std::string error = read_error(text);
    // rfind with position 0 can match only at the start, so this tests that the message begins
    // with the file name part.
    EXPECT_EQ(error.rfind("Failed to read OTLP spans from 'in.json': ", 0), 0u) << error;
    EXPECT_NE(error.find(expected), std::string::npos) << text << "\n" << error;
  }
}

TEST(OtlpErrors, JsonLinesNameTheLine) {
  const std::string good = document(span(""));
  // Blank lines count, so the broken line is the fourth.
  EXPECT_NE(read_error(good + "\n\n" + good + "\n" + R"({"resourceSpans":[{)" + "\n", true)
                .find("invalid JSON ("),
            std::string::npos);
  // The broken line has 19 characters, and the fault is the end of the line: column 20, one behind
  // the last character.
  EXPECT_NE(read_error(good + "\n\n" + good + "\n" + R"({"resourceSpans":[{)" + "\n", true)
                .find("at line 4 column 20"),
            std::string::npos);
  EXPECT_NE(read_error(good + "\n" + R"({"data":[]})", true)
                .find("a line that is not an OTLP document (an object with \"resourceSpans\") "
                      "at line 2 column 1"),
            std::string::npos);
  // Blanks in front of a line count towards the column: `true` stands at 121 in the document and
  // two blanks make it 123.
  EXPECT_NE(read_error(good + "\n  " + document(span(R"("kind":true)")), true)
                .find(R"(member "kind" is a boolean, expected an integer or a SPAN_KIND_ name )"
                      "at line 2 column 123"),
            std::string::npos);
  EXPECT_NE(read_error(good + "\n[1]\n", true).find("a line that is not an OTLP document"),
            std::string::npos);
}

TEST(OtlpErrors, NestingBeyondTheLimitIsRefused) {
  std::string value = R"({"stringValue":"x"})";
  // Each round adds three levels: the value object, the list object and the array. Sixty rounds
  // make 180, beyond the limit of 128. The thirty rounds below make 90, which with the ten levels
  // around and inside them still fit.
  for (int i = 0; i < 60; ++i) value = R"({"arrayValue":{"values":[)" + value + "]}}";
  const std::string text = document(span(R"("attributes":[{"key":"k","value":)" + value + "}]"));
  EXPECT_NE(read_error(text).find("recursion limit exceeded"), std::string::npos);
  std::string shallow = R"({"stringValue":"x"})";
  for (int i = 0; i < 30; ++i) shallow = R"({"arrayValue":{"values":[)" + shallow + "]}}";
  const JaegerItem item =
      only_item(document(span(R"("attributes":[{"key":"k","value":)" + shallow + "}]")));
  // Only the arrays remain in the tag, one bracket for each round, as the wrapping objects are not
  // part of the value.
  EXPECT_EQ(item.spans.at(0).tags.at(0).value.as_string(),
            std::string(30, '[') + "\"x\"" + std::string(30, ']'));
  // 128 levels, the top-level object being the first, are read, also in members the mapping
  // skips; the 129th is refused where it starts.
  const auto nested = [](int levels) {
    // The top-level object is the first level, so levels - 1 brackets follow it.
    return R"({"resourceSpans":[],"x":)" + std::string(levels - 1, '[') +
           std::string(levels - 1, ']') + "}";
  };
  // The deep line holds no spans, so a normal line goes with it to give only_item() its one trace.
  only_item(document(span("")) + "\n" + nested(128));
  // The member "x" starts its value at column 25, and the refused level is the 128th bracket: 24 +
  // 128 = 152.
  EXPECT_NE(read_error(nested(129)).find("recursion limit exceeded at line 1 column 152"),
            std::string::npos);
}

// What reading JSON Lines gives: the traces as items, or the error.
struct LinesRead {
  // Stays empty when a file fails, even if files before it were read well, because nothing is
  // handed over then.
  std::vector<JaegerItem> items;
  std::string error;
};

// Reads the texts as files of JSON Lines one after the other with one reader, up to the first
// that fails, and hands the traces over when all were read.
LinesRead read_lines(const std::vector<std::string>& texts,
                     const std::vector<TaskThread*>& other_threads) {
  OtlpReader reader;
  // Set before the first read, so it holds for all the files. An empty list leaves the reading to
  // the calling thread.
  reader.read_lines_also_on(other_threads);
  LinesRead out;
  for (size_t i = 0; i < texts.size(); ++i) {
    const Padded padded(texts[i]);
    if (!reader.read(padded.view(), reader.detect(padded.view()), "in.jsonl", i, out.error)) {
      // Leaves before hand_over: an error and traces are never returned together, so in failing
      // cases the callers compare two empty lists and the error text.
      return out;
    }
  }
  reader.hand_over([&](JaegerItem& item, uint64_t) { out.items.push_back(item); });
  return out;
}

LinesRead read_lines(const std::string& text, const std::vector<TaskThread*>& other_threads) {
  // The vector type is spelled out so that the call goes to the overload for several files and not
  // back to this one.
  return read_lines(std::vector<std::string>{text}, other_threads);
}

TEST(OtlpLines, ReadOnSeveralThreadsAsOnOne) {
  // Lines of every size the reading groups differently: small ones (several to a group), ones
  // above a group's bytes (a group of their own) and one above the whole-parse limit (read in
  // pieces); the groups of a window are taken in turn by the threads, two or four of them.
  const auto line = [](int n, size_t padding) {
    // Every third line belongs to trace aa and the others to b0 to b4, so six traces are spread
    // over groups and threads, and their spans must still come out in line order.
    const std::string trace = n % 3 == 0 ? "aa" : "b" + std::to_string(n % 5);
    return document(R"({"traceId":")" + trace + R"(","spanId":")" + std::to_string(100 + n) +
                    R"(","name":"op)" + std::to_string(n) + R"(","attributes":[{"key":"p",)" +
                    R"("value":{"stringValue":")" + std::string(padding, 'x') + "\"}}]}");
  };
  std::vector<std::string> lines;
  for (int n = 0; n < 40; ++n) {
    const size_t padding = n == 21 ? size_t{5} << 20 : n % 7 == 3 ? size_t{600} << 10 : 10;
    lines.push_back(line(n, padding));
  }
  const auto join = [](const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += part + "\n";
    return text;
  };
  const std::string good = join(lines);
  // The first fault wins, also when a later line (perhaps parsed already) is broken too.
  std::vector<std::string> broken_at_9 = lines;
  broken_at_9[8] = R"({"resourceSpans":[{)";
  std::vector<std::string> wrong_at_12 = lines;
  wrong_at_12[11] = document(span(R"("kind":true)"));
  wrong_at_12[12] = "{";
  std::vector<std::string> broken_at_23 = lines;
  broken_at_23[22] += "x";
  // Line 11 (large) is read with the group after the one of lines 5-10.
  std::vector<std::string> broken_at_11 = lines;
  broken_at_11[10] += "x";
  broken_at_11[11] = "{";
  const std::pair<std::string, std::string> cases[] = {
      {good, ""},
      {join(broken_at_9), "invalid JSON ("},
      {join(wrong_at_12), R"(member "kind" is a boolean, expected an integer or a SPAN_KIND_ )"
                          "name at line 12 column 121"},
      {join(broken_at_23), "trailing characters after the document at line 23"},
      {join(broken_at_11), "trailing characters after the document at line 11"},
  };
  // Declared outside the loops, so the threads outlive each reader that uses them and serve many
  // readings in turn.
  TaskThread threads[3];
  const std::vector<TaskThread*> one_other = {&threads[0]};
  const std::vector<TaskThread*> three_others = {&threads[0], &threads[1], &threads[2]};
  for (const auto& [text, expected_error] : cases) {
    // The reading without other threads is the standard for the two below.
    const LinesRead here = read_lines(text, {});
    const LinesRead shared = read_lines(text, one_other);
    const LinesRead four = read_lines(text, three_others);
    EXPECT_EQ(four.error, here.error);
    ASSERT_EQ(four.items.size(), here.items.size());
    for (size_t i = 0; i < here.items.size(); ++i) expect_same_items(four.items[i], here.items[i]);
    EXPECT_EQ(shared.error, here.error);
    // The good text has an empty fragment, which is found in any string; the check on the item
    // count below is what proves that reading succeeded.
    EXPECT_NE(here.error.find(expected_error), std::string::npos) << here.error;
    if (expected_error.empty()) {
      ASSERT_EQ(here.items.size(), 6u);
      // Trace aa holds the spans of every third line, in their order.
      std::vector<std::string> ids;
      for (const JaegerSpan& s : here.items[0].spans) ids.push_back(s.spanID);
      std::vector<std::string> expected_ids;
      for (int n = 0; n < 40; n += 3) expected_ids.push_back(std::to_string(100 + n));
      EXPECT_EQ(ids, expected_ids);
    }
    ASSERT_EQ(shared.items.size(), here.items.size());
    for (size_t i = 0; i < here.items.size(); ++i)
      expect_same_items(shared.items[i], here.items[i]);
  }
  EXPECT_NE(read_lines(join(broken_at_9), {}).error.find("at line 9 column 20"), std::string::npos);

  // Windows one after the other (the spans of one are added to their traces while the next is
  // read): 300 lines of 40 KiB, some with blanks around them, read whole, with blank lines
  // between them, or broken in the second or the last window.
  std::vector<std::string> many;
  for (int n = 0; n < 300; ++n) {
    // Blanks in front and a carriage return behind must not change what a line gives.
    many.push_back((n % 10 == 4 ? " \t" : "") + line(n, size_t{40} << 10) +
                   (n % 10 == 7 ? "\r" : ""));
  }
  std::string with_blank_lines;
  // After every ninth line come a line of blanks and an empty one, so line numbers and line
  // contents drift apart.
  for (int n = 0; n < 300; ++n) with_blank_lines += many[n] + (n % 9 == 2 ? "\n \r\n\n" : "\n");
  std::vector<std::string> broken_at_141 = many;
  broken_at_141[140] += "x";
  std::vector<std::string> broken_at_290 = many;
  broken_at_290[289] = "{";
  for (const auto& text :
       {join(many), with_blank_lines, join(broken_at_141), join(broken_at_290)}) {
    const LinesRead here = read_lines(text, {});
    // Pointers, so the loop runs over the two lists of threads without copying them.
    for (const auto* others : {&one_other, &three_others}) {
      const LinesRead shared = read_lines(text, *others);
      EXPECT_EQ(shared.error, here.error);
      ASSERT_EQ(shared.items.size(), here.items.size());
      for (size_t i = 0; i < here.items.size(); ++i)
        expect_same_items(shared.items[i], here.items[i]);
    }
  }
  // Of 300 lines every third is in aa, which makes 100 spans; a window lost or added twice would
  // change the number.
  EXPECT_EQ(read_lines(join(many), three_others).items.at(0).spans.size(), 100u);
  EXPECT_EQ(read_lines(with_blank_lines, three_others).items.at(0).spans.size(), 100u);
  EXPECT_NE(read_lines(join(broken_at_141), three_others).error.find("at line 141"),
            std::string::npos);

  // Files read one after the other by one reader, the last one failing.
  const std::vector<std::string> small(lines.begin(), lines.begin() + 20);
  const std::vector<std::string> files = {join(small), join(small), join(wrong_at_12)};
  for (const size_t num_files : {2, 3}) {
    const std::vector<std::string> read(files.begin(), files.begin() + num_files);
    const LinesRead here = read_lines(read, {});
    const LinesRead shared = read_lines(read, three_others);
    EXPECT_EQ(shared.error, here.error);
    // Ties the outcome to the input: two files must succeed and three must fail, so the comparison
    // cannot pass with both readings failing alike.
    EXPECT_EQ(here.error.empty(), num_files == 2) << here.error;
    ASSERT_EQ(shared.items.size(), here.items.size());
    for (size_t i = 0; i < here.items.size(); ++i)
      expect_same_items(shared.items[i], here.items[i]);
  }
}

struct RealFile {
  const char* name;
  size_t traces;
  // Counts the spans in the file, exact repeats included.
  size_t spans;
};
const RealFile kRealFiles[] = {
    {"01-hotrod-go-jaeger2-apiv3-response.json", 1, 40},
    {"02-highlight-node-fs-exceptions.json", 2, 218},
    {"05-php-laravel-collector-file.jsonl", 3, 417},
    {"07-istio-bookinfo-tempo-batches.json", 1, 8},
    {"08-go-grpc-demo-legacy-ils-no-root.json", 1, 56},
    {"10-node-express-collector-file-enum-strings.jsonl", 20, 87},
    {"11-node-mythical-tempo-producer-consumer.json", 1, 19},
};

TEST(OtlpRealFiles, ReadWithTheCountsOfTheirSources) {
  if (!std::filesystem::is_directory(kOtlpFolder)) GTEST_SKIP() << "no real OTLP exports";
  for (const RealFile& f : kRealFiles) {
    const std::string text = read_file(kOtlpFolder + f.name);
    ASSERT_FALSE(text.empty()) << f.name;
    // The expected kind comes from the file extension, independently of what detect() looks at.
    const bool lines = std::string(f.name).ends_with(".jsonl");
    EXPECT_EQ(kind_of(text), lines ? DocumentKind::OtlpLines : DocumentKind::Otlp) << f.name;
    const Handed h = read_all({text});
    size_t spans = 0;
    for (const JaegerItem& item : h.items) spans += item.spans.size();
    EXPECT_EQ(h.items.size(), f.traces) << f.name;
    // Repeats are dropped before the traces are handed over, so they are added back to reach the
    // count of the file.
    EXPECT_EQ(spans + h.dropped, f.spans) << f.name;
  }
}

// The mapped records are valid Jaeger records: written as a Jaeger export, the strict reader
// reads them back into the same records.
TEST(OtlpRealFiles, MappedRecordsReadBackFromTheirJaegerTwin) {
  if (!std::filesystem::is_directory(kOtlpFolder)) GTEST_SKIP() << "no real OTLP exports";
  for (const RealFile& f : kRealFiles) {
    const Handed h = read_all({read_file(kOtlpFolder + f.name)});
    // Built without leniency, so a missing or mistyped member in the written document would fail
    // the reading.
    JaegerDocumentReader reader;
    const testing_support::ReadDocument twin =
        testing_support::read_document(reader, jaeger_document(h.items));
    ASSERT_TRUE(twin.ok) << f.name << ": " << twin.error;
    ASSERT_EQ(twin.items.size(), h.items.size());
    for (size_t i = 0; i < h.items.size(); ++i) expect_same_items(twin.items[i], h.items[i]);
  }
}

// What the real files show, one fact of each kind.
TEST(OtlpRealFiles, KnownSpansMapAsExpected) {
  if (!std::filesystem::is_directory(kOtlpFolder)) GTEST_SKIP() << "no real OTLP exports";
  std::map<std::string, Handed> read;
  // Results are stored under the file name. The lookups below use operator[], which would insert
  // an empty entry for a name not in kRealFiles, so the names must match exactly.
  for (const RealFile& f : kRealFiles) read[f.name] = read_all({read_file(kOtlpFolder + f.name)});
  // HotROD: new-style status codes give http.status_code; redis errors give error logs.
  size_t with_status = 0, error_logs = 0;
  for (const JaegerSpan& s : read["01-hotrod-go-jaeger2-apiv3-response.json"].items[0].spans) {
    for (const JaegerTag& t : s.tags) with_status += t.key == "http.status_code";
    for (const JaegerLog& log : s.logs) {
      for (const JaegerTag& t : log.fields) {
        // The type is checked before as_string(), since a "level" field from an event need not be
        // a text.
        error_logs += t.key == "level" && t.value.is_string() && t.value.as_string() == "ERROR";
      }
    }
  }
  EXPECT_EQ(with_status, 23u);
  EXPECT_GE(error_logs, 3u);
  // Istio through Tempo: base64 ids decoded, Envoy's text status code kept as text.
  const JaegerItem& istio = read["07-istio-bookinfo-tempo-batches.json"].items[0];
  // 32 lower-case hex digits stand for 16 bytes; an id left in base64 would have another length
  // and other characters.
  EXPECT_EQ(istio.traceID.size(), 32u);
  EXPECT_EQ(istio.traceID.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(istio.processes.size(), 5u);
  for (const JaegerSpan& s : istio.spans) {
    for (const JaegerTag& t : s.tags) {
      if (t.key == "http.status_code") {
        EXPECT_TRUE(t.value.is_string());
      }
    }
  }
}

}  // namespace
}  // namespace vandrel
