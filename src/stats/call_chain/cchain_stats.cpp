/*
 * Collects the figures of one call chain and prints them as a row of semicolon-separated columns.
 * Calls are fed in one at a time through add_call, which updates counters, times and failure
 * tallies, and notes the root of spans that are not rooted. append_report_stats_line later reads
 * these together with the chain's key, and identifies the row by a hash of the key's text. Rows
 * are appended to a caller's buffer that may already hold others.
 */
#include "stats/call_chain/cchain_stats.h"

#include <fmt/compile.h>
#include <fmt/format.h>

#include "utils/call_figures.h"
#include "utils/comma_float.h"
#include "utils/fatal.h"
#include "utils/quote.h"

namespace vandrel {
namespace {

inline uint64_t rotl5(uint64_t h) {
  return (h << 5) | (h >> 59);
}

// Builds the word byte by byte, so the value is the same on hosts of either byte order: bytes 01
// 02 give 0x0201. len must not exceed 8, as the shift has to stay below 64.
inline uint64_t load_le(const unsigned char* p, size_t len) {
  uint64_t v = 0;
  for (size_t i = 0; i < len; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

}  // namespace

// A linear scan keeps the entries unique and in order of first sight; a root seen for the first
// time starts at 1.
void ExpectedRoots::add_root(std::string_view root_call) {
  for (ExpectedRoot& entry : entries) {
    if (entry.proc_oper == root_call) {
      ++entry.count;
      return;
    }
  }
  entries.push_back(ExpectedRoot{std::string(root_call), 1});
}

CChainStatsValue::CChainStatsValue(uint64_t depth, std::vector<std::string> looped, bool rooted)
    : depth(depth), looped(std::move(looped)), rooted(rooted) {}

void CChainStatsValue::add_call(int64_t start_micros, int64_t duration, int32_t not_http_ok,
                                int32_t with_error, std::span<const int16_t> http_not_ok_codes,
                                std::span<const HashedText> error_log_msgs, bool span_rooted,
                                std::string_view root_call) {
  ++count;
  times.add(start_micros, duration);
  // 32-bit counters wrap.
  cc_not_http_ok = static_cast<int32_t>(static_cast<uint32_t>(cc_not_http_ok) +
                                        static_cast<uint32_t>(not_http_ok));
  // Signed overflow is undefined, so the sum is made in unsigned arithmetic and converted back:
  // 2147483647 plus 1 gives -2147483648.
  cc_with_error_logs = static_cast<int32_t>(static_cast<uint32_t>(cc_with_error_logs) +
                                            static_cast<uint32_t>(with_error));
  for (int16_t code : http_not_ok_codes) http_not_ok.add(code);
  for (const HashedText& msg : error_log_msgs) error_logs.add(msg);
  // The span's own flag decides; `rooted` of the value stays as created.
  if (!span_rooted) expect_root.add_root(root_call);
}

// The key must have at least one call, and `process` must be that of its last call. Both are
// checked before anything is appended, so a refused row leaves `out` untouched.
void CChainStatsValue::append_report_stats_line(std::string& out, std::string_view process,
                                                const CChainStatsKey& key, int32_t num_files,
                                                double num_traces, FigureScratch& scratch) const {
  if (key.call_chain.empty()) fatal("Call chain is empty!");
  const Call& first = key.call_chain.front();
  const Call& last = key.call_chain.back();
  if (process != last.process) {
    fatal_lines({{"", "assertion `left == right` failed"},
                 {"  ", "left: " + quoted(process)},
                 {" ", "right: " + quoted(last.process)}});
  }
  const size_t line_start = out.size();
  append_call_chain_key(out, key.call_chain, key.caching_process, key.is_leaf);
  // Hashes only what this call appended, not earlier rows, and does so before the separator goes
  // in, so the hash depends on the key's text alone.
  const uint64_t hash = cc_hash(std::string_view(out).substr(line_start, out.size() - line_start));
  out += ';';
  fmt::format_to(std::back_inserter(out), FMT_COMPILE("{:x}"), hash);
  out += "; ";
  out += first.process;
  out += '/';
  out += first.method;
  out += "; ";
  out += last.process;
  out += '/';
  out += last.method;
  out += key.is_leaf ? "; true; " : "; false; ";
  fmt::format_to(std::back_inserter(out), FMT_COMPILE("{}; {}; "), depth, count);
  out += looped.empty() ? "false; [" : "true; [";
  for (size_t i = 0; i < looped.size(); ++i) {
    if (i > 0) out += ", ";
    append_quoted(out, looped[i]);
  }
  out += "]; ";
  out += key.caching_process;
  out += "; ";

  // Calls per trace: 30 calls over 12 traces pass 2.5 on. The call also appends the duration
  // columns, so it is needed for chains that are not leaves too, although its result is then
  // replaced by 0.0.
  const double expected = append_duration_columns(
      out, times, static_cast<double>(count) / num_traces, num_files, scratch);
  append_float(out, key.is_leaf ? expected : 0.0);
  out += "; ";
  append_failure_columns(out, cc_not_http_ok, cc_with_error_logs, count);
}

// Each step rotates, xors and multiplies modulo 2^64. A text of 13 bytes takes four steps: one of
// 8 bytes, one of 4, one single byte and the closing 0xff. Changing the split or the order changes
// the hashes in the table.
uint64_t cc_hash(std::string_view text) {
  constexpr uint64_t kMul = 0x517cc1b727220a95ULL;
  uint64_t h = 0;
  auto step = [&h](uint64_t w) { h = (rotl5(h) ^ w) * kMul; };
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t left = text.size();
  while (left >= 8) {
    step(load_le(p, 8));
    p += 8;
    left -= 8;
  }
  // Fewer than 8 bytes are left here, so one 4-byte step at most is possible and up to 3 single
  // bytes follow.
  if (left >= 4) {
    step(load_le(p, 4));
    p += 4;
    left -= 4;
  }
  for (size_t i = 0; i < left; ++i) step(p[i]);
  step(0xff);
  return h;
}

}  // namespace vandrel
