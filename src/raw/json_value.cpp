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

// A text form of values. The diagnostic form names the kind of each value: Null,
// Bool(true), Number(404), String("abc"), Array [..], Object {..}.
struct ValueForm {
  bool named;
  void (*append_text)(std::string& out, std::string_view text);  // texts and keys
  std::string_view separator;
  std::string_view key_separator;
};

constexpr ValueForm kCompactJson{false, append_json_string, ",", ":"};
constexpr ValueForm kDiagnostic{true, append_quoted, ", ", ": "};

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// (clang 14 deduces no template arguments of an aggregate without a guide.)
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

void append_value(std::string& out, const JsonValue& v, const ValueForm& form) {
  // A scalar of the diagnostic form stands in parentheses after its kind's name.
  const auto scalar = [&](std::string_view name, const auto& append) {
    if (form.named) {
      out += name;
      out.push_back('(');
    }
    append();
    if (form.named) out.push_back(')');
  };
  std::visit(
      Overloaded{
          [&](std::monostate) { out += form.named ? "Null" : "null"; },
          [&](bool b) { scalar("Bool", [&] { out += b ? "true" : "false"; }); },
          [&](const auto& number) {  // uint64_t, int64_t, double
            scalar("Number", [&] { append_number(out, number); });
          },
          [&](const std::string& text) { scalar("String", [&] { form.append_text(out, text); }); },
          [&](const JsonValue::Array& items) {
            out += form.named ? "Array [" : "[";
            for (size_t i = 0; i < items.size(); ++i) {
              if (i > 0) out += form.separator;
              append_value(out, items[i], form);
            }
            out.push_back(']');
          },
          [&](const JsonValue::Object& members) {
            out += form.named ? "Object {" : "{";
            for (size_t i = 0; i < members.size(); ++i) {
              if (i > 0) out += form.separator;
              form.append_text(out, members[i].first);
              out += form.key_separator;
              append_value(out, members[i].second, form);
            }
            out.push_back('}');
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
