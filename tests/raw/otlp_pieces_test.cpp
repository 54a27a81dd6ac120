// Large OTLP documents read in pieces: the bracket scan that cuts them, the spans they give
// (those of the same document read whole), and faults with their place in the document.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "raw/bracket_scanner.h"
#include "raw/jaeger_records.h"
#include "raw/otlp_json.h"
#include "raw/otlp_reader.h"
#include "raw/padded_buffer.h"

namespace vandrel {
namespace {

using testing_raw::expect_same_items;

// A text followed by the padding the readers need.
struct Padded {
  explicit Padded(const std::string& text) {
    text.copy(buffer.reserve(text.size()), text.size());
    buffer.set_size(text.size());
  }
  std::string_view view() const { return buffer.view(); }
  PaddedBuffer buffer;
};

// The closing brackets outside strings, and the depth after each, as a plain walk finds them.
// (A backslash escapes the next character also outside strings, where JSON has none, and there
// only quotes count as escaped: what the scan finds in such a text does not matter, the parse
// of the piece refuses it.)
std::vector<std::pair<size_t, int64_t>> closes_by_walk(const std::string& text) {
  std::vector<std::pair<size_t, int64_t>> out;
  int64_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' && !escaped) {
      in_string = !in_string;
    } else if (!in_string && (c == '{' || c == '[')) {
      ++depth;
    } else if (!in_string && (c == '}' || c == ']')) {
      out.emplace_back(i + 1, --depth);
    }
    escaped = c == '\\' && !escaped;
  }
  return out;
}

TEST(BracketScanner, FindsTheBracketsOutsideStringsAsAPlainWalkDoes) {
  std::mt19937 random(7);
  const char alphabet[] = {'{', '}', '[', ']', '"', '\\', 'a', ' ', ','};
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const size_t size = random() % 400;
    for (size_t i = 0; i < size; ++i) text += alphabet[random() % sizeof alphabet];
    const Padded padded(text);
    const std::vector<std::pair<size_t, int64_t>> expected = closes_by_walk(text);
    // Every close, asked one by one (a depth below anything reached).
    BracketScanner scanner(padded.view().data(), padded.view().data() + text.size());
    std::vector<std::pair<size_t, int64_t>> found;
    for (;;) {
      int64_t depth = 0;
      const char* after = scanner.next_close(INT64_MAX, padded.view().data(), depth);
      if (after == nullptr) break;
      found.emplace_back(static_cast<size_t>(after - padded.view().data()), depth);
    }
    EXPECT_EQ(found, expected) << text;
    // The first close to depth 0 or below after a place, in one call.
    const size_t from = size / 2;
    BracketScanner once(padded.view().data(), padded.view().data() + text.size());
    int64_t depth = 0;
    const char* after = once.next_close(0, padded.view().data() + from, depth);
    const char* want = nullptr;
    for (const auto& [at, d] : expected) {
      if (d < 0 || (d == 0 && at > from)) {
        want = padded.view().data() + at;
        break;
      }
    }
    EXPECT_EQ(after, want) << text;
  }
}

std::string resource_spans(size_t i) {
  const std::string n = std::to_string(i);
  return R"({"resource":{"attributes":[{"key":"service.name","value":{"stringValue":"svc-)" +
         std::to_string(i % 7) +
         R"("}},{"key":"note","value":{"stringValue":"a \"quoted\" ]} text"}}]},)"
         R"("scopeSpans":[{"scope":{"name":"lib"},"spans":[{"traceId":")" +
         std::to_string(1000 + i % 97) + R"(","spanId":")" + n + R"(","name":"op )" + n +
         R"(","kind":2,"startTimeUnixNano":"1700000000000000000","endTimeUnixNano":)"
         R"("1700000000001000000","attributes":[{"key":"k","value":{"arrayValue":{"values":)"
         R"([{"intValue":"1"},{"kvlistValue":{"values":[{"key":"x","value":{"doubleValue":2.5}}]}}]}}}],)"
         R"("events":[{"name":"e","timeUnixNano":"1700000000000500000"}]}]}]})";
}

// Resource spans enough for a document read in pieces.
constexpr size_t kCount = 9000;

