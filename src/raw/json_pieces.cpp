#include "raw/json_pieces.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "raw/bracket_scanner.h"
#include "raw/json_locate.h"
#include "raw/json_numbers.h"
#include "raw/json_skip.h"

namespace vandrel {
namespace {

namespace dom = simdjson::dom;

// A fault that ends the walk.
struct Stop {
  JsonPieceFault fault;
};

[[noreturn]] void stop(const char* where, std::string message) {
  throw Stop{JsonPieceFault{where, std::move(message)}};
}

std::string parse_message(simdjson::error_code code, const JsonFault& fault) {
  if (code == simdjson::DEPTH_ERROR) return "recursion limit exceeded";
  if (fault.trailing) return "trailing characters after the document";
  return fmt::format("invalid JSON ({})", simdjson::error_message(code));
}

}  // namespace

JsonPieceReader::JsonPieceReader(int max_depth, size_t piece_bytes)
    : max_depth_(max_depth), piece_bytes_(piece_bytes) {}

class JsonPieceReader::Walk {
 public:
  Walk(JsonPieceReader& reader, std::string_view document, const Handlers& handlers)
      : r_(reader), doc_(document), end_(document.data() + document.size()), h_(handlers) {}

  // The top-level object, then nothing but white space.
  void read_document() {
    const char* p = space(doc_.data());
    p = read_object(p, 1);
    p = space(p);
    if (p != end_) stop(p, "trailing characters after the document");
  }

  // Whether member `key` follows the value starting at `value`, in the same object.
  bool follows(const char* value, std::string_view wanted) {
    try {
      const char* p = space(value_end(value));
      while (p < end_ && *p == ',') {
        p = space(p + 1);
        if (p >= end_ || *p != '"') return false;
        const char* key_end = string_end(p);
        if (key(p, key_end) == wanted) return true;
        p = space(key_end);
        if (p >= end_ || *p != ':') return false;
        p = space(value_end(space(p + 1)));
      }
    } catch (Stop&) {
    }
    return false;
  }

  // Whether the object starting at `object` has a member `key`.
  bool has_member(const char* object, std::string_view wanted) {
    try {
      const char* p = space(object + 1);
      if (p >= end_ || *p != '"') return false;
      const char* key_end = string_end(p);
      if (key(p, key_end) == wanted) return true;
      p = space(key_end);
      if (p >= end_ || *p != ':') return false;
      return follows(space(p + 1), wanted);
    } catch (Stop&) {
      return false;
    }
  }

 private:
  const char* space(const char* p) const { return skip_json_space(p, end_); }

  // A fault of the structure between the pieces, at `p` or, as a whole parse would find it,
  // before.
  [[noreturn]] void structure_fault(const char* p) const {
    const JsonFault fault = locate_json_fault(doc_, r_.max_depth_);
    if (fault.where != nullptr && fault.where <= p) {
      stop(fault.where, fault.trailing ? "trailing characters after the document"
                                       : "invalid JSON (a fault of structure)");
    }
    stop(p, "invalid JSON (a fault of structure)");
  }

  // The place after the string starting at `p`.
  const char* string_end(const char* p) const {
    const char* after = json_string_end(p, end_);
    if (after == nullptr) structure_fault(p);
    return after;
  }

  // The place after the value starting at `p`.
  const char* value_end(const char* p) const {
    const char* after = json_value_end(p, end_);
    if (after == nullptr) structure_fault(p);
    return after;
  }

  // The parser, allowing the levels left below level `depth` of the document.
  dom::parser& parser_at(int depth) {
    const int allowed = r_.max_depth_ - depth + 1;
    if (r_.parser_depth_ != allowed) {
      if (r_.parser_.allocate(std::max(r_.parser_.capacity(), size_t{simdjson::SIMDJSON_PADDING}),
                              static_cast<size_t>(allowed)) != simdjson::SUCCESS) {
        throw std::bad_alloc();
      }
      r_.parser_depth_ = allowed;
    }
    return r_.parser_;
  }

  // Parses `piece` (followed in memory by readable bytes), whose value is at level `depth`;
  // with `widen`, from its copy with widened numbers.
  dom::element parse(std::string_view piece, int depth,
                     const char* (*to_document)(const char*, const Walk&, const void*),
                     const void* context, bool widen = false) {
    dom::element root;
    bool widened = false;
    const simdjson::error_code code =
        parse_json_numbers(parser_at(depth), piece, r_.wide_, root, widen, widened);
    if (code != simdjson::SUCCESS) {
      const JsonFault fault = locate_json_fault(piece, r_.max_depth_ - depth + 1);
      stop(to_document(fault.where != nullptr ? fault.where : piece.data(), *this, context),
           parse_message(code, fault));
    }
    return root;
  }

  static const char* same_place(const char* where, const Walk&, const void*) { return where; }

  // The key of the string at `p`, which ends at `after`, its escapes resolved.
  std::string key(const char* p, const char* after) {
    const std::string_view quoted(p, static_cast<size_t>(after - p));
    const bool plain = std::all_of(quoted.begin() + 1, quoted.end() - 1,
                                   [](char c) { return c >= 0x20 && c < 0x7F && c != '\\'; });
    if (plain) return std::string(quoted.substr(1, quoted.size() - 2));
    // (A key is no deeper than the value of its object.)
    const dom::element parsed = parse(quoted, 1, &same_place, nullptr);
    return std::string(std::string_view(parsed));
  }

