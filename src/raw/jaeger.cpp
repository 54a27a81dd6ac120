// The tag reads of Jaeger records: value as text, strict text and strict 16-bit integer.
#include "raw/jaeger.h"

#include <limits>

#include <fmt/format.h>

#include "utils/fatal.h"

namespace vandrel {

std::string JaegerTag::get_as_string() const {
  if (value.is_string()) return value.as_string();
  return to_compact_json(value);
}

const std::string& JaegerTag::get_as_str() const {
  if (!value.is_string()) {
    fatal(fmt::format("The key '{}' does not contain a string. Value = {}", key,
                      to_diagnostic(value)));
  }
  return value.as_string();
}

int16_t JaegerTag::get_as_i16() const {
  if (!value.is_number()) {
    fatal(fmt::format("The key '{}' does not contain a number. Value = {}", key,
                      to_diagnostic(value)));
  }
  int64_t number = 0;
  if (const auto* i = std::get_if<int64_t>(&value.value)) {
    number = *i;
  } else if (const auto* u = std::get_if<uint64_t>(&value.value);
             u != nullptr && *u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    number = static_cast<int64_t>(*u);
  } else {
    fatal(fmt::format("The key '{}' does not contain a number (i16). Value = {}", key,
                      to_diagnostic(value)));
  }
  // Only the low 16 bits count, read as a signed number.
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(number) & 0xffffu));
}

}  // namespace vandrel
