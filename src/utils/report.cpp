/*
 * Collects report and console lines and puts the report out in a fixed layout. HeldLines appends
 * each text to one buffer beside a record of its section and length, and two cursors, moved
 * together, mark what has been handed on. RunReport copies lines or views them inside such a
 * buffer, which it then takes over. At the end one template produces the layout in pieces, for a
 * string or for a file.
 */
#include "utils/report.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "utils/console_text.h"
#include "utils/fatal.h"
#include "utils/fs.h"
#include "utils/pending_file.h"

namespace vandrel {
namespace {

// Indexed by the number of a ReportSection, so the order here must be that of the enum.
constexpr const char* kSectionHeaders[] = {"Summary", "Issues", "Ingest", "Analysis", "Details"};

// The line as the terminal shows it (its control characters escaped, so that one line stays
// one); the run report keeps its bytes.
void write_stdout_line(std::string_view line) {
  write_console_text(stdout, line);
  std::fputc('\n', stdout);
}

}  // namespace

void HeldLines::report(ReportSection section, std::string_view line) {
  texts_.insert(texts_.end(), line.begin(), line.end());
  lines_.push_back({static_cast<int>(section), line.size()});
}

void HeldLines::print(std::string_view line) {
  texts_.insert(texts_.end(), line.begin(), line.end());
  lines_.push_back({kConsole, line.size()});
}

template <typename OnPrint, typename OnReport>
void HeldLines::hand_next(size_t count, OnPrint&& on_print, OnReport&& on_report) {
  // A count past the end is cut: with next_line_ at 3 of 6 lines, a count of 5 hands on 3.
  const size_t end = std::min(next_line_ + count, lines_.size());
  for (; next_line_ < end; ++next_line_) {
    const Line& line = lines_[next_line_];
    const std::string_view text(texts_.data() + next_text_, line.size);
    next_text_ += line.size;
    if (line.section == kConsole) {
      on_print(text);
    } else {
      on_report(static_cast<ReportSection>(line.section), text);
    }
  }
}

void HeldLines::add_next_to(size_t count, ReportSink& sink) {
  hand_next(
      count, [&](std::string_view text) { sink.print(text); },
      [&](ReportSection section, std::string_view text) { sink.report(section, text); });
}

void HeldLines::add_next_in_place_to(size_t count, RunReport& report) {
  hand_next(
      count, [&](std::string_view text) { report.print(text); },
      [&](ReportSection section, std::string_view text) {
        report.report_in_place(section, text);
        // Set for section lines only: console lines are written out at once and leave no view
        // behind.
        viewed_ = true;
      });
}

void HeldLines::skip_next(size_t count) {
  const size_t end = std::min(next_line_ + count, lines_.size());
  // The text cursor moves too, or the next line handed on would start inside a skipped text.
  for (; next_line_ < end; ++next_line_) next_text_ += lines_[next_line_].size;
}

void HeldLines::add_to(ReportSink& sink) {
  add_next_to(lines_.size() - next_line_, sink);
  lines_.clear();
  texts_.clear();
  next_line_ = 0;
  next_text_ = 0;
}

void RunReport::report(ReportSection section, std::string_view line) {
  if (section == ReportSection::Summary) write_stdout_line(line);
  // A first line for Ingest (2) also creates sections 0 and 1, empty, whose headers are then
  // written.
  const auto index = static_cast<size_t>(section);
  while (sections_.size() <= index) sections_.emplace_back();
  sections_[index].push_back(line);
}

void RunReport::report_in_place(ReportSection section, std::string_view line) {
  if (section == ReportSection::Summary) write_stdout_line(line);
  const auto index = static_cast<size_t>(section);
  while (sections_.size() <= index) sections_.emplace_back();
  sections_[index].push_back_in_place(line);
}

void RunReport::keep(HeldLines&& lines) {
  // Moving hands over the buffer itself, so the views in sections_ stay valid, also when kept_
  // grows later.
  if (lines.viewed_) kept_.push_back(std::move(lines.texts_));
  lines = HeldLines();
}

void RunReport::take(HeldLines&& lines) {
  lines.add_next_in_place_to(lines.size(), *this);
  keep(std::move(lines));
}

void RunReport::print(std::string_view line) {
  write_stdout_line(line);
}

template <typename Emit>
void RunReport::emit_text(Emit&& emit) const {
  for (size_t s = 0; s < sections_.size(); ++s) {
    if (s > 0) emit("\n");
    emit(kSectionHeaders[s]);
    emit("\n");
    const auto& lines = sections_[s];
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) emit("\n");
      emit(lines[i]);
    }
    // With the newline before the next header, this leaves two blank lines between a section's
    // last line and that header.
    emit("\n\n");
  }
}

std::string RunReport::text() const {
  std::string out;
  emit_text([&out](std::string_view piece) { out += piece; });
  return out;
}

void RunReport::write(const std::string& path) const {
  IoError error;
  PendingFile file = PendingFile::open(path, false, error);
  if (file.fd() < 0) fatal("Failed to create report-file");
  const int fd = file.fd();
  // Written through a small buffer: the report of a large run is many MB, and a copy of it
  // whole would be that much fresh memory at the very end of the run.
  constexpr size_t kBlock = size_t{1} << 20;
  std::string block;
  block.reserve(kBlock);
  bool written = true;
  auto drain = [&] {
    written = written && !write_all(fd, block);
    block.clear();
  };
  emit_text([&](std::string_view piece) {
    // Draining first keeps the pieces in order when a large one bypasses the block, and keeps the
    // block within its reserved size.
    if (block.size() + piece.size() > kBlock) drain();
    if (piece.size() > kBlock) {
      written = written && !write_all(fd, piece);
    } else {
      block += piece;
    }
  });
  drain();
  // After a failed write commit() is not reached, so an incomplete report never takes the name.
  if (!written || file.commit()) fatal("Failed to write to report.");
}

}  // namespace vandrel
