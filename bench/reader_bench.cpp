// Reading speed of Jaeger trace documents into JaegerTrace records, beside simdjson's own
// speed on the same bytes, measured in the same run: its DOM parse (parse only) and an
// On-Demand walk that touches every value.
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
#include "raw/json_reader.h"

namespace {

namespace fs = std::filesystem;
using vandrel::JaegerTrace;
using vandrel::JsonReadError;
using vandrel::kJsonPadding;

// A document followed by zeroed padding, as the reader and simdjson need it.
struct Input {
  std::string name;
  std::string bytes;  // text + padding
  size_t size = 0;
  std::string_view text() const { return {bytes.data(), size}; }
};

Input make_input(std::string name, std::string text) {
  Input in;
  in.name = std::move(name);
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

bool reads(std::string_view text) {
  JaegerTrace trace;
  JsonReadError error;
  return vandrel::parse_jaeger_trace(text, trace, error);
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
    std::string text = read_file(path);
    if (reads(text)) inputs.push_back(make_input(path.filename().string(), std::move(text)));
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
    return make_input(fs::path(file).filename().string(), read_file(file));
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
  return make_input("generated-64MiB", std::move(doc));
}

int64_t total_size(const std::vector<Input>& inputs) {
  int64_t n = 0;
  for (const Input& in : inputs) n += static_cast<int64_t>(in.size);
  return n;
}

// Releases the records together with the allocator's deferred work: glibc sorts freed
// blocks into its size bins only at later requests, which would bill the release of one
// round's records to the next round's reading. A request that no freed block fits makes it
// sort them all now.
void release(std::vector<JaegerTrace>& traces) {
  for (JaegerTrace& t : traces) t = JaegerTrace{};
  void* large = std::malloc(size_t{64} << 20);
  benchmark::DoNotOptimize(large);
  std::free(large);
}

// Reads every input into records; the records are released outside the timing.
void read_records(benchmark::State& state, const std::vector<Input>* inputs) {
  std::vector<JaegerTrace> traces(inputs->size());
  JsonReadError error;
  for (auto _ : state) {
    for (size_t i = 0; i < inputs->size(); ++i) {
      if (!vandrel::parse_jaeger_trace_padded((*inputs)[i].text(), traces[i], error)) {
        state.SkipWithError(error.description.c_str());
        return;
      }
    }
    state.PauseTiming();
    release(traces);
    state.ResumeTiming();
  }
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

  benchmark::RegisterBenchmark("ReadJaeger/real_exports", read_records, &real)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("SimdjsonDomParse/real_exports", simdjson_dom_parse, &real)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("SimdjsonOnDemandWalk/real_exports", simdjson_on_demand_walk, &real)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ReadJaeger/large", read_records, &large)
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
