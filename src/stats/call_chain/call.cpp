/*
 * Turns call chains and their keys into one-line text and back, and gives keys an order, a hash
 * and an equality. Parsing cuts a line into chain, label and leaf fields, then the chain into
 * calls, whose direction texts go through the same check as direct callers use. Hashing has two
 * entrances, one for owned keys and one for probes that point into a list of calls. Both run
 * through the same mixing steps in the same order, so a probe finds a stored key without copying
 * its names. A change to one hash path therefore has to be made in the other as well.
 */
#include "stats/call_chain/call.h"

#include <fmt/format.h>

#include <functional>
#include <unordered_map>

#include "utils/fatal.h"
#include "utils/quote.h"
#include "utils/report.h"
#include "utils/text_key.h"
#include "utils/utf8.h"

namespace vandrel {
namespace {

// The Details line is the tail of the Ingest line, so the message is assembled once and the prefix
// cut off for Details.
void report_invalid_direction(std::string_view observed, ReportSink& sink) {
  // Both lines from one buffer, on the stack for the usual short value (every span of an
  // unrecognised kind reports them).
  constexpr std::string_view kIngest = "Issue might be ingest issue: ";
  constexpr std::string_view kMessage = "Invalid value for CallDirection. Observed: ";
  fmt::memory_buffer line;
  line.append(kIngest);
  line.append(kMessage);
  line.append(observed);
  // The view is taken after the last append, because growing the buffer may move its contents.
  const std::string_view text(line.data(), line.size());
  sink.report(ReportSection::Details, text.substr(kIngest.size()));
  sink.report(ReportSection::Ingest, text);
}

// One piece of a chain; std::nullopt with the message in `error` (when given) for a piece
// without "/".
std::optional<Call> parse_call(std::string_view raw_piece, ReportSink& sink, std::string* error) {
  const std::string_view piece = trim_unicode_white_space(raw_piece);
  // The first "/" separates the two names, so later ones stay in the method: "A/x/y" gives process
  // "A" and method "x/y".
  const size_t slash = piece.find('/');
  if (slash == std::string_view::npos) {
    if (error != nullptr) {
      *error = fmt::format("Failed to unpack '{}' in a process/operation pair.", raw_piece);
    }
    return std::nullopt;
  }
  Call call;
  call.process = std::string(trim_unicode_white_space(piece.substr(0, slash)));
  const std::string_view rest = piece.substr(slash + 1);
  const size_t bracket = rest.find('[');
  if (bracket == std::string_view::npos) {
    call.method = std::string(trim_unicode_white_space(rest));
    call.call_direction = CallDirection::Unknown;
    return call;
  }
  call.method = std::string(trim_unicode_white_space(rest.substr(0, bracket)));
  // The direction text runs from after "[" to before the piece's last character. No such
  // text exists when "[" ends the piece or the last character is not a single byte.
  const bool bracket_is_last = bracket + 1 == rest.size();
  // A "[" was found, so `rest` is not empty and back() is valid.
  const bool last_is_ascii = static_cast<unsigned char>(rest.back()) < 0x80;
  if (bracket_is_last || !last_is_ascii) {
    call.call_direction = CallDirection::Unknown;
  } else {
    // For "x [Inbound]" the bracket is at 2 and the size is 11, so 7 characters from position 3
    // are taken: "Inbound". With "[" as the last character the length would wrap below zero, which
    // the test above prevents.
    call.call_direction =
        call_direction_from_text(rest.substr(bracket + 1, rest.size() - 1 - (bracket + 1)), sink);
  }
  return call;
}

// Depends on the order of its inputs, so the same calls in another order generally hash
// differently. The shift brings high bits, where the multiplication gathers its changes, back
// down.
inline uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v;
  h *= 0x9E3779B97F4A7C15ULL;
  return h ^ (h >> 29);
}

// Final scrambling, applied once per key, so that low bits also depend on the high ones.
inline uint64_t finish(uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  return h;
}

// Common start of both key hashes; a different start in either would break lookups by probe.
constexpr uint64_t kChainSeed = 0x243F6A8885A308D3ULL;

inline uint64_t key_hash_tail(uint64_t h, std::string_view caching_process, bool is_leaf) {
  // Most keys have no label: skip hashing the empty text.
  h = mix(h, caching_process.empty() ? 0 : text_hash(caching_process));
  h = mix(h, is_leaf ? 1 : 0);
  return finish(h);
}

}  // namespace

CallDirection call_direction_from_text(std::string_view text, ReportSink& sink) {
  if (text == "Inbound") return CallDirection::Inbound;
  if (text == "Outbound") return CallDirection::Outbound;
  if (text == "Unknown") return CallDirection::Unknown;
  report_invalid_direction(text, sink);
  return CallDirection::Unknown;
}

