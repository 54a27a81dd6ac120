#include "utils/report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "utils/fatal.h"
#include "utils/fs.h"

namespace vandrel {
namespace {

constexpr const char* kSectionHeaders[] = {"Summary", "Issues", "Ingest", "Analysis", "Details"};

void write_stdout_line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace

void HeldLines::report(ReportSection section, std::string line) {
  lines_.push_back({static_cast<int>(section), std::move(line)});
}

void HeldLines::print(std::string line) {
  lines_.push_back({kConsole, std::move(line)});
}

void HeldLines::add_to(ReportSink& sink) {
  for (Line& line : lines_) {
    if (line.section == kConsole) {
      sink.print(std::move(line.text));
    } else {
      sink.report(static_cast<ReportSection>(line.section), std::move(line.text));
    }
  }
  lines_.clear();
}

void RunReport::report(ReportSection section, std::string line) {
  if (section == ReportSection::Summary) write_stdout_line(line);
  const auto index = static_cast<size_t>(section);
  while (sections_.size() <= index) sections_.emplace_back();
  sections_[index].push_back(std::move(line));
}

void RunReport::print(std::string line) {
  write_stdout_line(line);
}

std::string RunReport::text() const {
  // Sized up front: the report of a large run is many MB.
  size_t size = 0;
  for (size_t s = 0; s < sections_.size(); ++s) {
    size += std::char_traits<char>::length(kSectionHeaders[s]) + 4;
    for (const std::string& line : sections_[s]) size += line.size() + 1;
  }
  std::string out;
  out.reserve(size);
  for (size_t s = 0; s < sections_.size(); ++s) {
    if (s > 0) out += '\n';
    out += kSectionHeaders[s];
    out += '\n';
    const auto& lines = sections_[s];
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) out += '\n';
      out += lines[i];
    }
    out += "\n\n";
  }
  return out;
}

void RunReport::write(const std::string& path) const {
  const std::string content = text();
  IoError error;
  const int fd = open_descriptor(path, O_WRONLY | O_CREAT | O_TRUNC, error);
  if (fd < 0) fatal("Failed to create report-file");
  const bool written = !write_all(fd, content);
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) fatal("Failed to write to report.");
}

}  // namespace vandrel
