// The Jaeger reader of a run: the kind of a document told by its top-level members, the
// members it watches while reading, and the lenient readings of the envelope and of spans.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raw/jaeger_document_reader.h"
#include "raw/padded_buffer.h"
#include "utils/lenient.h"

namespace vandrel {
namespace {

using Outcome = JaegerDocumentReader::Outcome;

struct Read {
  DocumentKind kind = DocumentKind::Jaeger;
  Outcome outcome = Outcome::Failed;
  std::vector<JaegerItem> items;
  JaegerTrace document;
  std::string error;
  bool kind_certain = false;
};

// `window_bytes`: the size of the index windows (0: the reader's own).
Read read(const std::string& json, Leniency* leniency = nullptr, size_t window_bytes = 0) {
  PaddedBuffer text;
  json.copy(text.reserve(json.size()), json.size());
  text.set_size(json.size());
  JaegerDocumentReader reader(
      leniency, window_bytes == 0 ? JaegerDocumentReader::kIndexWindowBytes : window_bytes);
  Read r;
  r.kind = reader.prepare(text.view());
  if (r.kind != DocumentKind::Jaeger) return r;
  JsonReadError error;
  r.outcome =
      reader.read_prepared([&](JaegerItem& item) { r.items.push_back(item); }, r.document, error);
  r.error = error.description;
  r.kind_certain = reader.kind_certain();
  return r;
}

const std::string kItem =
    R"({"traceID":"t","spans":[{"traceID":"t","spanID":"s","operationName":"o","references":[],)"
    R"("startTime":1,"duration":2,"tags":[],"logs":[],"processID":"p"}],)"
    R"("processes":{"p":{"serviceName":"svc"}}})";
const std::string kCounts = R"("total":1,"limit":0,"offset":0)";

// A list of `n` small values: more tokens than the scan of the top-level members skips.
std::string many(size_t n, const std::string& value = "1") {
  std::string list = value;
  for (size_t i = 1; i < n; ++i) list += "," + value;
  return list;
}

TEST(JaegerKinds, TopLevelMembersTellOtlpDocuments) {
  const std::string large_data = R"({"data":[)" + kItem + "," + many(5000, kItem) + "]";
  const std::pair<std::string, DocumentKind> cases[] = {
      {R"({"data":[],)" + kCounts + "}", DocumentKind::Jaeger},
      {R"({"resourceSpans":[]})", DocumentKind::Otlp},
      {R"({"resource\u0053pans":null})", DocumentKind::Otlp},
      {R"({"batches":[]})", DocumentKind::Otlp},
      {R"({"batches":{}})", DocumentKind::Jaeger},
      {R"({"result":{"x":[1,{"resourceSpans":1}],"resourceSpans":[]}})", DocumentKind::Otlp},
      {R"({"trace":{"x":1}})", DocumentKind::Jaeger},
      {R"({"trace":[{"resourceSpans":[]}]})", DocumentKind::Jaeger},
      // A small "data" is passed over, a large one is looked behind from the end.
      {R"({"data":[],"x":[)" + many(9000) + R"(],"resourceSpans":[]})", DocumentKind::Otlp},
      {large_data + "," + kCounts + R"(,"batches":[[1]]})", DocumentKind::Otlp},
      {large_data + R"(,"result":{"resourceSpans":null},)" + kCounts + "}", DocumentKind::Otlp},
      {large_data + "," + kCounts + "}", DocumentKind::Jaeger},
      {R"([[],1,0,0,null])", DocumentKind::Jaeger},
      {R"("resourceSpans")", DocumentKind::Jaeger},
  };
  for (const auto& [text, kind] : cases) EXPECT_EQ(read(text).kind, kind) << text.substr(0, 60);
}

// Members behind a large "data" and another large value, or beyond the first index window,
// are seen before anything is read: a document with an OTLP member is OTLP, however large.
TEST(JaegerKinds, MembersBehindLargeValuesAreSeenBeforeReading) {
  const std::string hidden = R"(,"resourceSpans":[],"y":[)" + many(9000) + "]," + kCounts + "}";
  const std::string documents[] = {
      R"({"data":[)" + many(5000, "[]") + "]" + hidden,
      R"({"data":[)" + many(5000, kItem) + "]" + hidden,
      R"({"warnings":[)" + many(5000) + R"(],"resource\u0053pans":[]})",
      R"({"data":[)" + many(5000, kItem) + R"(],"y":{"resourceSpans":1},"trace":{"a":[)" +
          many(5000) + R"(],"resourceSpans":[]}})",
  };
  for (const size_t window : {size_t{0}, size_t{64} << 10}) {
    for (const std::string& text : documents) {
      EXPECT_EQ(read(text, nullptr, window).kind, DocumentKind::Otlp)
          << window << ": " << text.substr(0, 60);
    }
    // A Jaeger document is read, its kind known for certain.
    const Read jaeger =
        read(R"({"data":[)" + many(5000, kItem) + "]," + kCounts + "}", nullptr, window);
    EXPECT_EQ(jaeger.outcome, Outcome::Read) << window << ": " << jaeger.error;
    EXPECT_EQ(jaeger.items.size(), 5000u);
    EXPECT_TRUE(jaeger.kind_certain);
  }
}

TEST(JaegerKinds, LenientEnvelopeAndSpans) {
  const std::string no_references =
      R"({"data":[{"traceID":"t","spans":[{"traceID":"t",)"
      R"("spanID":"a","operationName":"o","references":[)"
      R"({"refType":"CHILD_OF","traceID":"t","spanID":"x"}],)"
      R"("startTime":1,"duration":2,"tags":[],"logs":[],)"
      R"("processID":"p"},{"traceID":"t","spanID":"b","operationName":"o",)"
      R"("startTime":1,"duration":2,"tags":[],"logs":[],"processID":"p"}],)"
      R"("processes":{}}],)" +
      kCounts + "}";
  const struct {
    std::string text;
    std::string strict_error;
    LenientReading counted;
    size_t items;
  } cases[] = {
      {R"({"data":[)" + kItem + "]}", "missing field `total`", LenientReading::NoEnvelopeCounts, 1},
      {R"({"data":[],"total":null,"limit":0})", "invalid type: null, expected i32",
       LenientReading::NoEnvelopeCounts, 0},
      {kItem, "missing field `data`", LenientReading::BareTrace, 1},
      {R"({"total":3,)" + kItem.substr(1), "missing field `data`", LenientReading::BareTrace, 1},
      {no_references, "missing field `references`", LenientReading::SpanWithoutReferences, 1},
      {R"({"data":[{"traceID":"t","spans":[{"traceID":"t","spanID":"a","operationName":"o",)"
       R"("references":null,"startTime":1,"duration":2,"tags":[],"logs":[],"processID":"p"}],)"
       R"("processes":{}}],)" +
           kCounts + "}",
       "invalid type: null, expected a sequence", LenientReading::SpanWithoutReferences, 1},
  };
  for (const auto& c : cases) {
    const Read strict = read(c.text);
    EXPECT_EQ(strict.outcome, Outcome::Failed) << c.text;
    EXPECT_EQ(strict.error.rfind(c.strict_error, 0), 0u) << strict.error;
    Leniency leniency(true);
    const Read lenient = read(c.text, &leniency);
    ASSERT_EQ(lenient.outcome, Outcome::Read) << c.text << ": " << lenient.error;
    EXPECT_EQ(lenient.items.size(), c.items) << c.text;
    EXPECT_EQ(leniency.times(c.counted), 1u) << c.text;
  }
  // The span without references does not keep those of the span read before it.
  Leniency leniency(true);
  const Read r = read(no_references, &leniency);
  ASSERT_EQ(r.items.at(0).spans.size(), 2u);
  EXPECT_EQ(r.items[0].spans[0].references.size(), 1u);
  EXPECT_TRUE(r.items[0].spans[1].references.empty());
  // What stays strict: other missing fields, a bare object without trace members, wrong types.
  for (const std::string& text :
       {std::string(R"({"data":[],"total":0,"limit":0,"offset":"0"})"), std::string(R"({"x":1})"),
        std::string(R"({"traceID":"t","spans":[]})"),
        std::string(
            R"({"data":[{"traceID":"t","spans":[{"traceID":"t","spanID":"a","operationName":"o",)"
            R"("startTime":1,"duration":2,"tags":[],"processID":"p"}],"processes":{}}]})")}) {
    EXPECT_EQ(read(text, &leniency).outcome, Outcome::Failed) << text;
  }
}

}  // namespace
}  // namespace vandrel
