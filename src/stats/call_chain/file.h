// Reading one call-chain file: one key per line, blank lines and "#" comments skipped,
// CRLF accepted; and whether a key's line reads back as that key.
#pragma once

#include <optional>
#include <string>

#include "stats/call_chain/cchain_cache.h"
#include "utils/fs.h"
#include "utils/report.h"

namespace vandrel {

// Lines read and forgotten: what a file read again, or a line checked, would report was
// reported when the file was first loaded, or is no finding.
class DroppedLines final : public ReportSink {
 public:
  void report(ReportSection, std::string_view) override {}
  void print(std::string_view) override {}
};

// The file's chains with `modified` false and the version read, or std::nullopt with `error` set
// when the file cannot be opened (its line is printed to `sink`). Malformed lines are fatal errors,
// their message followed by a line naming the file; unknown directions are reported to `sink`.
std::optional<EndPointCChains> read_cchain_file(const std::string& path, IoError* error,
                                                ReportSink& sink);

// The version of the file that `fd` / `path` (links followed) is; std::nullopt when it cannot
// be told.
std::optional<FileStamp> file_stamp(int fd);
std::optional<FileStamp> file_stamp(const std::string& path);

// Whether the line of `key` reads back from a call-chain file as `key` itself: one line,
// parsed to an equal key. A name with a line feed, "&" or "|", blanks at its ends and the
// like make a line that reads back as another key, or none. `scratch` holds the line.
bool reads_back_from_file(const CChainStatsKey& key, std::string& scratch);

}  // namespace vandrel
