#include "utils/report.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include "utils/fatal.h"

namespace vandrel {
namespace {

std::mutex g_report_mutex;
std::vector<std::vector<std::string>> g_sections;
ReportCapture* g_capture = nullptr;

constexpr const char* kSectionHeaders[] = {"Summary", "Issues", "Ingest", "Analysis", "Details"};

std::string render_locked() {
  // Sized up front: the report of a large run is many MB.
  size_t size = 0;
  for (size_t s = 0; s < g_sections.size(); ++s) {
    size += std::char_traits<char>::length(kSectionHeaders[s]) + 4;
    for (const std::string& line : g_sections[s]) size += line.size() + 1;
  }
  std::string out;
  out.reserve(size);
  for (size_t s = 0; s < g_sections.size(); ++s) {
    if (s > 0) out += '\n';
    out += kSectionHeaders[s];
    out += '\n';
    const auto& lines = g_sections[s];
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) out += '\n';
      out += lines[i];
    }
    out += "\n\n";
  }
  return out;
}

}  // namespace

void report(ReportSection section, std::string line) {
  if (section == ReportSection::Summary) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
  std::lock_guard<std::mutex> lock(g_report_mutex);
  if (g_capture != nullptr && section != ReportSection::Summary) {
    g_capture->lines.emplace_back(section, std::move(line));
    return;
  }
  const auto index = static_cast<size_t>(section);
  while (g_sections.size() <= index) g_sections.emplace_back();
  g_sections[index].push_back(std::move(line));
}

void begin_capture(ReportCapture* capture) {
  std::lock_guard<std::mutex> lock(g_report_mutex);
  g_capture = capture;
}

void end_capture() {
  std::lock_guard<std::mutex> lock(g_report_mutex);
  g_capture = nullptr;
}

void replay(ReportCapture&& capture) {
  for (auto& [section, line] : capture.lines) report(section, std::move(line));
  capture.lines.clear();
}

std::string report_text() {
  std::lock_guard<std::mutex> lock(g_report_mutex);
  return render_locked();
}

void clear_report() {
  std::lock_guard<std::mutex> lock(g_report_mutex);
  g_sections.clear();
}

void write_report(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_report_mutex);
  const std::string content = render_locked();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) fatal("Failed to create report-file");
  const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) fatal("Failed to write to report.");
  g_sections.clear();
}

}  // namespace vandrel
