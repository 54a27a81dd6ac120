// Where in a JSON text a fault lies, for messages with line and column, found only once a
// reading has failed: the start of the value at a path of member and element numbers, or
// the first place where a value-by-value walk through the text stops.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vandrel {

// `text` is followed in memory by at least kJsonPadding readable bytes. `path` lists member
// and element numbers (from 0) from the root down. nullptr when the path leads nowhere.
const char* locate_json_path(std::string_view text, const std::vector<uint32_t>& path);

// The first place where `text` is not JSON, as far as a walk through every value finds one:
// an invalid UTF-8 sequence, a value nested deeper than `max_depth` levels (the top-level
// value is level 1), a fault of structure or of a value, or text after the value (then
// `trailing`). `where` is nullptr when the walk finds nothing.
struct JsonFault {
  const char* where = nullptr;
  bool trailing = false;
};
JsonFault locate_json_fault(std::string_view text, int max_depth);

// Whether `text` ends inside a value, as a text cut short does: inside a string, or with an
// array or object still open (brackets outside strings counted; nothing else is checked).
bool ends_inside_value(std::string_view text);

}  // namespace vandrel
