// Reading one call-chain file: one key per line, blank lines and "#" comments skipped,
// CRLF accepted.
#pragma once

#include <optional>
#include <string>

#include "stats/call_chain/cchain_cache.h"
#include "utils/fs.h"

namespace vandrel {

// The file's chains with `modified` false, or std::nullopt with `error` set when the file
// cannot be opened (open_file prints its line). Malformed lines are fatal errors.
std::optional<EndPointCChains> read_cchain_file(const std::string& path, IoError* error);

}  // namespace vandrel
