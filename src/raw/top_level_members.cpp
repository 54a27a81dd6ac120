#include "raw/top_level_members.h"

#include <cstddef>

#include "raw/bracket_scanner.h"
#include "raw/document_kind.h"
#include "raw/json_skip.h"

namespace vandrel {
namespace {

// Tokens a large value may take before the scan gives up skipping it: a small "data" (a few
// traces) is skipped, a large one is not walked twice.
constexpr size_t kSkipBudget = 4096;
constexpr size_t kNoBudget = SIZE_MAX;

bool opens(char c) {
  return c == '{' || c == '[';
}
bool closes(char c) {
  return c == '}' || c == ']';
}

// The token after the value starting at `tok`, or nullptr when it does not end before `last`
// or takes more than `budget` tokens.
const uint32_t* skip_forward(std::string_view text, const uint32_t* tok, const uint32_t* last,
                             size_t budget) {
  if (tok >= last) return nullptr;
  if (!opens(text[*tok])) return tok + 1;
  if (budget == kNoBudget) {
    // ('[' and '{' differ in the 0x20 bit only, as do ']' and '}'.)
    size_t depth = 0;
    for (const uint32_t* p = tok; p < last; ++p) {
      const char c = static_cast<char>(text[*p] | 0x20);
      depth += c == '{';
      if (c == '}' && --depth == 0) return p + 1;
    }
    return nullptr;
  }
  size_t depth = 0;
  for (const uint32_t* p = tok; p < last; ++p) {
    if (static_cast<size_t>(p - tok) > budget) return nullptr;
    const char c = text[*p];
    if (opens(c)) {
      ++depth;
    } else if (closes(c) && --depth == 0) {
      return p + 1;
    }
  }
  return nullptr;
}

// The first token of the value ending at token `tok`, or nullptr when it does not start after
// `first` or takes more than `budget` tokens.
const uint32_t* skip_backward(std::string_view text, const uint32_t* first, const uint32_t* tok,
                              size_t budget) {
  if (!closes(text[*tok])) return tok;
  size_t depth = 0;
  for (const uint32_t* p = tok; p > first; --p) {
    if (static_cast<size_t>(tok - p) > budget) return nullptr;
    const char c = text[*p];
    if (closes(c)) {
      ++depth;
    } else if (opens(c) && --depth == 0) {
      return p;
    }
  }
  return nullptr;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The content `raw` of a key with escapes resolved as far as a comparison with ASCII names
// needs (other characters become 0xFF).
std::string resolve_key(std::string_view raw) {
  if (raw.find('\\') == std::string_view::npos) return std::string(raw);
  std::string key;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\' || i + 1 >= raw.size()) {
      key += raw[i];
      continue;
    }
    const char e = raw[++i];
    switch (e) {
      case 'b':
        key += '\b';
        break;
      case 'f':
        key += '\f';
        break;
      case 'n':
        key += '\n';
        break;
      case 'r':
        key += '\r';
        break;
      case 't':
        key += '\t';
        break;
      case 'u': {
        uint32_t cp = 0;
        for (size_t k = 1; k <= 4 && i + k < raw.size(); ++k) {
          const int d = hex_digit(raw[i + k]);
          cp = d < 0 ? 0x100 : (cp << 4 | static_cast<uint32_t>(d));
        }
        i += 4;
        key += cp < 0x80 ? static_cast<char>(cp) : '\xFF';
        break;
      }
      default:
        key += e;  // \" \\ \/
    }
  }
  return key;
}

// The key of the string token `tok`, which a ':' token follows (resolve_key). Empty for a
// token that is no string.
std::string key_at(std::string_view text, const uint32_t* tok) {
  const size_t open = tok[0];
  size_t close = tok[1];  // the ':' after the key, white space before it
  while (close > open && text[close] != '"') --close;
  if (text[open] != '"' || close <= open) return {};
  return resolve_key(text.substr(open + 1, close - open - 1));
}

// The members of an object in the raw text, each value passed over by its brackets (nothing
// is checked: the reading does that). `on_member(key, value)` returns false to stop; returns
// whether the object's end was reached.
class RawMembers {
 public:
  // `on_passed` (may be empty) is told every kReportBytes or so how far a value's scan is.
  explicit RawMembers(std::string_view text,
                      const std::function<void(const char*)>* on_passed = nullptr)
      : p_(text.data()), end_(text.data() + text.size()), on_passed_(on_passed) {}

  template <class F>
  bool each(const char* object, F&& on_member) {
    const char* p = space(object);
    if (p >= end_ || *p != '{') return false;
    p = space(p + 1);
    if (p < end_ && *p == '}') return true;
    for (;;) {
      if (p >= end_ || *p != '"') return false;
      const char* key_end = string_end(p);
      if (key_end == nullptr) return false;
      const std::string key = resolve_key(std::string_view(p + 1, size_t(key_end - p - 2)));
      p = space(key_end);
      if (p >= end_ || *p != ':') return false;
      const char* value = space(p + 1);
      if (value >= end_ || !on_member(key, value)) return false;
      p = value_end(value);
      if (p == nullptr) return false;
      p = space(p);
      if (p < end_ && *p == ',') {
        p = space(p + 1);
        continue;
      }
      return p < end_ && *p == '}';
    }
  }

