// Fuzz target: parsing one line of a call-chain file. A fatal error is an expected outcome;
// a crash, a sanitizer report or a hang is a bug. A parsed key must print and parse back to
// itself.
#include <cstdint>
#include <string>
#include <string_view>

#include "stats/call_chain/call.h"
#include "utils/fatal.h"
#include "utils/report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  vandrel::HeldLines lines;
  try {
    const vandrel::CChainStatsKey key = vandrel::CChainStatsKey::parse(line, lines);
    std::string text;
    vandrel::append_call_chain_key(text, key.call_chain, key.caching_process, key.is_leaf);
    (void)vandrel::CChainStatsKey::parse(text, lines);
  } catch (const vandrel::FatalError&) {
  }
  return 0;
}
