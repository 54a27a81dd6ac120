/*
 * Parses the caller's text again with simdjson On Demand, using a new parser for each call, and
 * answers with pointers into that same text. On Demand checks a value only when it is read, so the
 * fault walk decodes each value it reaches, in document order, and stops at the first error. The
 * path lookup instead counts its way down and decodes no scalars. The test for a text cut short
 * uses no parser, so it also works on texts that simdjson refuses.
 */
#include "raw/json_locate.h"

#include <simdjson.h>

#include "raw/padded_buffer.h"
#include "utils/utf8.h"

namespace vandrel {
namespace {

namespace od = simdjson::ondemand;

// The view claims kJsonPadding bytes beyond the text without copying them, so the caller must
// really have them there. False when simdjson's first stage refuses the text as a whole.
bool iterate(od::parser& parser, std::string_view text, od::document& doc) {
  return parser
             .iterate(
                 simdjson::padded_string_view(text.data(), text.size(), text.size() + kJsonPadding))
             .get(doc) == simdjson::SUCCESS;
}

// The iterator has no location to give once it has run past the end; `fallback` stands in then.
const char* current(od::document& doc, const char* fallback) {
  const auto location = doc.current_location();
  return location.error() == simdjson::SUCCESS ? location.value_unsafe() : fallback;
}

const char* first_invalid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) < 0x80) continue;
    const size_t n = utf8_sequence_length(text, i);
    if (n == 0) return text.data() + i;
    // The loop adds the last step itself: a three-byte sequence at 5 moves i to 7, then 8.
    i += n - 1;
  }
  return nullptr;
}

// Walks every value below `v` (at nesting level `depth`); the place of the first fault.
class FaultWalk {
 public:
  FaultWalk(od::document& doc, int max_depth) : doc_(doc), max_depth_(max_depth) {}

  const char* walk(od::value v, int depth) {
    // Taken before the value is read, since reading moves the document's iterator on.
    const char* here = v.raw_json_token().data();
    od::json_type type;
    if (v.type().get(type) != simdjson::SUCCESS) return current(doc_, here);
    switch (type) {
      case od::json_type::array: {
        // Only arrays and objects count against the limit: with max_depth 2, `[[1]]` passes, while
        // `[[[]]]` stops at the third bracket.
        if (depth > max_depth_) return here;
        od::array array;
        if (v.get_array().get(array) != simdjson::SUCCESS) return current(doc_, here);
        for (auto element : array) {
          od::value e;
          if (std::move(element).get(e) != simdjson::SUCCESS) return current(doc_, here);
          if (const char* fault = walk(e, depth + 1)) return fault;
        }
        return nullptr;
      }
      case od::json_type::object: {
        if (depth > max_depth_) return here;
        od::object object;
        if (v.get_object().get(object) != simdjson::SUCCESS) return current(doc_, here);
        for (auto member : object) {
          od::field field;
          std::string_view key;
          if (std::move(member).get(field) != simdjson::SUCCESS ||
              field.unescaped_key().get(key) != simdjson::SUCCESS) {
            return current(doc_, here);
          }
          if (const char* fault = walk(field.value(), depth + 1)) return fault;
        }
        return nullptr;
      }
      case od::json_type::string: {
        std::string_view s;
        return v.get_string().get(s) == simdjson::SUCCESS ? nullptr : here;
      }
      case od::json_type::number: {
        double d;
        return v.get_double().get(d) == simdjson::SUCCESS ? nullptr : here;
      }
      case od::json_type::boolean: {
        bool b;
        return v.get_bool().get(b) == simdjson::SUCCESS ? nullptr : here;
      }
      default: {
        bool null = false;
        return v.is_null().get(null) == simdjson::SUCCESS && null ? nullptr : here;
      }
    }
  }

 private:
  od::document& doc_;
  int max_depth_;
};

}  // namespace

const char* locate_json_path(std::string_view text, const std::vector<uint32_t>& path) {
  od::parser parser;
  od::document doc;
  od::value v;
  if (!iterate(parser, text, doc) || doc.get_value().get(v) != simdjson::SUCCESS) return nullptr;
  for (const uint32_t index : path) {
    od::json_type type;
    if (v.type().get(type) != simdjson::SUCCESS) return nullptr;
    uint32_t n = 0;
    bool found = false;
    if (type == od::json_type::object) {
      od::object object;
      if (v.get_object().get(object) != simdjson::SUCCESS) return nullptr;
      for (auto member : object) {
        od::field field;
        if (std::move(member).get(field) != simdjson::SUCCESS) return nullptr;
        // Counting members rather than comparing keys keeps duplicate keys apart. In
        // `{"a":1,"b":[5,6]}` the path 1, 0 leads to the 5.
        if (n++ == index) {
          v = field.value();
          found = true;
          break;
        }
      }
    } else if (type == od::json_type::array) {
      od::array array;
      if (v.get_array().get(array) != simdjson::SUCCESS) return nullptr;
      for (auto element : array) {
        od::value e;
        if (std::move(element).get(e) != simdjson::SUCCESS) return nullptr;
        if (n++ == index) {
          v = e;
          found = true;
          break;
        }
      }
    }
    // Reached when the index is past the last item, or when the path goes on below a scalar.
    if (!found) return nullptr;
  }
  return v.raw_json_token().data();
}

JsonFault locate_json_fault(std::string_view text, int max_depth) {
  // Must come first: the first stage refuses invalid UTF-8 without telling where it is.
  if (const char* bad = first_invalid_utf8(text)) return {bad, false};
  od::parser parser;
  od::document doc;
  od::value root;
  if (!iterate(parser, text, doc)) return {};
  if (doc.get_value().get(root) != simdjson::SUCCESS) return {current(doc, nullptr), false};
  FaultWalk walk(doc, max_depth);
  if (const char* fault = walk.walk(root, 1)) return {fault, false};
  // The walk has consumed the whole root value, so a location still to be had is text after it:
  // for `{} x`, the x.
  const auto rest = doc.current_location();
  if (rest.error() != simdjson::SUCCESS) return {};
  return {rest.value_unsafe(), true};
}

bool ends_inside_value(std::string_view text) {
  int64_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so that `\"` does not close the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  // `[1,{"b":2}` ends with depth 1 and counts as cut short; a surplus closing bracket takes depth
  // below zero and does not.
  return in_string || depth > 0;
}

}  // namespace vandrel