  // The object starting at `p` (at level `level` of the document): its members, each used
  // as the handlers choose. Returns the place after it.
  const char* read_object(const char* p, int level) {
    if (p >= end_ || *p != '{') stop(p, "");
    p = space(p + 1);
    if (p < end_ && *p == '}') return p + 1;
    for (;;) {
      if (p >= end_ || *p != '"') structure_fault(p);
      const char* key_end = string_end(p);
      const std::string name = key(p, key_end);
      p = space(key_end);
      if (p >= end_ || *p != ':') structure_fault(p);
      p = space(p + 1);
      if (p >= end_) structure_fault(p);
      const Member member{name, level, *p, p};
      const Use use = h_.choose(member);
      if (use == Use::Walk && *p == '{') {
        p = read_object(p, level + 1);
      } else if (use == Use::Batches && *p == '[') {
        p = read_batches(member, p);
      } else {
        const char* value = p;
        p = value_end(value);
        const std::string_view piece(value, static_cast<size_t>(p - value));
        hand_over(piece, level + 1, &same_place, nullptr,
                  [&](dom::element root) { h_.on_value(member, root); });
      }
      p = space(p);
      if (p < end_ && *p == ',') {
        p = space(p + 1);
        continue;
      }
      if (p < end_ && *p == '}') return p + 1;
      structure_fault(p);
    }
  }

  // Hands the parse of `piece` (at level `depth`) to `handler`, again from its widened copy
  // when the handler asks for it.
  template <class Handler>
  void hand_over(std::string_view piece, int depth,
                 const char* (*to_document)(const char*, const Walk&, const void*),
                 const void* context, Handler&& handler) {
    for (const bool again : {false, true}) {
      const dom::element root = parse(piece, depth, to_document, context, again);
      if (h_.on_text) h_.on_text(piece, again);
      try {
        handler(root);
        return;
      } catch (NegativeZeroMet&) {
        if (again) throw;  // (a widened copy holds no -0)
      } catch (JsonPathFailure& failure) {
        refused(piece, failure, to_document, context);
      }
    }
  }

  // Where a handler refused a value of `piece`.
  [[noreturn]] void refused(std::string_view piece, JsonPathFailure& failure,
                            const char* (*to_document)(const char*, const Walk&, const void*),
                            const void* context) {
    std::reverse(failure.path.begin(), failure.path.end());
    const char* where = locate_json_path(piece, failure.path);
    stop(to_document(where != nullptr ? where : piece.data(), *this, context),
         std::move(failure.message));
  }

  // A batch: elements from `begin` to `end` of the document, put between brackets.
  struct Batch {
    const char* open;  // the array's '[' in the document
    const char* begin;
    size_t size;
  };

  static const char* batch_place(const char* where, const Walk& walk, const void* context) {
    const Batch& b = *static_cast<const Batch*>(context);
    const char* copy = walk.r_.batch_.view().data();
    if (where <= copy) return b.open;
    return b.begin + std::min(static_cast<size_t>(where - copy - 1), b.size);
  }

  void read_batch(const Member& member, const Batch& batch) {
    char* copy = r_.batch_.reserve(batch.size + 2);
    copy[0] = '[';
    std::memcpy(copy + 1, batch.begin, batch.size);
    copy[batch.size + 1] = ']';
    r_.batch_.set_size(batch.size + 2);
    hand_over(r_.batch_.view(), member.level + 1, &batch_place, &batch,
              [&](dom::element root) { h_.on_batch(member, root); });
  }

  // The array starting at `p`, the value of `member`, read in batches of elements; returns
  // the place after it.
  const char* read_batches(const Member& member, const char* p) {
    BracketScanner scanner(p, end_);
    const char* begin = p + 1;
    bool after_comma = false;
    for (;;) {
      int64_t depth = 0;
      const char* cut = scanner.next_close(1, begin + r_.piece_bytes_, depth);
      if (cut == nullptr) structure_fault(p);
      // (The array's end must be its own bracket: the scan does not tell brackets apart.)
      if (depth == 0 && cut[-1] != ']') structure_fault(cut - 1);
      const char* content_end = depth == 0 ? cut - 1 : cut;
      const bool empty = space(begin) >= content_end;
      if (empty && after_comma) structure_fault(content_end);
      if (!empty) {
        const Batch batch{p, begin, static_cast<size_t>(content_end - begin)};
        read_batch(member, batch);
      }
      if (depth == 0) return cut;
      const char* next = space(cut);
      if (next < end_ && *next == ']') return next + 1;
      if (next >= end_ || *next != ',') structure_fault(next);
      begin = next + 1;
      after_comma = true;
    }
  }

  JsonPieceReader& r_;
  std::string_view doc_;
  const char* end_;
  const Handlers& h_;
};

bool JsonPieceReader::read(std::string_view document, const Handlers& handlers,
                           JsonPieceFault& fault) {
  Walk walk(*this, document, handlers);
  walk_ = &walk;
  try {
    walk.read_document();
  } catch (Stop& s) {
    walk_ = nullptr;
    fault = std::move(s.fault);
    return false;
  } catch (...) {
    walk_ = nullptr;
    throw;
  }
  walk_ = nullptr;
  // The parses of a document's pieces are not kept.
  if (parser_.capacity() > 4 * std::max(piece_bytes_, kJsonPieceBytes)) {
    parser_ = dom::parser();
    parser_depth_ = 0;
  }
  return true;
}

bool JsonPieceReader::member_follows(const Member& m, std::string_view key) {
  return walk_ != nullptr && walk_->follows(m.value, key);
}

bool JsonPieceReader::object_has_member(const Member& m, std::string_view key) {
  return walk_ != nullptr && m.first == '{' && walk_->has_member(m.value, key);
}

}  // namespace vandrel
