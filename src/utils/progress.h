// Progress of reading the input, for a person watching a terminal: one line on standard error
// (files read of all, bytes read of all, MB/s), redrawn at most ten times a second and cleared
// at the end. Silent when standard error is not a terminal, so that scripts and every file
// and stream the program writes stay as they are.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vandrel {

class ReadProgress {
 public:
  using Clock = std::chrono::steady_clock;

  // Draws on `out` only when `enabled`. `clear_after_file`: the line is taken away after each
  // file, so that the lines the reader prints next (on the same terminal) start on a clean
  // line.
  ReadProgress(std::FILE* out, bool enabled, bool clear_after_file);
  // Standard error, enabled when it is a terminal; cleared after each file when standard
  // output is the terminal too.
  static ReadProgress for_terminal();
  // Clears the line if it is shown (also when a fatal error unwinds the reading).
  ~ReadProgress();
  ReadProgress(const ReadProgress&) = delete;
  ReadProgress& operator=(const ReadProgress&) = delete;

  bool enabled() const { return enabled_; }

  // The amount of input, known before the first file is read.
  void start(uint64_t total_files, uint64_t total_bytes, Clock::time_point now = Clock::now());
  // One more file of `bytes` bytes has been read.
  void file_done(uint64_t bytes, Clock::time_point now = Clock::now());
  // Work goes on inside a file: redraws when the last drawing is 100 ms old.
  void tick() {
    if (enabled_) tick_at(Clock::now());
  }
  void tick_at(Clock::time_point now);
  // Takes the line away; nothing more is drawn.
  void finish();

  // The text of the line at `now`: "reading files 2/3, 12.5/30.1 MB, 95.2 MB/s".
  std::string line(Clock::time_point now) const;

 private:
  void draw(Clock::time_point now);
  void clear();

  std::FILE* out_;
  bool enabled_;
  bool clear_after_file_;
  bool shown_ = false;
  uint64_t total_files_ = 0;
  uint64_t total_bytes_ = 0;
  uint64_t files_done_ = 0;
  uint64_t bytes_done_ = 0;
  Clock::time_point started_{};
  Clock::time_point last_draw_{};
  bool drawn_once_ = false;
};

}  // namespace vandrel
