// Fuzz target: operation-name unification on arbitrary text (invalid UTF-8 included).
#include <cstdint>
#include <string_view>

#include "processed/unify_operation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const vandrel::UnifiedName result = vandrel::unify_operation_name(name);
  if (!result.matched && result.name != name) __builtin_trap();
  return 0;
}
