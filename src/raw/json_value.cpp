// Look-up, compact JSON text and diagnostic form of the generic JSON value.
#include "raw/json_value.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <variant>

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
void append_number(std::string& out, uint64_t n) {
  fmt::format_to(std::back_inserter(out), "{}", n);
}
void append_number(std::string& out, int64_t n) {
  fmt::format_to(std::back_inserter(out), "{}", n);
}
void append_number(std::string& out, double n) {
  append_float_text(out, n, kJsonFloat);
}

// The words and punctuation of a text form of values.
struct ValueForm {
  std::string_view null, yes, no;
  std::string_view number_open, number_close;
  std::string_view text_open, text_close;
  void (*append_text)(std::string& out, std::string_view text);  // texts and keys
  std::string_view array_open, object_open, separator, key_separator;
};

constexpr ValueForm kCompactJson{.null = "null",
                                 .yes = "true",
                                 .no = "false",
                                 .number_open = "",
                                 .number_close = "",
                                 .text_open = "",
                                 .text_close = "",
                                 .append_text = append_json_string,
                                 .array_open = "[",
                                 .object_open = "{",
                                 .separator = ",",
                                 .key_separator = ":"};
// Null, Bool(true), Number(404), String("abc"), Array [..], Object {..}.
constexpr ValueForm kDiagnostic{.null = "Null",
                                .yes = "Bool(true)",
                                .no = "Bool(false)",
                                .number_open = "Number(",
                                .number_close = ")",
                                .text_open = "String(",
                                .text_close = ")",
                                .append_text = append_quoted,
                                .array_open = "Array [",
                                .object_open = "Object {",
                                .separator = ", ",
                                .key_separator = ": "};

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

void append_value(std::string& out, const JsonValue& v, const ValueForm& form) {
  std::visit(Overloaded{
                 [&](std::monostate) { out += form.null; },
                 [&](bool b) { out += b ? form.yes : form.no; },
                 [&](const std::string& text) {
                   out += form.text_open;
                   form.append_text(out, text);
                   out += form.text_close;
                 },
                 [&](const JsonValue::Array& items) {
                   out += form.array_open;
                   for (size_t i = 0; i < items.size(); ++i) {
                     if (i > 0) out += form.separator;
                     append_value(out, items[i], form);
                   }
                   out.push_back(']');
                 },
                 [&](const JsonValue::Object& members) {
                   out += form.object_open;
                   for (size_t i = 0; i < members.size(); ++i) {
                     if (i > 0) out += form.separator;
                     form.append_text(out, members[i].first);
                     out += form.key_separator;
                     append_value(out, members[i].second, form);
                   }
                   out.push_back('}');
                 },
                 [&](const auto& number) {  // uint64_t, int64_t, double
                   out += form.number_open;
                   append_number(out, number);
                   out += form.number_close;
                 },
             },
             v.value);
}

}  // namespace

void append_compact_json(std::string& out, const JsonValue& v) {
  append_value(out, v, kCompactJson);
}

std::string to_compact_json(const JsonValue& v) {
  std::string out;
  append_compact_json(out, v);
  return out;
}

std::string to_diagnostic(const JsonValue& v) {
  std::string out;
  append_value(out, v, kDiagnostic);
  return out;
}

}  // namespace vandrel
