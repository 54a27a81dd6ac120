// Reading OTLP JSON into the span store: one document (with "resourceSpans", "batches", or
// "result" / "trace" wrapping "resourceSpans"), or JSON Lines with one such document per
// non-empty line. Both "scopeSpans" and the older "instrumentationLibrarySpans" are read;
// members the mapping does not read are skipped (but must be JSON). A wrong type of a member
// the mapping reads, a span without an id or broken JSON stops the reading with a
// description that ends with "at line L column C" (lines of the whole file, columns counted
// from 1).
#pragma once

#include <simdjson.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "raw/otlp_store.h"
#include "raw/padded_buffer.h"

namespace vandrel::otlp {

struct Walker;
struct LineGroup;
struct GroupSlot;
}  // namespace vandrel::otlp

namespace vandrel {
class JsonPieceReader;
class TaskThread;
}  // namespace vandrel

namespace vandrel::otlp {

// Arrays and objects nest at most this many levels (the top-level value is level 1).
inline constexpr int kMaxJsonDepth = 128;

// Documents (or lines) larger than this are read in pieces (json_pieces.h), so that no parse
// of a whole large document is held: simdjson's DOM of a document takes about three times
// its size.
inline constexpr size_t kWholeParseBytes = size_t{4} << 20;

class JsonSpanReader {
 public:
  // Reads into `store`, which outlives the reader.
  explicit JsonSpanReader(SpanStore& store);
  ~JsonSpanReader();
  JsonSpanReader(const JsonSpanReader&) = delete;
  JsonSpanReader& operator=(const JsonSpanReader&) = delete;

  // The parser, for telling a text's kind; `parsed` names the piece of the text it holds
  // parsed afterwards, which the next read then takes as it is.
  simdjson::dom::parser& parser() { return parser_; }
  PaddedBuffer& wide() { return wide_; }
  void set_parsed(std::string_view parsed) { parsed_ = parsed; }

  // JSON Lines are read in groups of lines, a window of groups at a time: from now on this
  // thread and `threads` (none: this thread alone; at most SpanStore::kArenas - 1) take the
  // window's groups in turn, and the spans of each group are added to their traces after
  // those of the groups before.
  void read_lines_also_on(std::vector<TaskThread*> threads) { other_threads_ = std::move(threads); }

  // The spans of the window of lines read last wait to go to their traces until the first
  // window of the next file is read (this thread adds them while the others read on): this
  // adds them. To be called once the last file was read, before the store is looked at.
  void link_waiting() { link_unlinked(); }

  // To be called when the store forgot everything: the readers' guesses go too.
  void forget_store();

  // `text` is followed in memory by at least kJsonPadding readable bytes. Spans read before
  // a failure stay in the store.
  bool read_document(std::string_view text, uint64_t source_file, std::string& error);
  bool read_lines(std::string_view text, uint64_t source_file, std::string& error);

 private:
  bool read_one(std::string_view text, std::string_view piece, bool as_line, uint64_t source_file,
                std::string& error);
  // Reads a parsed piece of `text` into the store, or describes the fault of its parse.
  // A text holding a `-0` may be parsed again by `parser`, which holds the parse.
  bool read_parsed(Walker& walker, simdjson::dom::parser& parser, std::string_view text,
                   std::string_view piece, bool as_line, simdjson::error_code code,
                   simdjson::dom::element root, uint64_t source_file, std::string& error);
  // Parses the lines of a group with the parser of walker `walker` and reads them.
  bool read_group(size_t walker, std::string_view text, const LineGroup& group,
                  uint64_t source_file, std::string& error);
  // Reads the line `lead` (when not empty: parsed by `parser_`) and the first `groups` groups
  // of `window`, while the spans of the window read before go to their traces; those of this
  // one wait (`unlinked_`) when several threads read it.
  bool read_window(std::string_view text, std::vector<GroupSlot>& window, size_t groups,
                   std::string_view lead, uint64_t source_file, std::string& error);
  // Adds the spans of the window that waits, if any, to their traces.
  void link_unlinked();
  bool read_in_pieces(std::string_view text, std::string_view piece, bool as_line,
                      uint64_t source_file, std::string& error);

  SpanStore& store_;
  simdjson::dom::parser parser_;
  PaddedBuffer wide_;  // a copy with widened numbers of what `parser_` parsed
  std::string_view parsed_;
  // What this thread (the first) and the others read with.
  std::unique_ptr<Walker> walkers_[SpanStore::kArenas];
  std::unique_ptr<JsonPieceReader> pieces_;
  // The groups of lines read at once: two windows, one read while the spans of the other are
  // added to their traces.
  std::vector<GroupSlot> windows_[2];
  std::vector<GroupSlot>* unlinked_ = nullptr;  // a window read whole, its spans not yet added
  size_t unlinked_groups_ = 0;
  uint64_t unlinked_source_ = 0;  // the file it was read from
  std::vector<TaskThread*> other_threads_;
};

// Line and column (both from 1) of byte `offset` of `text`.
struct TextPosition {
  size_t line = 1;
  size_t column = 1;
};
TextPosition text_position(std::string_view text, size_t offset);

}  // namespace vandrel::otlp