// A missing kind is normal and leaves the flag false, while a present but empty one sets it.
// Matching is exact, so "Server" is unrecognised too.
CallDirection classify_span_kind(const std::optional<std::string>& kind, bool& unrecognised) {
  unrecognised = false;
  if (!kind) return CallDirection::Unknown;
  // (As views: the lengths are compared first.)
  const std::string_view k = *kind;
  using std::string_view;
  if (k == string_view("server") || k == string_view("consumer")) return CallDirection::Inbound;
  if (k == string_view("client") || k == string_view("producer")) return CallDirection::Outbound;
  unrecognised = true;
  return CallDirection::Unknown;
}

void report_unrecognised_span_kind(std::string_view kind, ReportSink& sink) {
  report_invalid_direction(quoted(kind), sink);
}

const char* to_string(CallDirection d) {
  switch (d) {
    case CallDirection::Inbound:
      return "Inbound";
    case CallDirection::Outbound:
      return "Outbound";
    case CallDirection::Unknown:
      break;
  }
  return "Unknown";
}

// Names compare first, then the enum's numbers, so Inbound sorts before Outbound and Outbound
// before Unknown. Renumbering the enum would change this order.
std::strong_ordering operator<=>(const Call& a, const Call& b) {
  if (auto c = a.process <=> b.process; c != 0) return c;
  if (auto c = a.method <=> b.method; c != 0) return c;
  return static_cast<uint32_t>(a.call_direction) <=> static_cast<uint32_t>(b.call_direction);
}

// Chains compare call by call, and a chain that is a prefix of another sorts first. With equal
// chains and labels, the non-leaf key precedes the leaf.
std::strong_ordering operator<=>(const CChainStatsKey& a, const CChainStatsKey& b) {
  if (auto c = a.call_chain <=> b.call_chain; c != 0) return c;
  if (auto c = a.caching_process <=> b.caching_process; c != 0) return c;
  return a.is_leaf <=> b.is_leaf;
}

void append_call_text(std::string& out, const Call& call) {
  out += call.process;
  out += '/';
  out += call.method;
  switch (call.call_direction) {
    case CallDirection::Inbound:
      out += " [Inbound]";
      break;
    case CallDirection::Outbound:
      out += " [Outbound]";
      break;
    case CallDirection::Unknown:
      break;
  }
}

std::string call_chain_diagnostic(const CallChain& chain) {
  std::string out = "[";
  for (size_t i = 0; i < chain.size(); ++i) {
    if (i > 0) out += ", ";
    out += "Call { process: ";
    append_quoted(out, chain[i].process);
    out += ", method: ";
    append_quoted(out, chain[i].method);
    out += ", call_direction: ";
    out += to_string(chain[i].call_direction);
    out += " }";
  }
  out += ']';
  return out;
}

// For A, B, A the distance is 2 and A is listed; for A, A it is 1 and the list stays empty.
std::vector<std::string> looped_processes(const CallChain& chain) {
  // A process is revisited when its last call stands at least two places after its first;
  // the list keeps the order of first calls.
  std::vector<std::string> looped;
  const size_t n = chain.size();
  if (n < 3) return looped;
  // Short chains are scanned pairwise without building a map; the longer path below must give the
  // same list.
  if (n <= 16) {
    for (size_t i = 0; i < n; ++i) {
      const std::string& p = chain[i].process;
      bool seen = false;
      for (const auto& l : looped) seen = seen || l == p;
      if (seen) continue;
      // Starting again from a later call of an unlisted process adds nothing new: a match two
      // places after that call would already have been found from the first one.
      for (size_t j = i + 2; j < n; ++j) {
        if (chain[j].process == p) {
          looped.push_back(p);
          break;
        }
      }
    }
    return looped;
  }
  struct Span2 {
    size_t first;
    size_t last;
  };
  // The keys are views into the chain's strings, which stay unchanged until the result is copied
  // out.
  std::unordered_map<std::string_view, Span2> seen;
  std::vector<std::string_view> order;
  for (size_t i = 0; i < n; ++i) {
    auto [it, inserted] = seen.try_emplace(chain[i].process, Span2{i, i});
    if (inserted) {
      order.push_back(chain[i].process);
    } else {
      it->second.last = i;
    }
  }
  for (std::string_view p : order) {
    const Span2& s = seen[p];
    if (s.last >= s.first + 2) looped.emplace_back(p);
  }
  return looped;
}

void append_call_chain_key(std::string& out, const CallChain& chain,
                           std::string_view caching_process, bool is_leaf) {
  for (size_t i = 0; i < chain.size(); ++i) {
    if (i > 0) out += " | ";
    append_call_text(out, chain[i]);
  }
  out += " & ";
  out += caching_process;
  out += "& ";
  if (is_leaf) out += " *LEAF*";
}

