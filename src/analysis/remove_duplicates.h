// De-duplication of the traces of a run: of several traces with one trace id, the first
// read stays; the result is reported in Summary and Details.
#pragma once

#include <vector>

#include "processed/trace.h"

namespace vandrel {

std::vector<Trace> remove_duplicate_traces(std::vector<Trace> traces);

}  // namespace vandrel