// `count` resource spans, as one document and as JSON Lines of one each.
struct Forms {
  std::string document;
  std::string lines;
};
Forms forms(size_t count, const std::string& open = R"({"resourceSpans":[)",
            const std::string& close = "]}") {
  Forms f;
  f.document = open;
  for (size_t i = 0; i < count; ++i) {
    f.document += (i > 0 ? ",\n  " : "") + resource_spans(i);
    f.lines += R"({"resourceSpans":[)" + resource_spans(i) + "]}\n";
  }
  f.document += close;
  return f;
}

std::vector<JaegerItem> read_items(const std::string& text, DocumentKind kind) {
  OtlpReader reader;
  const Padded padded(text);
  std::string error;
  EXPECT_TRUE(reader.read(padded.view(), kind, "f", 0, error)) << error;
  std::vector<JaegerItem> items;
  reader.hand_over([&](JaegerItem& item, uint64_t) { items.push_back(item); });
  return items;
}

std::string read_error(const std::string& text) {
  OtlpReader reader;
  const Padded padded(text);
  std::string error;
  EXPECT_FALSE(reader.read(padded.view(), DocumentKind::Otlp, "f", 0, error));
  return error;
}

TEST(OtlpPieces, LargeDocumentsGiveTheSpansOfTheirLines) {
  const Forms plain = forms(kCount);
  ASSERT_GT(plain.document.size(), otlp::kWholeParseBytes);
  const std::vector<JaegerItem> expected = read_items(plain.lines, DocumentKind::OtlpLines);
  ASSERT_EQ(expected.size(), 97u);
  for (const Forms& f :
       {plain, forms(kCount, R"({"x":[1,{"y":"]"}],"batches" : [)", R"(],"z":null})"),
        forms(kCount, R"({"result":{"a":{},"resourceSpans":[)", "]}}"),
        forms(kCount,
              R"({"trace":{"resourceSpans":)"
              "\n[",
              "]\n}\t}\n")}) {
    const std::vector<JaegerItem> items = read_items(f.document, DocumentKind::Otlp);
    ASSERT_EQ(items.size(), expected.size()) << f.document.substr(0, 40);
    for (size_t i = 0; i < items.size(); ++i) expect_same_items(items[i], expected[i]);
  }
}

TEST(OtlpPieces, FaultsKeepTheirPlaceInTheDocument) {
  const Forms f = forms(kCount);
  ASSERT_GT(f.document.size(), otlp::kWholeParseBytes);
  const size_t last = f.document.rfind(R"("kind":2)");
  // (The document's last line holds the last resource spans.)
  const size_t last_line =
      static_cast<size_t>(std::count(f.document.begin(), f.document.end(), '\n')) + 1;
  const auto column_of = [&](size_t offset) { return offset - f.document.rfind('\n', offset); };
  std::string wrong_type = f.document;
  wrong_type.replace(last, 8, R"("kind":true)");
  EXPECT_EQ(read_error(wrong_type),
            "Failed to read OTLP spans from 'f': member \"kind\" is a boolean, expected an integer "
            "or a SPAN_KIND_ name at line " +
                std::to_string(last_line) + " column " + std::to_string(column_of(last) + 7));
  std::string broken = f.document;
  broken.replace(last, 8, R"("kind":2,,)");
  EXPECT_NE(read_error(broken).find("invalid JSON ("), std::string::npos);
  EXPECT_NE(read_error(broken).find("at line " + std::to_string(last_line) + " column "),
            std::string::npos);

  const std::pair<std::string, std::string> cases[] = {
      {f.document + " x", "trailing characters after the document"},
      {f.document.substr(0, f.document.size() - 2) + ",]}", "invalid JSON"},
      {f.document.substr(0, f.document.size() - 2) + "}}", "invalid JSON"},
      {f.document.substr(0, f.document.size() - 2) + ",5]}",
       "an element of \"resourceSpans\" is a number, expected an object"},
      {R"({"resource\u0053pans":[)" + f.document.substr(18), ""},
      {R"({"other":)" + f.document + "}", "not an OTLP document"},
      {f.document.substr(0, f.document.size() / 2), "invalid JSON"},
  };
  for (const auto& [text, fragment] : cases) {
    if (fragment.empty()) {
      EXPECT_EQ(read_items(text, DocumentKind::Otlp).size(), 97u);
    } else {
      EXPECT_NE(read_error(text).find(fragment), std::string::npos)
          << fragment << ": " << read_error(text);
    }
  }
}

