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

Read read(const std::string& json, Leniency* leniency = nullptr) {
  PaddedBuffer text;
  json.copy(text.reserve(json.size()), json.size());
  text.set_size(json.size());
  JaegerDocumentReader reader(leniency);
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

TEST(JaegerKinds, OtlpMembersMetWhileReadingEndTheReading) {
  const std::string hidden = R"(,"resourceSpans":[],"y":[)" + many(9000) + "]," + kCounts + "}";
  // A fault before any item was handed over, with members unseen: the run looks again.
  const Read refused = read(R"({"data":[)" + many(5000, "[]") + "]" + hidden);
  EXPECT_EQ(refused.kind, DocumentKind::Jaeger);
  EXPECT_EQ(refused.outcome, Outcome::Failed);
  EXPECT_TRUE(refused.items.empty());
  EXPECT_FALSE(refused.kind_certain);
  EXPECT_TRUE(read(R"({"data":[)" + many(100, "[]") + "]," + kCounts + "}").kind_certain);
  // After items were handed over: the document mixes both formats.
  const Read mixed = read(R"({"data":[)" + many(5000, kItem) + "]" + hidden);
  EXPECT_EQ(mixed.outcome, Outcome::Mixed);
  EXPECT_EQ(mixed.items.size(), 5000u);
  const Read none = read(R"({"warnings":[)" + many(5000) + R"(],"resourceSpans":[]})");
  EXPECT_EQ(none.kind, DocumentKind::Otlp);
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
