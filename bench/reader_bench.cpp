// Reading speed of Jaeger trace documents through the reader the program runs (each item
// handed over as soon as it is read, one reader for all documents as in a run), beside
// simdjson's own speed on the same bytes, measured in the same run: its DOM parse (parse only)
// and an On-Demand walk that touches every value. The real exports are also read as files,
// through the whole route of a file (byte-order-mark sniff, file reading, decoding).
//
// Inputs: the real exports in ../shared/data/real next to the repository (or the folder in
// VANDREL_BENCH_DATA), each read as a separate document, and one large document: the file in
// VANDREL_BENCH_FILE, or else the traces of all real exports repeated into one document of
// about 64 MiB.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <malloc.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "raw/jaeger.h"
#include "raw/jaeger_document_reader.h"
#include "raw/padded_buffer.h"
#include "raw/trace_file_reader.h"
#include "utils/report.h"

namespace {

namespace fs = std::filesystem;
using vandrel::JaegerDocumentReader;
using vandrel::JaegerItem;
using vandrel::JaegerItemHandler;
using vandrel::JaegerTrace;
using vandrel::JsonReadError;
using vandrel::kJsonPadding;

// A document followed by zeroed padding, as the reader and simdjson need it.
struct Input {
  std::string name;
  std::string path;   // the file it came from (empty for the generated document)
  std::string bytes;  // text + padding
  size_t size = 0;
  std::string_view text() const { return {bytes.data(), size}; }
};

Input make_input(std::string name, std::string path, std::string text) {
  Input in;
  in.name = std::move(name);
  in.path = std::move(path);
  in.size = text.size();
  in.bytes = std::move(text);
  in.bytes.append(std::max<size_t>(kJsonPadding, simdjson::SIMDJSON_PADDING), '\0');
  return in;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);  // the reader gets text after the mark
  return text;
}

fs::path data_folder() {
  if (const char* env = std::getenv("VANDREL_BENCH_DATA")) return env;
  // The shared data folder lies beside the repository.
  return fs::path(__FILE__).parent_path().parent_path() / "../shared/data/real";
}

// Counts the spans of the items handed over, which the reader then fills again.
struct SpanCount {
  size_t spans = 0;
  JaegerItemHandler handler() {
    return [this](JaegerItem& item) { spans += item.spans.size(); };
  }
};

bool reads(const Input& in) {
  JaegerDocumentReader reader;
  SpanCount count;
  JaegerTrace document;
  JsonReadError error;
  return reader.read(in.text(), count.handler(), document, error);
}

// The real exports that the reader accepts, in name order.
std::vector<Input> real_exports() {
  std::vector<fs::path> paths;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(data_folder(), ec)) {
    if (entry.path().extension() == ".json") paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<Input> inputs;
  for (const fs::path& path : paths) {
    Input in = make_input(path.filename().string(), path.string(), read_file(path));
    if (reads(in)) inputs.push_back(std::move(in));
  }
  return inputs;
}

// The text of the items of a document's "data" array, without the brackets.
std::string items_text(const Input& in) {
  simdjson::ondemand::parser parser;
  simdjson::ondemand::document doc;
  simdjson::ondemand::array data;
  std::string_view raw;
  if (parser.iterate(in.bytes.data(), in.size, in.bytes.size()).get(doc) != simdjson::SUCCESS ||
      doc["data"].get_array().get(data) != simdjson::SUCCESS ||
      data.raw_json().get(raw) != simdjson::SUCCESS) {
    return {};
  }
  raw.remove_prefix(1);
  while (!raw.empty() && raw.back() != ']') raw.remove_suffix(1);
  if (!raw.empty()) raw.remove_suffix(1);
  const auto first = raw.find_first_not_of(" \t\r\n");
  return first == std::string_view::npos ? std::string() : std::string(raw.substr(first));
}

Input large_document(const std::vector<Input>& real) {
  if (const char* file = std::getenv("VANDREL_BENCH_FILE")) {
    return make_input(fs::path(file).filename().string(), file, read_file(file));
  }
  std::string items;
  for (const Input& in : real) {
    std::string text = items_text(in);
    while (!text.empty() && std::strchr(" \t\r\n", text.back()) != nullptr) text.pop_back();
    if (text.empty()) continue;
    if (!items.empty()) items += ",\n";
    items += text;
  }
  constexpr size_t kTarget = size_t{64} << 20;
  std::string doc = "{\"data\": [\n";
  while (!items.empty() && doc.size() < kTarget) {
    if (doc.size() > 12) doc += ",\n";
    doc += items;
  }
  doc += "\n], \"total\": 0, \"limit\": 0, \"offset\": 0, \"errors\": null}\n";
  return make_input("generated-64MiB", "", std::move(doc));
}

int64_t total_size(const std::vector<Input>& inputs) {
  int64_t n = 0;
  for (const Input& in : inputs) n += static_cast<int64_t>(in.size);
  return n;
}

// Reads every input held in memory with one reader.
void read_documents(benchmark::State& state, const std::vector<Input>* inputs) {
  JaegerDocumentReader reader;
  SpanCount count;
  const JaegerItemHandler on_item = count.handler();
  JaegerTrace document;
  JsonReadError error;
  for (auto _ : state) {
    for (const Input& in : *inputs) {
      if (!reader.read(in.text(), on_item, document, error)) {
        state.SkipWithError(error.description.c_str());
        return;
      }
    }
  }
  benchmark::DoNotOptimize(count.spans);
  state.SetBytesProcessed(state.iterations() * total_size(*inputs));
}

