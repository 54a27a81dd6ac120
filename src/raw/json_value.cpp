// Look-up, compact JSON text and diagnostic form of the generic JSON value.
#include "raw/json_value.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "utils/float_digits.h"
#include "utils/quote.h"

namespace vandrel {

const JsonValue* JsonValue::find(std::string_view key) const {
  const Object* obj = std::get_if<Object>(&value);
  if (obj == nullptr) return nullptr;
  // Small objects (the usual case) are scanned; larger ones are searched by their key order.
  if (obj->size() <= 8) {
    for (const auto& [k, v] : *obj) {
      if (k == key) return &v;
    }
    return nullptr;
  }
  auto it =
      std::lower_bound(obj->begin(), obj->end(), key,
                       [](const auto& member, std::string_view k) { return member.first < k; });
  return (it != obj->end() && it->first == key) ? &it->second : nullptr;
}

namespace {

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t plain_start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, plain_start, i - plain_start);
    plain_start = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xf]);
    }
  }
  out.append(text, plain_start, text.size() - plain_start);
  out.push_back('"');
}

// Numbers print the same in compact JSON and in the diagnostic form.
void append_number(std::string& out, const JsonValue::Storage& v) {
  if (const auto* u = std::get_if<uint64_t>(&v)) {
    fmt::format_to(std::back_inserter(out), "{}", *u);
  } else if (const auto* i = std::get_if<int64_t>(&v)) {
    fmt::format_to(std::back_inserter(out), "{}", *i);
  } else {
    out += double_to_json_text(std::get<double>(v));
  }
}

void append_diagnostic(std::string& out, const JsonValue& v) {
  switch (v.value.index()) {
    case 0:
      out += "Null";
      break;
    case 1:
      out += std::get<bool>(v.value) ? "Bool(true)" : "Bool(false)";
      break;
    case 2:
    case 3:
    case 4:
      out += "Number(";
      append_number(out, v.value);
      out.push_back(')');
      break;
    case 5:
      out += "String(";
      append_quoted(out, v.as_string());
      out.push_back(')');
      break;
    case 6: {
      out += "Array [";
      bool first = true;
      for (const JsonValue& e : v.as_array()) {
        if (!first) out += ", ";
        first = false;
        append_diagnostic(out, e);
      }
      out.push_back(']');
      break;
    }
    default: {
      out += "Object {";
      bool first = true;
      for (const auto& [k, e] : v.as_object()) {
        if (!first) out += ", ";
        first = false;
        append_quoted(out, k);
        out += ": ";
        append_diagnostic(out, e);
      }
      out.push_back('}');
    }
  }
}

}  // namespace

void append_compact_json(std::string& out, const JsonValue& v) {
  switch (v.value.index()) {
    case 0:
      out += "null";
      break;
    case 1:
      out += std::get<bool>(v.value) ? "true" : "false";
      break;
    case 2:
    case 3:
    case 4:
      append_number(out, v.value);
      break;
    case 5:
      append_json_string(out, v.as_string());
      break;
    case 6: {
      out.push_back('[');
      bool first = true;
      for (const JsonValue& e : v.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        append_compact_json(out, e);
      }
      out.push_back(']');
      break;
    }
    default: {
      out.push_back('{');
      bool first = true;
      for (const auto& [k, e] : v.as_object()) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(out, k);
        out.push_back(':');
        append_compact_json(out, e);
      }
      out.push_back('}');
    }
  }
}

std::string to_compact_json(const JsonValue& v) {
  std::string out;
  append_compact_json(out, v);
  return out;
}

std::string to_diagnostic(const JsonValue& v) {
  std::string out;
  append_diagnostic(out, v);
  return out;
}

}  // namespace vandrel
