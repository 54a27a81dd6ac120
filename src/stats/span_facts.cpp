/*
 * Gathers what the statistics need of each span of a trace, then counts single spans into the
 * statistics of their processes. TraceFacts::build fills the per-span lists in span order and
 * derives the chains afterwards, since labels and key hashes read the facts of ancestors. Counting
 * a span needs number_calls first, then prepare_span, then add_prepared, with the same StatsIndex
 * throughout. Prepared state consists of views into the facts and reused buffers, so it describes
 * one span at a time, but add_prepared may be repeated with it for several records.
 */
#include "stats/span_facts.h"

#include <algorithm>

#include "stats/operation_stats.h"
#include "utils/datetime.h"

namespace vandrel {
namespace {

// Exact, case-sensitive comparison: a span named "get" is not skipped. A skipped span stays out of
// the label even when its process is a caching one.
bool method_skipped_in_label(std::string_view method) {
  return method == "GET" || method == "POST" || method == "HEAD" || method == "QUERY";
}

bool is_caching_process(std::string_view process,
                        const std::vector<std::string>& caching_processes) {
  for (const std::string& c : caching_processes) {
    if (c == process) return true;
  }
  return false;
}

}  // namespace

// Appends one entry each to calls and spans, so the same index addresses a span's entry in both;
// paths rely on this.
void TraceFacts::add(const Span& span, const std::vector<std::string>& caching_processes,
                     int64_t tz_offset) {
  const std::string& process = span.process_name();
  bool unrecognised = false;
  const CallDirection direction = classify_span_kind(span.span_kind, unrecognised);
  SpanFacts f;
  f.span = &span;
  f.process_hash = text_hash(process);
  f.method_hash = text_hash(span.operation_name);
  calls.push_back(CallRef{process, span.operation_name, direction,
                          call_hash_of(f.process_hash, f.method_hash, direction)});
  // datetime_to_micros with the offset read once per trace.
  f.start_micros = static_cast<int64_t>(static_cast<uint64_t>(span.start_dt.local_micros) -
                                        static_cast<uint64_t>(tz_offset));
  // A missing status counts as no failure, while a present code other than 200 counts, 204
  // included.
  if (span.http_status_code && *span.http_status_code != 200) {
    f.has_not_ok_code = true;
    f.not_ok_code = *span.http_status_code;
  }
  // The messages form a half-open range of the shared list; begin equals end when the span logged
  // no error.
  f.error_msgs_begin = static_cast<uint32_t>(error_msgs.size());
  for (const Log& log : span.logs) {
    if (log.level == "ERROR") error_msgs.push_back(HashedText{log.msg, text_hash(log.msg)});
  }
  f.error_msgs_end = static_cast<uint32_t>(error_msgs.size());
  f.unrecognised_kind = unrecognised;
  if (span.span_kind) {
    const std::string_view kind = *span.span_kind;
    if (kind == std::string_view("server")) {
      f.counter = SpanFacts::Counter::Received;
    } else if (kind == std::string_view("client")) {
      f.counter = SpanFacts::Counter::Outbound;
    }
  }
  // The two cheaper tests come first, so the list is searched only for spans that could be marked.
  f.caching = !caching_processes.empty() && !method_skipped_in_label(span.operation_name) &&
              is_caching_process(process, caching_processes);
  any_failure = any_failure || f.has_not_ok_code || f.error_msgs_end != f.error_msgs_begin;
  any_caching = any_caching || f.caching;
  any_unrecognised = any_unrecognised || unrecognised;
  spans.push_back(f);
}

void TraceFacts::build(const Spans& of, const std::vector<std::string>& caching_processes) {
  calls.clear();
  spans.clear();
  error_msgs.clear();
  // add only ever turns these flags on, so a refill has to reset them first.
  any_failure = any_caching = any_unrecognised = false;
  const int64_t tz_offset = tz_offset_micros();
  calls.reserve(of.items.size());
  spans.reserve(of.items.size());
  for (const Span& span : of.items) add(span, caching_processes, tz_offset);
  add_chains(of);
  made = true;
}

void TraceFacts::add_chains(const Spans& of) {
  paths.clear();
  labels.clear();
  // After the clear, the resize yields empty strings; leftover text from an earlier trace would
  // otherwise be appended to.
  if (any_caching) labels.resize(of.items.size());
  for (uint32_t idx = 0; idx < of.items.size(); ++idx) {
    ancestor_path(of, idx, path_);
    SpanFacts& f = spans[idx];
    f.path_begin = static_cast<uint32_t>(paths.size());
    f.path_size = static_cast<uint32_t>(path_.size());
    paths.insert(paths.end(), path_.begin(), path_.end());
    std::string_view label;
    if (any_caching) {
      std::string& text = labels[idx];
      for (uint32_t i : path_) {
        if (!spans[i].caching) continue;
        // Empty text marks the first name: caching processes A and B on the path give " [A, B]",
        // and a process met twice is listed twice. Without any, the label stays empty and gets no
        // bracket.
        text += text.empty() ? " [" : ", ";
        text += calls[i].process;
      }
      if (!text.empty()) text += ']';
      label = text;
    }
    // The hash starts as 0 and is filled in by compute_hash; storing it spares prepare_span the
    // computation for every record.
    CChainKeyProbe probe{calls.data(), path_.data(), path_.size(), label, of.items[idx].is_leaf, 0};
    probe.compute_hash();
    f.chain_hash = probe.hash;
  }
}

void TraceSpanFacts::number_calls(StatsIndex& index) {
  call_numbers_.clear();
  for (const CallRef& call : trace_->calls) call_numbers_.push_back(index.call_number(call));
}

void TraceSpanFacts::prepare_span(const Spans& spans, uint32_t idx, StatsIndex& index) {
  span_ = &spans.items[idx];
  const SpanFacts& facts = trace_->spans[idx];
  path_ = std::span<const uint32_t>(trace_->paths).subspan(facts.path_begin, facts.path_size);
  // A path ends in the span itself, so its last index leads to the span's own facts.
  own_ = &trace_->spans[path_.back()];

  // Failures anywhere on the chain count for it, top-most first.
  chain_codes_.clear();
  chain_msgs_.clear();
  // Both lists were emptied above, so a trace without failures can skip the walk.
  if (trace_->any_failure) {
    for (uint32_t i : path_) {
      const SpanFacts& f = trace_->spans[i];
      if (f.has_not_ok_code) chain_codes_.push_back(f.not_ok_code);
      chain_msgs_.insert(chain_msgs_.end(), trace_->error_msgs.begin() + f.error_msgs_begin,
                         trace_->error_msgs.begin() + f.error_msgs_end);
    }
  }

  // labels has no entries unless any_caching is set, so it must not be indexed otherwise.
  label_ = trace_->any_caching ? std::string_view(trace_->labels[idx]) : std::string_view();
  probe_ = CChainKeyProbe{trace_->calls.data(), path_.data(),    path_.size(), label_,
                          span_->is_leaf,       facts.chain_hash};
  // One number per call, then the label's number and the leaf flag: a path of three calls gives
  // five words.
  chain_words_.clear();
  for (uint32_t i : path_) chain_words_.push_back(call_numbers_[i]);
  chain_words_.push_back(index.label_number(label_));
  chain_words_.push_back(span_->is_leaf ? 1 : 0);
}

ProcOperStatsValue& TraceSpanFacts::add_prepared(OperationStats& stats, std::string_view root_call,
                                                 ReportSink& sink, StatsIndex& index) const {
  const Span& span = *span_;
  const SpanFacts& own = *own_;

  switch (own.counter) {
    case SpanFacts::Counter::Received:
      ++stats.num_received_calls;
      break;
    case SpanFacts::Counter::Outbound:
      ++stats.num_outbound_calls;
      break;
    case SpanFacts::Counter::Unknown:
      ++stats.num_unknown_calls;
      break;
  }

  const uint32_t own_call = call_numbers_[path_.back()];
  // The index is tried first, then the map by text; a value found or created there is entered in
  // the index for next time. References to unordered_map values survive rehashing, so oper stays
  // valid.
  ProcOperStatsValue* oper_found = index.find(stats.method, own_call);
  if (oper_found == nullptr) {
    auto it = stats.method.find(HashedText{span.operation_name, own.method_hash});
    if (it == stats.method.end()) {
      it = stats.method.emplace(span.operation_name, ProcOperStatsValue()).first;
    }
    oper_found = &it->second;
    index.insert(stats.method, own_call, *oper_found);
  }
  ProcOperStatsValue& oper = *oper_found;
  // The span over not_ok_code has length 0 or 1, so an unset code is never passed on.
  oper.add_call(own.start_micros, span.duration_micros,
                std::span<const int16_t>(&own.not_ok_code, own.has_not_ok_code ? 1 : 0),
                std::span<const HashedText>(trace_->error_msgs.data() + own.error_msgs_begin,
                                            own.error_msgs_end - own.error_msgs_begin));

  // Making the calls of the chain reports every unrecognised kind on it, top-most first.
  if (trace_->any_unrecognised) {
    for (uint32_t i : path_) {
      if (trace_->spans[i].unrecognised_kind) {
        report_unrecognised_span_kind(*trace_->spans[i].span->span_kind, sink);
      }
    }
  }

  const StatsIndex::ChainWords chain{probe_.hash, chain_words_};
  CChainStatsValue* value = index.find(stats.call_chain, chain);
  if (value == nullptr) {
    auto it = stats.call_chain.find(probe_);
    if (it == stats.call_chain.end()) {
      CChainStatsKey key = probe_.to_key();
      // Computed before the emplace because the key is moved from there, and argument evaluation
      // order is not fixed.
      std::vector<std::string> looped = looped_processes(key.call_chain);
      it = stats.call_chain
               .emplace(std::move(key),
                        CChainStatsValue(path_.size(), std::move(looped), span.rooted))
               .first;
    }
    value = &it->second;
    index.insert(stats.call_chain, chain, *value);
  }
  // Start and duration are the span's own, but failures come from the whole chain. Each failure
  // kind adds at most 1 per call: codes 500 and 404 on one chain count once, though both codes are
  // handed over.
  value->add_call(own.start_micros, span.duration_micros, chain_codes_.empty() ? 0 : 1,
                  chain_msgs_.empty() ? 0 : 1, std::span<const int16_t>(chain_codes_),
                  std::span<const HashedText>(chain_msgs_), span.rooted, root_call);
  return oper;
}

}  // namespace vandrel
