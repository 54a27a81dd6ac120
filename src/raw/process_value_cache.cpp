/*
 * Looks up and stores shared values by their JSON text.
 */
#include "raw/process_value_cache.h"

namespace vandrel {

std::shared_ptr<const JsonValue> ProcessValueCache::find(std::string_view text) const {
  const auto it = values_.find(text);
  return it == values_.end() ? nullptr : it->second;
}

void ProcessValueCache::add(std::string_view text, std::shared_ptr<const JsonValue> value) {
  // Values handed out earlier outlive the clearing through their shared pointers.
  if (values_.size() >= kMaxValues) values_.clear();
  values_.emplace(std::string(text), std::move(value));
}

}  // namespace vandrel