std::optional<CChainStatsKey> CChainStatsKey::try_parse(std::string_view line, ReportSink& sink,
                                                        std::string* error) {
  std::string_view fields[3];
  size_t num_fields = 0;
  size_t start = 0;
  // "A/x &  db& *LEAF*" splits into "A/x ", "  db" and " *LEAF*". A line with fewer fields leaves
  // the label empty or the leaf flag false.
  while (num_fields < 3) {
    const size_t amp = line.find('&', start);
    if (amp == std::string_view::npos) {
      fields[num_fields++] = line.substr(start);
      break;
    }
    fields[num_fields++] = line.substr(start, amp - start);
    start = amp + 1;
  }

  CChainStatsKey key;
  if (num_fields >= 2) {
    const std::string_view label = trim_unicode_white_space(fields[1]);
    // Labels are written with a leading blank; restore it so the key reads back equal.
    if (!label.empty()) {
      key.caching_process.reserve(label.size() + 1);
      key.caching_process += ' ';
      key.caching_process += label;
    }
  }
  if (num_fields >= 3) {
    // The leaf field is checked before the chain, so a line refused here has reported no
    // directions yet.
    const std::string_view leaf = trim_unicode_white_space(fields[2]);
    if (leaf == "*LEAF*") {
      key.is_leaf = true;
    } else if (!leaf.empty()) {
      if (error != nullptr) *error = fmt::format("Expected *LEAF* or empty string. Found {}", leaf);
      return std::nullopt;
    }
  }
  const std::string_view chain_text = trim_unicode_white_space(fields[0]);
  size_t piece_start = 0;
  // The chain needs at least one call: an empty field, or an empty piece after a trailing "|", has
  // no "/" and fails the whole line. Directions reported for earlier pieces stay reported.
  for (;;) {
    const size_t bar = chain_text.find('|', piece_start);
    const size_t end = bar == std::string_view::npos ? chain_text.size() : bar;
    std::optional<Call> call =
        parse_call(chain_text.substr(piece_start, end - piece_start), sink, error);
    if (!call) return std::nullopt;
    key.call_chain.push_back(std::move(*call));
    if (bar == std::string_view::npos) break;
    piece_start = bar + 1;
  }
  return key;
}

CChainStatsKey CChainStatsKey::parse(std::string_view line, ReportSink& sink) {
  std::string error;
  std::optional<CChainStatsKey> key = try_parse(line, sink, &error);
  // The dereference below relies on fatal not returning.
  if (!key) fatal(error);
  return std::move(*key);
}

uint64_t call_hash(std::string_view process, std::string_view method, CallDirection d) {
  return call_hash_of(text_hash(process), text_hash(method), d);
}

// Directions enter as 1, 2 and 3, so Inbound does not mix in a plain zero.
uint64_t call_hash_of(uint64_t process_hash, uint64_t method_hash, CallDirection d) {
  return mix(mix(process_hash, method_hash), static_cast<uint64_t>(d) + 1);
}

size_t CChainStatsKeyHash::operator()(const CChainStatsKey& key) const {
  uint64_t h = kChainSeed;
  for (const Call& c : key.call_chain) h = mix(h, call_hash(c.process, c.method, c.call_direction));
  return key_hash_tail(h, key.caching_process, key.is_leaf);
}

// Needs each referenced call's `hash` to be its call_hash already, and must run again after the
// path, depth, label or leaf flag changes.
void CChainKeyProbe::compute_hash() {
  uint64_t h = kChainSeed;
  for (size_t i = 0; i < depth; ++i) h = mix(h, calls[path[i]].hash);
  hash = key_hash_tail(h, caching_process, is_leaf);
}

// Copies the names, so the key can outlive the span the views point into.
CChainStatsKey CChainKeyProbe::to_key() const {
  CChainStatsKey key;
  key.call_chain.reserve(depth);
  for (size_t i = 0; i < depth; ++i) {
    const CallRef& c = calls[path[i]];
    key.call_chain.push_back(Call{std::string(c.process), std::string(c.method), c.call_direction});
  }
  key.caching_process = std::string(caching_process);
  key.is_leaf = is_leaf;
  return key;
}

bool CChainStatsKeyEq::operator()(const CChainKeyProbe& a, const CChainStatsKey& b) const {
  // Equal depth is settled first, so the loop can index both chains with the same `i`; at depth 0
  // it does not run.
  if (a.depth != b.call_chain.size() || a.is_leaf != b.is_leaf ||
      a.caching_process != b.caching_process) {
    return false;
  }
  // Compare from the span's end: chains of one map share their top-most calls most often.
  for (size_t i = a.depth; i-- > 0;) {
    const CallRef& x = a.calls[a.path[i]];
    const Call& y = b.call_chain[i];
    if (x.call_direction != y.call_direction || x.method != y.method || x.process != y.process) {
      return false;
    }
  }
  return true;
}

}  // namespace vandrel
