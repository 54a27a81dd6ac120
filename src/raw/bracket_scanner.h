// Finding where the values of a large JSON text end without parsing them: a scan of 64 bytes
// at a time for quotes, backslashes and brackets (SSE2 where the machine has it), which tells
// the brackets outside strings apart and follows the nesting depth. The OTLP reader cuts a
// large array into pieces with it, each parsed on its own, so that no parse of the whole
// document is held in memory. The scan checks nothing: the parse of each piece does.
#pragma once

#include <cstdint>

namespace vandrel {

class BracketScanner {
 public:
  // Scans the text from `begin` (outside any string, at depth 0) to `end`; at least 64
  // readable bytes follow `end` in memory.
  BracketScanner(const char* begin, const char* end);

  // The next bracket outside strings after which the depth is below `depth`, or is `depth`
  // for a bracket at or after `from`; returns the place just after it, its depth in
  // `depth_after`; nullptr when the text ends first.
  const char* next_close(int64_t depth, const char* from, int64_t& depth_after);

 private:
  // Classifies the next 64 bytes into `opens_` and `brackets_`.
  void load_block();

  const char* next_;  // the next block
  const char* end_;
  uint64_t prev_escaped_ = 0;
  uint64_t prev_in_string_ = 0;
  const char* base_ = nullptr;  // the current block
  uint64_t opens_ = 0;          // its opening brackets outside strings
  uint64_t closes_ = 0;         // its closing ones
  uint64_t brackets_ = 0;       // those of both not yet passed
  int64_t depth_ = 0;           // after the brackets passed
};

}  // namespace vandrel