// The rules of shape and number hold alike for a document read whole and one read in pieces
// (made large by a long member in front): which member holds the resource spans, the order
// of the two lists of scope spans, numbers the parser reads only widened, and what is refused.
TEST(OtlpPieces, EdgeRulesHoldInEverySizeOfDocument) {
  const auto span = [](const std::string& id, const std::string& members = "") {
    return R"({"traceId":"05","spanId":")" + id + "\"" + members + "}";
  };
  const auto rs = [&](const std::string& id) {
    return R"([{"scopeSpans":[{"spans":[)" + span(id) + "]}]}]";
  };
  const std::string jaeger_data =
      R"([{"traceID":"t","spans":[{"traceID":"t","spanID":"j","operationName":"o",)"
      R"("references":[],"startTime":1,"duration":2,"tags":[],"logs":[],"processID":"p"}],)"
      R"("processes":{"p":{"serviceName":"s"}}}])";
  const struct {
    std::string members;  // of the top-level object
    std::string spans;    // the span ids read, in order; or a fragment of the error
    bool refused = false;
  } cases[] = {
      {R"("batches":)" + rs("b") + R"(,"resourceSpans":)" + rs("a"), "a"},
      {R"("resourceSpans":)" + rs("a") + R"(,"batches":)" + rs("b") +
           R"(,"result":{"resourceSpans":)" + rs("c") + "}",
       "a"},
      {R"("data":)" + jaeger_data + R"(,"resourceSpans":)" + rs("a"), "a"},
      {R"("result":{"resourceSpans":)" + rs("c") + R"(},"trace":{"resourceSpans":)" + rs("d") + "}",
       "c"},
      {R"("result":{"x":1},"batches":)" + rs("b"), "b"},
      {R"("resourceSpans":[{"instrumentationLibrarySpans":[{"spans":[)" + span("i") +
           R"(]}],"scopeSpans":[{"spans":[)" + span("s") + "]}]}]",
       "s i"},
      // A zero read where its sign matters, in a text holding -0: read again, spans once.
      {R"("resourceSpans":[{"scopeSpans":[{"spans":[)" + span("z", R"(,"kind":0,"x":-0)") + "," +
           span("n", R"(,"attributes":[{"key":"k","value":{"doubleValue":-0}}])") + "]}]}]",
       "z n"},
      {R"("resourceSpans":)" + rs("a") + R"(,"resourceSpans":)" + rs("b"),
       "duplicate field `resourceSpans`", true},
      {R"("resourceSpans":[null])", R"(an element of "resourceSpans" is null)", true},
  };
  std::string pad = R"([18446744073709551616,-0)";
  const std::string small_pad = pad + "]";
  while (pad.size() <= otlp::kWholeParseBytes) pad += R"(,"a long text to pass over")";
  pad += "]";
  for (const auto& c : cases) {
    for (const std::string* in_front : {&small_pad, static_cast<const std::string*>(&pad)}) {
      const std::string text = R"({"pad":)" + *in_front + "," + c.members + "}";
      const bool large = in_front == &pad;
      if (c.refused) {
        EXPECT_NE(read_error(text).find(c.spans), std::string::npos)
            << large << ": " << c.members << "\n"
            << read_error(text);
        continue;
      }
      const std::vector<JaegerItem> items = read_items(text, DocumentKind::Otlp);
      ASSERT_EQ(items.size(), 1u) << large << ": " << c.members;
      std::string ids;
      for (const JaegerSpan& sp : items[0].spans) ids += (ids.empty() ? "" : " ") + sp.spanID;
      EXPECT_EQ(ids, c.spans) << large << ": " << c.members;
      if (c.spans == "z n") {
        EXPECT_TRUE(items[0].spans[0].tags.empty());
        EXPECT_EQ(to_compact_json(items[0].spans[1].tags.at(0).value), "-0.0");
      }
    }
  }
}

TEST(OtlpPieces, NestingCountsFromTheTopOfTheDocument) {
  const auto nested = [](int levels) {
    // resourceSpans (2) > element (3) > "x" (4) > ...
    std::string value = std::string(static_cast<size_t>(levels - 3), '[') +
                        std::string(static_cast<size_t>(levels - 3), ']');
    Forms f = forms(kCount);
    f.document.insert(f.document.size() - 2, R"(,{"x":)" + value + "}");
    return f.document;
  };
  EXPECT_EQ(read_items(nested(128), DocumentKind::Otlp).size(), 97u);
  EXPECT_NE(read_error(nested(129)).find("recursion limit exceeded"), std::string::npos);
}

}  // namespace
}  // namespace vandrel
