// Fuzz target: operation-name unification on arbitrary text (invalid UTF-8 included). The
// second unification of a name, from the unifier's memory, must give the first's answer.
#include <cstdint>
#include <string>
#include <string_view>

#include "processed/unify_operation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  vandrel::OperationNameUnifier unifier;
  std::string first = "\x01untouched";
  const bool matched = unifier.unify_into(name, first);
  if (!matched && first != "\x01untouched") __builtin_trap();
  std::string second = "\x01untouched";
  if (unifier.unify_into(name, second) != matched || second != first) __builtin_trap();
  return 0;
}
