// The run report and the lines a run writes on its way: report lines, grouped in five
// sections and written at the end of a run to "report.txt", and console lines for standard
// output. Code that writes lines takes a sink from its caller, so that the caller decides
// whether they go to the run report at once or are held and added later, in their order.
#pragma once

#include <string>
#include <vector>

#include "utils/text_list.h"

namespace vandrel {

enum class ReportSection { Summary = 0, Issues = 1, Ingest = 2, Analysis = 3, Details = 4 };

class ReportSink {
 public:
  // One line of a report section.
  virtual void report(ReportSection section, std::string line) = 0;
  // One line of standard output.
  virtual void print(std::string line) = 0;

 protected:
  ~ReportSink() = default;
};

// Lines held back, in their order, until they are handed on.
class HeldLines final : public ReportSink {
 public:
  void report(ReportSection section, std::string line) override;
  void print(std::string line) override;

  // Hands every line on to `sink`, in order, as if written there now; none are left.
  void add_to(ReportSink& sink);
  bool empty() const { return lines_.empty(); }

 private:
  struct Line {
    int section;  // a ReportSection, or kConsole
    std::string text;
  };
  static constexpr int kConsole = -1;
  std::vector<Line> lines_;
};

// The report of one run. Summary lines are also printed on standard output at once, as are
// console lines.
class RunReport final : public ReportSink {
 public:
  void report(ReportSection section, std::string line) override;
  void print(std::string line) override;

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
};

}  // namespace vandrel
