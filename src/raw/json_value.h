// The generic JSON value of trace documents (process entries, tag values): null, boolean,
// unsigned/signed 64-bit integers, doubles, texts, arrays and key-ordered objects.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vandrel {

class JsonValue {
 public:
  using Array = std::vector<JsonValue>;
  // Members sorted byte-wise by key, keys unique (a repeated key keeps the later value).
  using Object = std::vector<std::pair<std::string, JsonValue>>;
  using Storage =
      std::variant<std::monostate, bool, uint64_t, int64_t, double, std::string, Array, Object>;

  JsonValue() = default;
  explicit JsonValue(Storage v) : value(std::move(v)) {}

  bool is_null() const { return std::holds_alternative<std::monostate>(value); }
  bool is_string() const { return std::holds_alternative<std::string>(value); }
  bool is_number() const {
    return std::holds_alternative<uint64_t>(value) || std::holds_alternative<int64_t>(value) ||
           std::holds_alternative<double>(value);
  }
  bool is_array() const { return std::holds_alternative<Array>(value); }
  bool is_object() const { return std::holds_alternative<Object>(value); }
  const std::string& as_string() const { return std::get<std::string>(value); }
  const Array& as_array() const { return std::get<Array>(value); }
  const Object& as_object() const { return std::get<Object>(value); }
  // Member of an object by key, or nullptr.
  const JsonValue* find(std::string_view key) const;

  Storage value;
};

// Compact JSON text: no white space, texts quoted and escaped, doubles as 100.0 / 2.5 / 1e21.
std::string to_compact_json(const JsonValue& v);
void append_compact_json(std::string& out, const JsonValue& v);

// Diagnostic form: Null, Bool(true), Number(404), String("abc"), Array [..], Object {..}.
std::string to_diagnostic(const JsonValue& v);

}  // namespace vandrel
