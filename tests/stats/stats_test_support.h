// Hand-built spans and traces for the statistics tests, and a check of fatal messages.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "processed/trace.h"
#include "utils/fatal.h"
#include "utils/report.h"

namespace vandrel::testing {

inline std::shared_ptr<const Process> process_named(const std::string& name) {
  auto p = std::make_shared<Process>();
  p->name = name;
  return p;
}

// A span of `process` ("" for none) with the given position; rooted and leaf flags are left
// to the caller or to `link_trace`.
inline Span make_span(const std::string& process, const std::string& operation, Position position,
                      std::optional<std::string> kind = std::nullopt) {
  Span s;
  if (!process.empty()) s.process = process_named(process);
  s.operation_name = operation;
  s.position = position;
  s.span_kind = std::move(kind);
  s.duration_micros = 1000;
  return s;
}

// Sets is_leaf from the positions, and rooted for spans that reach the single Root span.
inline void link_spans(Spans& spans) {
  std::vector<uint32_t> roots;
  for (auto& s : spans.items) s.is_leaf = true;
  for (uint32_t i = 0; i < spans.items.size(); ++i) {
    const Position& p = spans.items[i].position;
    if (p.is_parent()) spans.items[p.index].is_leaf = false;
    if (p.kind == Position::Kind::Root) roots.push_back(i);
  }
  spans.root_idx.reset();
  if (roots.size() != 1) return;
  spans.root_idx = roots[0];
  for (auto& s : spans.items) {
    const Span* cur = &s;
    while (cur->position.is_parent()) cur = &spans.items[cur->position.index];
    s.rooted = cur->position.kind == Position::Kind::Root;
  }
}

inline Trace make_trace(std::string id, std::vector<Span> spans) {
  Trace t;
  t.trace_id = std::move(id);
  t.spans.items = std::move(spans);
  link_spans(t.spans);
  if (t.spans.root_idx) {
    const Span& root = t.spans.items[*t.spans.root_idx];
    t.root_call = root.process_name() + "/" + root.operation_name;
  } else {
    t.root_call = "_UNKNOWN_";
  }
  for (const Span& s : t.spans.items) {
    if (s.position.kind == Position::Kind::MissingParent) t.missing_span_ids.push_back("gone");
  }
  return t;
}

// Runs `body` and checks that it ends with a fatal error carrying exactly `message`.
inline void expect_fatal(const std::function<void()>& body, const std::string& message) {
  try {
    body();
    ADD_FAILURE() << "expected fatal error: " << message;
  } catch (const FatalError& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

// The lines of one section ("Ingest", "Details", ...) of the run report so far.
inline std::vector<std::string> report_lines(const std::string& section) {
  const std::string text = report_text();
  std::vector<std::string> lines;
  size_t pos = 0;
  bool inside = false;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!inside) {
      inside = line == section;
    } else if (line.empty()) {
      break;
    } else {
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

}  // namespace vandrel::testing
