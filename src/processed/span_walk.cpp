// The ancestor walk of a span: from the span up through its parents to the top-most
// ancestor, iteratively, so chains of any depth and parent-reference loops are safe.
#include <algorithm>
#include <unordered_set>

#include "processed/span.h"
#include "utils/fatal.h"

namespace vandrel {

const std::string& Span::process_name() const {
  static const std::string kNoProcess = "-";
  return process ? process->name : kNoProcess;
}

void ancestor_path(const Spans& spans, uint32_t idx, std::vector<uint32_t>& path) {
  path.clear();
  const size_t n = spans.items.size();
  if (idx >= n) fatal("Provided index exceeds the available spans");
  uint32_t current = idx;
  for (;;) {
    path.push_back(current);
    const Position& pos = spans.items[current].position;
    if (!pos.is_parent()) break;
    if (pos.index >= n) fatal("Provided index exceeds the available spans");
    if (path.size() > n) {
      // More steps than spans: the walk runs round a loop. Redo it, stopping before the
      // first span that would be visited twice.
      path.clear();
      std::unordered_set<uint32_t> seen;
      current = idx;
      for (;;) {
        path.push_back(current);
        seen.insert(current);
        const Position& p = spans.items[current].position;
        if (!p.is_parent() || seen.count(p.index) != 0) break;
        current = p.index;
      }
      break;
    }
    current = pos.index;
  }
  std::reverse(path.begin(), path.end());
}

}  // namespace vandrel
