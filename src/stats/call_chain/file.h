// Reading one call-chain file: one key per line, blank lines and "#" comments skipped,
// CRLF accepted.
#pragma once

#include <optional>
#include <string>

#include "stats/call_chain/cchain_cache.h"
#include "utils/fs.h"
#include "utils/report.h"

namespace vandrel {

// The file's chains with `modified` false, or std::nullopt with `error` set when the file
// cannot be opened (its line is printed to `sink`). Malformed lines are fatal errors;
// unknown directions are reported to `sink`.
std::optional<EndPointCChains> read_cchain_file(const std::string& path, IoError* error,
                                                ReportSink& sink);

}  // namespace vandrel
