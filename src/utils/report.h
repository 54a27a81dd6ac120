// The run report and the lines a run writes on its way: report lines, grouped in five
// sections and written at the end of a run to "report.txt", and console lines for standard
// output. Code that writes lines takes a sink from its caller, so that the caller decides
// whether they go to the run report at once or are held and added later, in their order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "utils/text_list.h"

namespace vandrel {

enum class ReportSection { Summary = 0, Issues = 1, Ingest = 2, Analysis = 3, Details = 4 };

// Lines are given as views: a sink that keeps one copies its text, so that a line made once
// (or a part of a buffer) is handed on without a text of its own.
class ReportSink {
 public:
  // One line of a report section.
  virtual void report(ReportSection section, std::string_view line) = 0;
  // One line of standard output.
  virtual void print(std::string_view line) = 0;

 protected:
  ~ReportSink() = default;
};

// Lines held back, in their order, until they are handed on: their texts one after the other
// in one buffer.
class RunReport;

class HeldLines final : public ReportSink {
 public:
  void report(ReportSection section, std::string_view line) override;
  void print(std::string_view line) override;

  // Hands every line not handed on yet on to `sink`, in order, as if written there now; none
  // are left.
  void add_to(ReportSink& sink);
  // Hands the next `count` lines not handed on yet on to `sink` / passes them over: lines held
  // for several takers, each taking its own in turn.
  void add_next_to(size_t count, ReportSink& sink);
  // The same for the run report, which keeps views of the texts rather than copies (hundreds
  // of thousands of lines, made on other threads): the held lines must then be given to
  // RunReport::keep() before they change or go.
  void add_next_in_place_to(size_t count, RunReport& report);
  void skip_next(size_t count);
  // The lines held, handed on or not.
  size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }

 private:
  struct Line {
    int section;  // a ReportSection, or kConsole
    size_t size;  // of its text in texts_
  };
  friend class RunReport;
  static constexpr int kConsole = -1;
  // Hands the next `count` lines to `on_print(text)` or `on_report(section, text)`.
  template <typename OnPrint, typename OnReport>
  void hand_next(size_t count, OnPrint&& on_print, OnReport&& on_report);
  std::vector<char> texts_;  // (a vector's buffer stays where it is when the vector is moved)
  std::vector<Line> lines_;
  bool viewed_ = false;  // by a run report
  // The first line not handed on yet, and where its text starts.
  size_t next_line_ = 0;
  size_t next_text_ = 0;
};

// The report of one run. Summary lines are also printed on standard output at once, as are
// console lines.
class RunReport final : public ReportSink {
 public:
  void report(ReportSection section, std::string_view line) override;
  void print(std::string_view line) override;
  // A line whose text stays where it is while the report lives (in held lines it keeps).
  void report_in_place(ReportSection section, std::string_view line);
  // Keeps the texts of `lines` where they are, if the report holds views of any of them.
  void keep(HeldLines&& lines);
  // Takes the lines of `lines` not handed on yet, as `lines.add_to(*this)` does, keeping their
  // texts where they are.
  void take(HeldLines&& lines);

  // The text of "report.txt": each section that has lines or comes before one that has.
  std::string text() const;
  // Writes the text to `path`; fatal error "Failed to create report-file" or "Failed to write
  // to report." on failure.
  void write(const std::string& path) const;

 private:
  // Hands the text on in pieces, in order, to `emit(std::string_view)`.
  template <typename Emit>
  void emit_text(Emit&& emit) const;

  // The lines of each section, one after the other in blocks: a large run reports hundreds of
  // thousands of lines, held to its end.
  std::vector<TextList> sections_;
  std::vector<std::vector<char>> kept_;  // the texts of held lines viewed by sections_
};

}  // namespace vandrel
