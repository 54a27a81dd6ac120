// A trace held packed: every field of the trace and of its spans in one block of bytes (and
// the processes its spans share), about a quarter of the memory of the trace itself. The
// incomplete traces of a run wait in this form until the statistics of their end-points are
// made; unpacked, they are the traces they were, field for field.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "processed/process_map.h"
#include "processed/trace.h"

namespace vandrel {

class PackedTrace {
 public:
  explicit PackedTrace(const Trace& trace);

  Trace unpack() const;

 private:
  std::string bytes_;
  // The processes of the spans, each once, in order of first use (a span holds its index),
  // and where they are kept.
  std::vector<const Process*> processes_;
  std::shared_ptr<const ProcessStore> store_;
};

}  // namespace vandrel
