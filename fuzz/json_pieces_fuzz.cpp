// Fuzz target: reading a JSON document in pieces (json_pieces.h) against parsing it whole.
// For a text whose top-level value is an object, both must agree on whether it is JSON within
// the nesting limit, and when it is, the pieces must hand over the same values in the same
// order: objects at the top walked member by member, arrays element by element (cut into
// batches of a few bytes, so that batches end anywhere), other values whole. Both read numbers
// by the same rules (json_numbers.h: an integer beyond 64 bits is a double). A disagreement,
// a fault without a place, a crash, a sanitizer report or a hang is a bug.
#include <simdjson.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "raw/json_numbers.h"
#include "raw/json_pieces.h"
#include "raw/padded_buffer.h"

namespace {

namespace dom = simdjson::dom;
using Use = vandrel::JsonPieceReader::Use;
using Member = vandrel::JsonPieceReader::Member;

constexpr int kMaxDepth = 24;

Use choose(const Member& m) {
  if (m.first == '{' && m.level < 2) return Use::Walk;
  return m.first == '[' ? Use::Batches : Use::Whole;
}

// What the pieces hand over, from the whole parse: each member's key, then its value as the
// handlers would meet it.
void expect_members(dom::element object, int level, std::vector<std::string>& out) {
  for (const dom::key_value_pair member : dom::object(object)) {
    out.push_back("K" + std::string(member.key));
    const dom::element v = member.value;
    const char first = v.is_object() ? '{' : v.is_array() ? '[' : ' ';
    switch (choose(Member{member.key, level, first})) {
      case Use::Walk:
        expect_members(v, level + 1, out);
        break;
      case Use::Batches:
        for (const dom::element e : dom::array(v)) out.push_back("E" + simdjson::minify(e));
        break;
      case Use::Whole:
        out.push_back("V" + simdjson::minify(v));
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  vandrel::PaddedBuffer text;
  input.copy(text.reserve(input.size()), input.size());
  text.set_size(input.size());

  dom::parser parser;
  // (Room for the copy with widened numbers: ".0" after integers of at least 20 digits.)
  if (parser.allocate(2 * input.size() + 64, kMaxDepth) != simdjson::SUCCESS) return 0;
  dom::element root;
  vandrel::PaddedBuffer widened_copy;
  bool widened = false;
  const bool whole_ok = vandrel::parse_json_numbers(parser, text.view(), widened_copy, root, false,
                                                    widened) == simdjson::SUCCESS;
  if (whole_ok && !root.is_object()) return 0;
  std::vector<std::string> expected;
  if (whole_ok) expect_members(root, 1, expected);

  std::vector<std::string> handed;
  vandrel::JsonPieceReader reader(kMaxDepth, 8);
  vandrel::JsonPieceReader::Handlers handlers;
  handlers.choose = [&](const Member& m) {
    handed.push_back("K" + std::string(m.key));
    return choose(m);
  };
  handlers.on_value = [&](const Member&, dom::element v) {
    handed.push_back("V" + simdjson::minify(v));
  };
  handlers.on_batch = [&](const Member&, dom::element batch) {
    for (const dom::element e : dom::array(batch)) handed.push_back("E" + simdjson::minify(e));
  };
  vandrel::JsonPieceFault fault;
  const bool pieces_ok = reader.read(text.view(), handlers, fault);
  if (pieces_ok != whole_ok) __builtin_trap();
  if (!pieces_ok && fault.where == nullptr) __builtin_trap();
  if (pieces_ok && handed != expected) __builtin_trap();
  return 0;
}
