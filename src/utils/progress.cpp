#include "utils/progress.h"

#include <fmt/format.h>
#include <unistd.h>

#include "utils/console_text.h"

namespace vandrel {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

double megabytes(uint64_t bytes) {
  return static_cast<double>(bytes) / 1e6;
}

}  // namespace

ReadProgress::ReadProgress(std::FILE* out, bool enabled, bool clear_after_file)
    : out_(out), enabled_(enabled), clear_after_file_(clear_after_file) {}

ReadProgress ReadProgress::for_terminal() {
  return ReadProgress(stderr, ::isatty(STDERR_FILENO) == 1, ::isatty(STDOUT_FILENO) == 1);
}

ReadProgress::~ReadProgress() {
  clear();
}

void ReadProgress::start(uint64_t total_files, uint64_t total_bytes, Clock::time_point now) {
  total_files_ = total_files;
  total_bytes_ = total_bytes;
  started_ = now;
}

void ReadProgress::file_done(uint64_t bytes, Clock::time_point now) {
  if (!enabled_) return;
  ++files_done_;
  bytes_done_ += bytes;
  if (clear_after_file_) {
    clear();
  } else {
    tick_at(now);
  }
}

void ReadProgress::tick_at(Clock::time_point now) {
  if (!enabled_) return;
  if (drawn_once_ && now - last_draw_ < kRedrawInterval) return;
  draw(now);
}

void ReadProgress::finish() {
  clear();
  enabled_ = false;
}

std::string ReadProgress::line(Clock::time_point now) const {
  const double seconds = std::chrono::duration<double>(now - started_).count();
  const double rate = seconds > 0 ? megabytes(bytes_done_) / seconds : 0.0;
  return fmt::format("reading files {}/{}, {:.1f}/{:.1f} MB, {:.1f} MB/s", files_done_,
                     total_files_, megabytes(bytes_done_), megabytes(total_bytes_), rate);
}

void ReadProgress::draw(Clock::time_point now) {
  // Lines already written to standard output come first on the terminal.
  std::fflush(stdout);
  // Back to the start, the text (escaped as all text for a terminal), the rest of the old line
  // erased, and the cursor at the start again: a line written to the terminal meanwhile
  // overwrites it rather than following it.
  std::string text = "\r";
  append_console_text(text, line(now));
  text += "\x1b[K\r";
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
  shown_ = true;
  drawn_once_ = true;
  last_draw_ = now;
}

void ReadProgress::clear() {
  if (!shown_) return;
  std::fflush(stdout);
  std::fputs("\r\x1b[K", out_);
  std::fflush(out_);
  shown_ = false;
}

}  // namespace vandrel
