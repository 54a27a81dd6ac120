// Calls and call chains: the direction of a call, one call (process, method, direction),
// the chain of a span from its top-most ancestor down, revisited processes, and the
// call-chain key with its one-line text form and parser.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/report.h"

namespace vandrel {

enum class CallDirection : uint32_t { Inbound = 0, Outbound = 1, Unknown = 2 };

// From a direction text ("Inbound", "Outbound", "Unknown"); anything else is reported
// (Details, then Ingest) and gives Unknown.
CallDirection call_direction_from_text(std::string_view text, ReportSink& sink);
const char* to_string(CallDirection d);  // "Inbound", "Outbound", "Unknown"

// The direction of a span kind: server/consumer Inbound, client/producer Outbound, none
// Unknown; anything else is Unknown with `unrecognised` set, to be reported by the caller
// with report_unrecognised_span_kind wherever the kind takes part in a chain.
CallDirection classify_span_kind(const std::optional<std::string>& kind, bool& unrecognised);
// The Details and Ingest lines for an unrecognised span kind.
void report_unrecognised_span_kind(std::string_view kind, ReportSink& sink);

struct Call {
  std::string process;
  std::string method;
  CallDirection call_direction = CallDirection::Unknown;

  friend bool operator==(const Call&, const Call&) = default;
  friend std::strong_ordering operator<=>(const Call& a, const Call& b);
};

using CallChain = std::vector<Call>;

// "A/x [Inbound]", "A/x [Outbound]", "A/x" for Unknown.
void append_call_text(std::string& out, const Call& call);
// [Call { process: "P", method: "M", call_direction: D }, ...]
std::string call_chain_diagnostic(const CallChain& chain);

std::vector<std::string> looped_processes(const CallChain& chain);

struct CChainStatsKey {
  CallChain call_chain;
  std::string caching_process;
  bool is_leaf = false;

  friend bool operator==(const CChainStatsKey&, const CChainStatsKey&) = default;
  friend std::strong_ordering operator<=>(const CChainStatsKey& a, const CChainStatsKey& b);

  // Reads the one-line text of append_call_chain_key back; fatal errors on malformed lines,
  // unknown directions reported to `sink`. The line is UTF-8 (read_cchain_file checks every
  // line first): fields and calls are trimmed of Unicode white space, and a malformed byte
  // would count as text, never as white space.
  static CChainStatsKey parse(std::string_view line, ReportSink& sink);
  // The same without a fatal error: std::nullopt for a malformed line, with the message
  // parse would stop with in `error` (when given).
  static std::optional<CChainStatsKey> try_parse(std::string_view line, ReportSink& sink,
                                                 std::string* error = nullptr);
};

// One call seen through views into a span, with its call_hash: the per-trace form of a call
// from which keys are probed without copying names.
struct CallRef {
  std::string_view process;
  std::string_view method;
  CallDirection call_direction = CallDirection::Unknown;
  uint64_t hash = 0;
};

uint64_t call_hash(std::string_view process, std::string_view method, CallDirection d);
// The same from the text_hash of the process and of the method.
uint64_t call_hash_of(uint64_t process_hash, uint64_t method_hash, CallDirection d);

// A key given as a path of indices into a list of CallRef, with its hash computed up front:
// looks up an existing key without building one.
struct CChainKeyProbe {
  const CallRef* calls = nullptr;
  const uint32_t* path = nullptr;  // indices into `calls`, top-most first
  size_t depth = 0;
  std::string_view caching_process;
  bool is_leaf = false;
  size_t hash = 0;

  // Sets `hash` from the other fields.
  void compute_hash();
  // A key owning copies of the probed calls and label.
  CChainStatsKey to_key() const;
};

// Hashes every call, the label and the flag. Transparent: a probe hashes to its `hash`,
// which equals the hash of the key it stands for.
struct CChainStatsKeyHash {
  using is_transparent = void;
  size_t operator()(const CChainStatsKey& key) const;
  size_t operator()(const CChainKeyProbe& probe) const noexcept { return probe.hash; }
};

struct CChainStatsKeyEq {
  using is_transparent = void;
  bool operator()(const CChainStatsKey& a, const CChainStatsKey& b) const { return a == b; }
  bool operator()(const CChainKeyProbe& a, const CChainStatsKey& b) const;
  bool operator()(const CChainStatsKey& a, const CChainKeyProbe& b) const { return (*this)(b, a); }
};

// "A/x [Inbound] | B/y [Outbound] & " + caching_process + "& " + (" *LEAF*" if leaf)
void append_call_chain_key(std::string& out, const CallChain& chain,
                           std::string_view caching_process, bool is_leaf);

}  // namespace vandrel