  const char* begin() const { return p_; }

 private:
  const char* space(const char* p) const { return skip_json_space(p, end_); }
  const char* string_end(const char* p) const { return json_string_end(p, end_); }
  const char* value_end(const char* p) const {
    if (opens(*p) && on_passed_ != nullptr && *on_passed_) {
      // Element by element (each bracket that closes at depth 1), telling how far it is.
      BracketScanner scanner(p, end_);
      int64_t depth = 0;
      const char* reported = p;
      for (const char* at = p;;) {
        at = scanner.next_close(1, at, depth);
        if (at == nullptr || depth == 0) return at;
        if (at - reported >= kReportBytes) {
          (*on_passed_)(at);
          reported = at;
        }
      }
    }
    return json_value_end(p, end_);
  }

  static constexpr ptrdiff_t kReportBytes = ptrdiff_t{8} << 20;

  const char* p_;
  const char* end_;
  const std::function<void(const char*)>* on_passed_;
};

// Whether the object starting at token `tok` has a member "resourceSpans".
bool has_resource_spans(std::string_view text, const uint32_t* tok, const uint32_t* last) {
  if (tok >= last || text[*tok] != '{') return false;
  const uint32_t* p = tok + 1;
  while (p + 2 < last && text[*p] == '"' && text[p[1]] == ':') {
    if (key_at(text, p) == "resourceSpans") return true;
    p = skip_forward(text, p + 2, last, kNoBudget);
    if (p == nullptr || p >= last || text[*p] != ',') return false;
    ++p;
  }
  return false;
}

// Notes what member `key` with its value at `value` says.
void note(TopLevelMembers& m, std::string_view text, const std::string& key, const uint32_t* value,
          const uint32_t* last) {
  if (key == "data") m.data = true;
  if (key == "traceID" || key == "spans" || key == "processes") m.trace_members = true;
  if (makes_otlp_document(key, text, value, last)) m.otlp = true;
}

// The members behind a large "data", walking back from the end of the object: until the
// first value that is large too, or the member before which `stop` lies.
void scan_from_the_end(TopLevelMembers& m, std::string_view text, const uint32_t* stop,
                       const uint32_t* last) {
  const uint32_t* q = last - 1;
  if (text[*q] != '}') return;
  --q;
  while (q > stop) {
    const uint32_t* value = skip_backward(text, stop, q, kSkipBudget);
    if (value == nullptr || value - 2 <= stop) return;
    const uint32_t* key = value - 2;
    if (text[value[-1]] != ':' || text[*key] != '"' || text[key[-1]] != ',') return;
    note(m, text, key_at(text, key), value, last);
    q = key - 2;
  }
}

}  // namespace

bool makes_otlp_document(std::string_view key, std::string_view text, const uint32_t* value,
                         const uint32_t* last) {
  if (value >= last) return key == "resourceSpans";
  return makes_otlp_document(key, text[*value],
                             [&] { return has_resource_spans(text, value, last); });
}

TopLevelMembers scan_top_level_members_raw(std::string_view text,
                                           const std::function<void(const char*)>& on_passed) {
  TopLevelMembers m;
  RawMembers members(text, &on_passed);
  m.complete = members.each(members.begin(), [&](const std::string& key, const char* value) {
    m.object = true;
    if (key == "data") m.data = true;
    if (key == "traceID" || key == "spans" || key == "processes") m.trace_members = true;
    const auto wraps = [&] {
      bool found = false;
      RawMembers(text).each(value, [&](const std::string& inner, const char*) {
        found = inner == "resourceSpans";
        return !found;
      });
      return found;
    };
    if (makes_otlp_document(key, *value, wraps)) m.otlp = true;
    return !m.otlp;
  });
  // (An empty object is an object too.)
  if (m.complete) m.object = true;
  return m;
}

TopLevelMembers scan_top_level_members(std::string_view text, const uint32_t* first,
                                       const uint32_t* last, bool whole) {
  TopLevelMembers m;
  if (first == last || text[*first] != '{') return m;
  m.object = true;
  const uint32_t* p = first + 1;
  if (p < last && text[*p] == '}') {
    m.complete = true;
    return m;
  }
  while (!m.otlp) {
    if (p + 2 >= last || text[*p] != '"' || text[p[1]] != ':') return m;
    const std::string key = key_at(text, p);
    const uint32_t* value = p + 2;
    note(m, text, key, value, last);
    // A large "data" is passed over on the index when the index is whole; otherwise its end
    // (and what follows it) is looked for from the end, and then on the raw text.
    const uint32_t* next =
        skip_forward(text, value, last, key == "data" && !whole ? kSkipBudget : kNoBudget);
    if (next == nullptr) {
      if (key == "data" && whole) scan_from_the_end(m, text, value, last);
      return m;
    }
    if (next >= last) return m;
    if (text[*next] == '}') {
      m.complete = true;
      return m;
    }
    if (text[*next] != ',') return m;
    p = next + 1;
  }
  return m;
}

}  // namespace vandrel