// Lines of the run report and of standard output, dropped.
class DroppedLines final : public vandrel::ReportSink {
 public:
  void report(vandrel::ReportSection, std::string_view) override {}
  void print(std::string_view) override {}
};

// Reads every input from its file with one reader, as a run reads its files.
void read_files(benchmark::State& state, const std::vector<Input>* inputs) {
  vandrel::TraceFileReader reader;
  SpanCount count;
  const JaegerItemHandler on_item = count.handler();
  DroppedLines sink;
  std::string error;
  for (auto _ : state) {
    for (const Input& in : *inputs) {
      if (!reader.read(in.path, 0, on_item, sink, error)) {
        state.SkipWithError(error.c_str());
        return;
      }
    }
  }
  benchmark::DoNotOptimize(count.spans);
  state.SetBytesProcessed(state.iterations() * total_size(*inputs));
}

void simdjson_dom_parse(benchmark::State& state, const std::vector<Input>* inputs) {
  simdjson::dom::parser parser;
  for (auto _ : state) {
    for (const Input& in : *inputs) {
      simdjson::dom::element root;
      if (parser.parse(in.bytes.data(), in.size, false).get(root) != simdjson::SUCCESS) {
        state.SkipWithError("simdjson refused the input");
        return;
      }
      benchmark::DoNotOptimize(root);
    }
  }
  state.SetBytesProcessed(state.iterations() * total_size(*inputs));
}

// simdjson On-Demand touching every value (texts unescaped, numbers parsed) without keeping
// anything: what a reader built on its lazy navigation would pay before filling records.
simdjson::error_code walk(simdjson::ondemand::value value, size_t& count) {
  simdjson::ondemand::json_type type;
  SIMDJSON_TRY(value.type().get(type));
  switch (type) {
    case simdjson::ondemand::json_type::object: {
      simdjson::ondemand::object object;
      SIMDJSON_TRY(value.get_object().get(object));
      for (auto field : object) {
        std::string_view key;
        SIMDJSON_TRY(field.unescaped_key().get(key));
        count += key.size();
        simdjson::ondemand::value member;
        SIMDJSON_TRY(field.value().get(member));
        SIMDJSON_TRY(walk(member, count));
      }
      return simdjson::SUCCESS;
    }
    case simdjson::ondemand::json_type::array: {
      simdjson::ondemand::array array;
      SIMDJSON_TRY(value.get_array().get(array));
      for (auto element : array) {
        simdjson::ondemand::value item;
        SIMDJSON_TRY(element.get(item));
        SIMDJSON_TRY(walk(item, count));
      }
      return simdjson::SUCCESS;
    }
    case simdjson::ondemand::json_type::string: {
      std::string_view text;
      SIMDJSON_TRY(value.get_string().get(text));
      count += text.size();
      return simdjson::SUCCESS;
    }
    case simdjson::ondemand::json_type::number: {
      simdjson::ondemand::number number;
      SIMDJSON_TRY(value.get_number().get(number));
      count += number.is_double() ? 1 : 2;
      return simdjson::SUCCESS;
    }
    case simdjson::ondemand::json_type::boolean: {
      bool flag;
      SIMDJSON_TRY(value.get_bool().get(flag));
      count += flag;
      return simdjson::SUCCESS;
    }
    case simdjson::ondemand::json_type::null:
      return value.is_null().error();
  }
  return simdjson::SUCCESS;
}

void simdjson_on_demand_walk(benchmark::State& state, const std::vector<Input>* inputs) {
  simdjson::ondemand::parser parser;
  for (auto _ : state) {
    size_t count = 0;
    for (const Input& in : *inputs) {
      simdjson::ondemand::document doc;
      simdjson::ondemand::value root;
      if (parser.iterate(in.bytes.data(), in.size, in.bytes.size()).get(doc) != simdjson::SUCCESS ||
          doc.get_value().get(root) != simdjson::SUCCESS ||
          walk(root, count) != simdjson::SUCCESS) {
        state.SkipWithError("simdjson refused the input");
        return;
      }
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(state.iterations() * total_size(*inputs));
}

}  // namespace

int main(int argc, char** argv) {
  // Steady state of a long-running heap: freed memory stays with the process rather than
  // going back to the system after every round (which would bill page faults to reading).
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  mallopt(M_MMAP_THRESHOLD, INT_MAX);
  static const std::vector<Input> real = real_exports();
  if (real.empty()) {
    std::fprintf(stderr, "no readable trace exports in %s\n", data_folder().c_str());
    return 1;
  }
  static const std::vector<Input> large = {large_document(real)};
  std::fprintf(stderr, "real exports: %zu files, %lld bytes; large document %s: %zu bytes\n",
               real.size(), static_cast<long long>(total_size(real)), large[0].name.c_str(),
               large[0].size);

  benchmark::RegisterBenchmark("ReadJaeger/real_exports", read_documents, &real)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ReadJaegerFiles/real_exports", read_files, &real)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("SimdjsonDomParse/real_exports", simdjson_dom_parse, &real)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("SimdjsonOnDemandWalk/real_exports", simdjson_on_demand_walk, &real)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ReadJaeger/large", read_documents, &large)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("SimdjsonDomParse/large", simdjson_dom_parse, &large)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("SimdjsonOnDemandWalk/large", simdjson_on_demand_walk, &large)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
