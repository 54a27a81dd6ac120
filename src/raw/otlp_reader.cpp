/*
 * Joins three steps behind one interface: telling a text's kind, reading its spans into a store,
 * and building Jaeger items from that store. Detection leaves its parse with the JSON reader, so a
 * read of the same text can start from it. Reads add to the one store, traces are numbered once
 * the waiting spans are linked, and item makers then build from it by index until everything is
 * forgotten.
 */
#include "raw/otlp_reader.h"

#include <fmt/format.h>

#include "raw/otlp_items.h"
#include "raw/otlp_json.h"
#include "raw/otlp_store.h"

namespace vandrel {

// `json` keeps a reference to `store`, so `store` must stay declared first: it is then built
// before the reader and destroyed after it.
struct OtlpReader::Parts {
  otlp::SpanStore store;
  otlp::JsonSpanReader json{store};
};

OtlpReader::OtlpReader() : parts_(std::make_unique<Parts>()) {}

// Defined here because the unique_ptr needs the complete `Parts` to delete it.
OtlpReader::~OtlpReader() = default;

DocumentKind OtlpReader::detect(std::string_view text) {
  std::string_view parsed;
  const DocumentKind kind =
      detect_document_kind(text, parts_->json.parser(), parts_->json.wide(), parsed);
  parts_->json.set_parsed(parsed);
  return kind;
}

DocumentKind OtlpReader::detect_lines(std::string_view text) {
  std::string_view parsed;
  const bool lines = is_json_lines(text, parts_->json.parser(), parts_->json.wide(), parsed);
  parts_->json.set_parsed(parsed);
  return lines ? DocumentKind::OtlpLines : DocumentKind::Jaeger;
}

void OtlpReader::read_lines_also_on(std::vector<TaskThread*> threads) {
  parts_->json.read_lines_also_on(std::move(threads));
}

bool OtlpReader::read(std::string_view text, DocumentKind kind, std::string_view file,
                      uint64_t source_file, std::string& error) {
  std::string description;
  const bool ok = kind == DocumentKind::OtlpLines
                      ? parts_->json.read_lines(text, source_file, description)
                      : parts_->json.read_document(text, source_file, description);
  if (!ok) error = fmt::format("Failed to read OTLP spans from '{}': {}", file, description);
  return ok;
}

void OtlpReader::finish_reading() {
  parts_->json.link_waiting();
}

size_t OtlpReader::num_traces() const {
  return parts_->store.num_traces();
}

size_t OtlpReader::num_spans() const {
  return parts_->store.num_spans();
}

OtlpReader::ItemMaker::ItemMaker(const OtlpReader& reader, const SpanTagKeys& span_tags)
    : reader_(reader),
      builder_(std::make_unique<otlp::ItemBuilder>(reader.parts_->store, span_tags)) {}

OtlpReader::ItemMaker::~ItemMaker() = default;

uint64_t OtlpReader::ItemMaker::build(size_t index, JaegerItem& item) {
  repeated_ += builder_->build(index, item);
  return reader_.parts_->store.trace(index).source_file;
}

void OtlpReader::release_built_before(size_t trace) {
  parts_->store.release_before(trace);
}

void OtlpReader::forget_traces(size_t repeated_spans_dropped) {
  repeated_spans_dropped_ += repeated_spans_dropped;
  parts_->store.clear();
  parts_->json.forget_store();
}

void OtlpReader::hand_over(const TraceHandler& on_trace, const SpanTagKeys& span_tags) {
  // Must come before num_traces() is asked, or spans still waiting would be missing from the loop.
  finish_reading();
  size_t repeated = 0;
  {
    // The maker refers to the store, so its scope ends before forget_traces() empties it.
    ItemMaker maker(*this, span_tags);
    JaegerItem item;
    for (size_t i = 0; i < num_traces(); ++i) {
      on_trace(item, maker.build(i, item));
      // Trace i is built and handled by now, so i + 1 is the first one still needed: after trace
      // 0, blocks whose last trace is 0 can go.
      release_built_before(i + 1);
    }
    repeated = maker.repeated_spans_dropped();
  }
  forget_traces(repeated);
}

}  // namespace vandrel
