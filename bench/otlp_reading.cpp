// OTLP reading against Jaeger reading, on the same traces (bench/gen_corpus.py --otlp-out):
//
//   otlp_reading speed JDIR ODIR [ROUNDS]  the Jaeger reader over the .json files of JDIR
//                                          (items handed over one at a time) and the OTLP
//                                          reader over the .json / .jsonl files of ODIR (kind
//                                          detection, reading, hand-over of the Jaeger records),
//                                          alternating; all files in memory first; MB/s of CPU
//                                          time (the machine may be shared), medians
//   otlp_reading memory ODIR               peak RSS of reading ODIR file by file and holding
//                                          every span until the hand-over, against its size
//   otlp_reading twin JDIR ODIR            checks, file by file (names in order), that the
//                                          OTLP files hand over exactly the records the Jaeger
//                                          files hold
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "raw/document_kind.h"
#include "raw/jaeger.h"
#include "raw/jaeger_document_reader.h"
#include "raw/otlp_reader.h"
#include "raw/padded_buffer.h"
#include "raw/structural_index.h"

namespace {

namespace fs = std::filesystem;
using vandrel::JaegerItem;
using vandrel::PaddedBuffer;

std::vector<fs::path> files_of(const fs::path& dir, std::initializer_list<const char*> exts) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    for (const char* ext : exts) {
      if (e.path().extension() == ext) out.push_back(e.path());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

void load(const fs::path& path, PaddedBuffer& buffer) {
  std::ifstream in(path, std::ios::binary);
  const auto size = static_cast<size_t>(fs::file_size(path));
  in.read(buffer.reserve(size), static_cast<std::streamsize>(size));
  buffer.set_size(size);
}

// CPU time of the process: the machine may be shared, and the reading is single-threaded.
double now() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double peak_rss_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

struct Loaded {
  std::string name;
  std::string bytes;  // text + padding
  size_t size = 0;
  std::string_view text() const { return {bytes.data(), size}; }
};

std::vector<Loaded> load_all(const std::vector<fs::path>& paths, size_t& total) {
  std::vector<Loaded> out;
  for (const fs::path& path : paths) {
    std::ifstream in(path, std::ios::binary);
    Loaded f{path.native(),
             std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
    f.size = f.bytes.size();
    f.bytes.append(vandrel::kJsonPadding, '\0');
    total += f.size;
    out.push_back(std::move(f));
  }
  return out;
}

// One pass of the Jaeger reader over the files; CPU seconds.
double jaeger_pass(const std::vector<Loaded>& files, size_t& spans) {
  spans = 0;
  const vandrel::JaegerItemHandler count = [&](JaegerItem& item) { spans += item.spans.size(); };
  vandrel::JaegerDocumentReader reader;
  const double start = now();
  for (const Loaded& f : files) {
    vandrel::JaegerTrace doc;
    vandrel::JsonReadError error;
    if (!reader.read(f.text(), count, doc, error)) {
      std::fprintf(stderr, "%s: %s\n", f.name.c_str(), error.description.c_str());
      std::exit(1);
    }
  }
  return now() - start;
}

// One pass of the OTLP reader (detection, reading, hand-over); CPU seconds.
double otlp_pass(const std::vector<Loaded>& files, size_t& spans) {
  spans = 0;
  const double start = now();
  vandrel::OtlpReader reader;
  uint64_t file_no = 0;
  for (const Loaded& f : files) {
    const vandrel::DocumentKind kind = reader.detect(f.text());
    std::string error;
    if (kind == vandrel::DocumentKind::Jaeger ||
        !reader.read(f.text(), kind, f.name, file_no++, error)) {
      std::fprintf(stderr, "%s: %s\n", f.name.c_str(), error.c_str());
      std::exit(1);
    }
  }
  reader.hand_over([&](JaegerItem& item, uint64_t) { spans += item.spans.size(); });
  return now() - start;
}

// What telling the kind of each file adds to reading Jaeger files, as a run tells it: the look
// at the first member, and the scan of the top-level members over the index that the reading
// makes anyway (prepare, less the index alone); CPU seconds.
double detect_pass(const std::vector<Loaded>& files) {
  vandrel::JaegerDocumentReader reader;
  vandrel::StructuralIndexer indexer;
  double index_only = 0;
  double prepared = 0;
  for (const Loaded& f : files) {
    double start = now();
    indexer.index(f.text());
    index_only += now() - start;
    start = now();
    if (vandrel::opens_with_otlp_member(f.text()) ||
        reader.prepare(f.text()) != vandrel::DocumentKind::Jaeger) {
      std::exit(1);
    }
    prepared += now() - start;
  }
  return std::max(0.0, prepared - index_only);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int speed(const fs::path& jaeger_dir, const fs::path& otlp_dir, int rounds) {
  size_t jaeger_bytes = 0, otlp_bytes = 0;
  const std::vector<Loaded> jaeger_files = load_all(files_of(jaeger_dir, {".json"}), jaeger_bytes);
  const std::vector<Loaded> otlp_files =
      load_all(files_of(otlp_dir, {".json", ".jsonl"}), otlp_bytes);
  std::vector<double> jaeger_times, otlp_times, detect_times;
  size_t jaeger_spans = 0, otlp_spans = 0;
  for (int round = 0; round < rounds; ++round) {
    jaeger_times.push_back(jaeger_pass(jaeger_files, jaeger_spans));
    otlp_times.push_back(otlp_pass(otlp_files, otlp_spans));
    detect_times.push_back(detect_pass(jaeger_files));
  }
  const double jaeger_rate = jaeger_bytes / 1e6 / median(jaeger_times);
  const double otlp_rate = otlp_bytes / 1e6 / median(otlp_times);
  std::printf("Jaeger reader: %zu bytes, %zu spans, median %.3f s CPU, %.0f MB/s\n", jaeger_bytes,
              jaeger_spans, median(jaeger_times), jaeger_rate);
  std::printf("OTLP reader:   %zu bytes, %zu spans, median %.3f s CPU, %.0f MB/s\n", otlp_bytes,
              otlp_spans, median(otlp_times), otlp_rate);
  std::printf("OTLP / Jaeger MB/s: %.2f (medians of %d alternating rounds)\n",
              otlp_rate / jaeger_rate, rounds);
  std::printf("Telling the kind of the Jaeger files: median %.4f s CPU (%.1f%% of their reading)\n",
              median(detect_times), 100 * median(detect_times) / median(jaeger_times));
  return 0;
}

// Peak memory of an OTLP run: files read one at a time (as the program reads them), every
// span held until the hand-over.
int memory(const fs::path& dir) {
  PaddedBuffer buffer;
  vandrel::OtlpReader reader;
  size_t bytes = 0, traces = 0, spans = 0;
  uint64_t file_no = 0;
  for (const fs::path& path : files_of(dir, {".json", ".jsonl"})) {
    load(path, buffer);
    bytes += buffer.view().size();
    const vandrel::DocumentKind kind = reader.detect(buffer.view());
    std::string error;
    if (kind == vandrel::DocumentKind::Jaeger ||
        !reader.read(buffer.view(), kind, path.native(), file_no++, error)) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
      return 1;
    }
  }
  const double held = peak_rss_bytes();
  reader.hand_over([&](JaegerItem& item, uint64_t) {
    ++traces;
    spans += item.spans.size();
  });
  std::printf(
      "OTLP input %zu bytes, %zu traces, %zu spans: peak RSS %.0f MB (%.2fx input) when all is "
      "read, %.0f MB (%.2fx input) after the hand-over\n",
      bytes, traces, spans, held / 1e6, held / bytes, peak_rss_bytes() / 1e6,
      peak_rss_bytes() / bytes);
  return 0;
}

// The records as text, every field and a value's kind included.
std::string record_text(const JaegerItem& item) {
  std::string out = item.traceID + "\n";
  const auto tags = [&](const std::vector<vandrel::JaegerTag>& list) {
    for (const vandrel::JaegerTag& t : list) {
      out += t.key + ":" + t.type + ":" + std::to_string(t.value.value.index()) + "=" +
             vandrel::to_compact_json(t.value) + "\n";
    }
  };
  for (const auto& [key, value] : item.processes) {
    out += key + "=" + vandrel::to_compact_json(*value) + "\n";
  }
  for (const vandrel::JaegerSpan& s : item.spans) {
    out += s.traceID + " " + s.spanID + " " + s.operationName + " " + std::to_string(s.startTime) +
           " " + std::to_string(s.duration) + " " + s.processID + " flags " +
           (s.flags ? std::to_string(*s.flags) : "-") + "\n";
    for (const vandrel::JaegerReference& r : s.references) {
      out += r.refType + " " + r.traceID + " " + r.spanID + "\n";
    }
    tags(s.tags);
    for (const vandrel::JaegerLog& log : s.logs) {
      out += "log " + std::to_string(log.timestamp) + "\n";
      tags(log.fields);
    }
  }
  return out;
}

int twin(const fs::path& jaeger_dir, const fs::path& otlp_dir) {
  const std::vector<fs::path> jaeger_files = files_of(jaeger_dir, {".json"});
  const std::vector<fs::path> otlp_files = files_of(otlp_dir, {".jsonl"});
  if (jaeger_files.size() != otlp_files.size()) {
    std::fprintf(stderr, "%zu Jaeger files, %zu OTLP files\n", jaeger_files.size(),
                 otlp_files.size());
    return 1;
  }
  PaddedBuffer buffer;
  size_t traces = 0;
  for (size_t i = 0; i < jaeger_files.size(); ++i) {
    std::vector<std::string> expected;
    const vandrel::JaegerItemHandler keep = [&](JaegerItem& item) {
      expected.push_back(record_text(item));
    };
    load(jaeger_files[i], buffer);
    vandrel::JaegerDocumentReader jaeger;
    vandrel::JaegerTrace doc;
    vandrel::JsonReadError json_error;
    if (!jaeger.read(buffer.view(), keep, doc, json_error)) return 1;
    load(otlp_files[i], buffer);
    vandrel::OtlpReader reader;
    std::string error;
    if (!reader.read(buffer.view(), reader.detect(buffer.view()), "", 0, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    size_t n = 0;
    bool same = true;
    reader.hand_over([&](JaegerItem& item, uint64_t) {
      same = same && n < expected.size() && record_text(item) == expected[n];
      ++n;
    });
    if (!same || n != expected.size()) {
      std::fprintf(stderr, "%s and %s differ\n", jaeger_files[i].c_str(), otlp_files[i].c_str());
      return 1;
    }
    traces += n;
  }
  std::printf("twin: %zu files, %zu traces, identical records\n", jaeger_files.size(), traces);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "speed" && (argc == 4 || argc == 5)) {
    return speed(argv[2], argv[3], argc == 5 ? std::atoi(argv[4]) : 5);
  }
  if (mode == "memory" && argc == 3) return memory(argv[2]);
  if (mode == "twin" && argc == 4) return twin(argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: otlp_reading speed JAEGER_DIR OTLP_DIR [ROUNDS] | memory OTLP_DIR | "
               "twin JAEGER_DIR OTLP_DIR\n");
  return 2;
}
