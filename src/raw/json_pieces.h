// Reading a large JSON document in pieces, so that no parse of the whole of it is held in
// memory (simdjson's DOM of a document takes about three times its size): the members of its
// top-level object are found by a light walk, and each member's value is parsed on its own;
// the caller may ask for an array to be parsed in batches of about kJsonPieceBytes of its
// elements, or for an object to be walked in the same way. Every byte of the document is
// checked as a whole parse checks it (the walk checks the structure between the pieces, the
// parse of each piece the rest), and the nesting limit counts from the top of the document.
// A fault is described with its place in the document: by the JSON fault itself, or by the
// path to the value that the caller refused (JsonPathFailure). Numbers are read as
// json_numbers.h says: a piece whose handler throws NegativeZeroMet is parsed again widened and
// handed over again.
#pragma once

#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "raw/padded_buffer.h"

namespace vandrel {

// Batches of array elements are cut at the first element end after this many bytes.
inline constexpr size_t kJsonPieceBytes = size_t{256} << 10;

// What a reader of a parsed piece throws to refuse a value: the description and the member
// and element numbers that lead from the piece's value to the one at fault, innermost first.
struct JsonPathFailure {
  std::string message;
  std::vector<uint32_t> path;
};

// Where and why the reading in pieces stopped.
struct JsonPieceFault {
  const char* where = nullptr;
  std::string message;  // without the place
};

class JsonPieceReader {
 public:
  // Arrays and objects nest at most `max_depth` levels (the top-level value is level 1).
  // Batches are cut at the first element end after `piece_bytes`.
  explicit JsonPieceReader(int max_depth, size_t piece_bytes = kJsonPieceBytes);

  // A member met by the walk: its key (escapes resolved), the level of the object that holds
  // it (1 for the top-level object) and the first character of its value.
  struct Member {
    std::string_view key;
    int level = 1;
    char first = 0;
    const char* value = nullptr;  // where the value starts in the document
  };
  enum class Use {
    Whole,    // the value is parsed whole and handed to `on_value`
    Batches,  // an array: its elements are parsed in batches, each handed to `on_batch` as an
              // array of consecutive elements
    Walk,     // an object: its members are walked in turn
  };
  struct Handlers {
    std::function<Use(const Member&)> choose;
    std::function<void(const Member&, simdjson::dom::element value)> on_value;
    std::function<void(const Member&, simdjson::dom::element batch)> on_batch;
    // When given, told before each parsed piece goes to `on_value` or `on_batch`: its text,
    // and whether it goes there again, parsed from its widened copy (NegativeZeroMet).
    std::function<void(std::string_view piece, bool again)> on_text;
  };

  // Reads `document`, a piece of `text` that at least kJsonPadding readable bytes follow in
  // memory, whose top-level value must be an object (false with `fault` at its start
  // otherwise, message empty). A JsonPathFailure of a handler, or a fault of the JSON,
  // stops the reading: false with `fault` set.
  bool read(std::string_view document, const Handlers& handlers, JsonPieceFault& fault);

  // While a document is read (from a handler): whether a member `key` (escapes resolved)
  // follows member `m` in the object that holds it; and whether the object that is the
  // value of `m` has a member `key`. The values passed over are found by their brackets, not
  // checked (the reading checks them); false where the structure is broken.
  bool member_follows(const Member& m, std::string_view key);
  bool object_has_member(const Member& m, std::string_view key);

 private:
  class Walk;

  simdjson::dom::parser parser_;
  int parser_depth_ = 0;
  int max_depth_;
  size_t piece_bytes_;
  // A batch of array elements between brackets.
  PaddedBuffer batch_;
  // The copy of a piece whose numbers were widened.
  PaddedBuffer wide_;
  // The walk of the document being read, for the questions of its handlers.
  Walk* walk_ = nullptr;
};

}  // namespace vandrel
