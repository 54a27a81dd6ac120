// Process values already read, by their JSON text: the traces of a run list the same few
// processes again and again, so most values are found here and neither read nor allocated
// again; equal texts share one value.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "raw/json_value.h"

namespace vandrel {

class ProcessValueCache {
 public:
  // The value read before from `text`, or nullptr.
  std::shared_ptr<const JsonValue> find(std::string_view text) const;
  // Keeps `value`, read from `text`. A run of ever new processes empties the cache when it
  // holds kMaxValues values.
  void add(std::string_view text, std::shared_ptr<const JsonValue> value);

  static constexpr size_t kMaxValues = 4096;

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  std::unordered_map<std::string, std::shared_ptr<const JsonValue>, Hash, std::equal_to<>> values_;
};

}  // namespace vandrel
