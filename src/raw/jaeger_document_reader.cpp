#include "raw/jaeger_document_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "raw/jaeger_fields.h"
#include "raw/json_repair.h"
#include "raw/json_tokens.h"
#include "raw/padded_buffer.h"

namespace vandrel {
namespace {

// A record read again: every required field is read again, the optional ones are cleared (a
// moved-from record has empty texts and lists).
template <class Record>
void clear_optional_fields(Record& record) {
  RecordFields<Record>::visit_each([&]<size_t I>() {
    using Row = typename RecordFields<Record>::template Row<I>;
    if constexpr (!Row::kRequired) Row::of(record).reset();
  });
}

// A member that makes an OTLP document, met while the top-level object was read.
struct OtlpMemberMet {
  std::string key;
};

// The bit of the field with `key` in the masks of RecordFields<Record>.
template <class Record>
constexpr uint32_t field_bit(std::string_view key) {
  for (size_t i = 0; i < RecordFields<Record>::kCount; ++i) {
    if (RecordFields<Record>::kKeys[i] == key) return uint32_t{1} << i;
  }
  return 0;
}

std::string describe(const JsonFailure& failure, std::string_view text) {
  const size_t index = std::min(failure.index, text.size());
  size_t line = 1;
  size_t line_start = 0;
  const char* p = text.data();
  const char* end = text.data() + index;
  while (p < end) {
    const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
    if (nl == nullptr) break;
    ++line;
    p = static_cast<const char*>(nl) + 1;
    line_start = static_cast<size_t>(p - text.data());
  }
  return fmt::format("{} at line {} column {}", failure.message, line, index - line_start);
}

}  // namespace

// One reading of a document: the token cursor over its index, with the reader's scratch
// records, item and process values at hand. Each field is read as its member's type says.
class JaegerDocumentReader::Walk {
 public:
  // `watch_members`: members of the top-level object that make an OTLP document stop the
  // reading (OtlpMemberMet). `bare`: the text is a bare trace object, read as one item.
  Walk(JaegerDocumentReader& reader, std::string_view text, const StructuralIndexer::Index& index,
       const JaegerItemHandler& on_item, bool watch_members = false, bool bare = false)
      : t_(text.data(), text.size(), index.first, index.last),
        text_(text),
        reader_(reader),
        on_item_(on_item),
        lenient_(lenient(reader.leniency_)),
        watch_members_(watch_members),
        bare_(bare) {}

  JsonTokens& tokens() { return t_; }
  size_t items_handed_over() const { return handed_over_; }

  // The document, then nothing but white space.
  void read_document(JaegerTrace& document) {
    if (bare_) {
      read(reader_.item_);
    } else {
      read_record(document);
    }
    t_.expect_document_end();
    if (bare_) reader_.leniency_->count(LenientReading::BareTrace);
    if (envelope_counts_taken_) reader_.leniency_->count(LenientReading::NoEnvelopeCounts);
  }

 private:
  // Leniently, required fields that may be missing: the counts of the envelope are 0, a span
  // has no references. Returns the fields still missing.
  template <class Record>
  uint32_t tolerate_missing(Record& record, uint32_t missing) {
    if constexpr (std::is_same_v<Record, JaegerTrace>) {
      constexpr uint32_t kCounts = field_bit<JaegerTrace>("total") |
                                   field_bit<JaegerTrace>("limit") |
                                   field_bit<JaegerTrace>("offset");
      if ((missing & kCounts) != 0) {
        if ((missing & field_bit<JaegerTrace>("total")) != 0) record.total = 0;
        if ((missing & field_bit<JaegerTrace>("limit")) != 0) record.limit = 0;
        if ((missing & field_bit<JaegerTrace>("offset")) != 0) record.offset = 0;
        envelope_counts_taken_ = true;
      }
      return missing & ~kCounts;
    } else if constexpr (std::is_same_v<Record, JaegerSpan>) {
      constexpr uint32_t kReferences = field_bit<JaegerSpan>("references");
      if ((missing & kReferences) != 0) {
        record.references.clear();
        reader_.leniency_->count(LenientReading::SpanWithoutReferences);
      }
      return missing & ~kReferences;
    } else {
      return missing;
    }
  }

  // An unknown member of the top-level object that makes an OTLP document ends the reading.
  void watch_member(std::string_view key) {
    if (makes_otlp_document(key, text_, t_.position(), t_.end())) {
      throw OtlpMemberMet{std::string(key)};
    }
  }

  // A record as an object (members in any order, unknown ones checked and skipped) or as an
  // array of its field values in declaration order.
  template <class Record>
  void read_record(Record& record) {
    using Fields = RecordFields<Record>;
    if (t_.at_end()) t_.fail_eof("EOF while parsing a value");
    const char c = t_.peek();
    if (c == '{') {
      uint32_t seen = 0;
      const size_t close = t_.read_members([&](std::string_view key) {
        const bool known = Fields::visit_key(key, [&]<size_t I>() {
          constexpr uint32_t bit = uint32_t{1} << I;
          if ((seen & bit) != 0) t_.fail_duplicate(Fields::kKeys[I].data());
          t_.colon();
          read_field<I>(record, seen);
          seen |= bit;
        });
        if (!known) {
          t_.colon();
          if constexpr (std::is_same_v<Record, JaegerTrace>) {
            if (watch_members_) watch_member(key);
          }
          t_.skip_value();
        }
      });
      uint32_t missing = Fields::kRequired & ~seen;
      if (missing != 0 && lenient_) missing = tolerate_missing(record, missing);
      if (missing != 0) {
        t_.fail_at_char(
            close, fmt::format("missing field `{}`", Fields::kKeys[std::countr_zero(missing)]));
      }
    } else if (c == '[') {
      t_.enter(t_.offset());
      t_.advance();
      Fields::visit_each([&]<size_t I>() {
        if constexpr (I == 0) {
          t_.first_record_element(Fields::kLength.c_str());
        } else {
          t_.next_record_element(static_cast<int>(I), Fields::kLength.c_str());
        }
        read_field<I>(record, (uint32_t{1} << I) - 1);
      });
      t_.end_record_elements();
      t_.leave();
    } else {
      t_.fail_invalid_type(Fields::kStruct.c_str());
    }
  }

  void expect_list() {
    if (t_.at_end()) t_.fail_eof("EOF while parsing a value");
    if (t_.peek() != '[') t_.fail_invalid_type("a sequence");
  }

  // The value of field I of a record whose fields `seen` were read before it.
  template <size_t I, class Record>
  void read_field(Record& record, uint32_t seen) {
    auto& field = RecordFields<Record>::template Row<I>::of(record);
    constexpr uint32_t bit = uint32_t{1} << I;
    if constexpr (std::is_same_v<Record, JaegerSpan> &&
                  bit == field_bit<JaegerSpan>("references")) {
      // Leniently null leaves the references absent, as it leaves other fields.
      if (lenient_ && t_.take_null()) {
        field.clear();
        reader_.leniency_->count(LenientReading::SpanWithoutReferences);
        return;
      }
    } else if constexpr (std::is_same_v<Record, JaegerSpan> &&
                         bit == field_bit<JaegerSpan>("tags")) {
      if (!reader_.span_tags_.all()) {
        read_kept_span_tags(field);
        return;
      }
    } else if constexpr (std::is_same_v<Record, JaegerTag> &&
                         bit == field_bit<JaegerTag>("value")) {
      // A span tag's key read before its value tells whether the tag is kept; the value of
      // one that is not is only checked.
      if (reading_span_tags_ && (seen & field_bit<JaegerTag>("key")) != 0) {
        span_tag_kept_ = reader_.span_tags_.keeps(record.key);
        span_tag_told_ = true;
        if (!span_tag_kept_) {
          t_.skip_value();
          return;
        }
      }
    }
    read(field);
  }

  // A span's tags when only some are kept: each is read into the next record of the list
  // (the records read before are filled again where they stand), or into the reader's
  // scratch tag once the list has no record left; a kept one then changes places with a
  // record appended to the list. A tag that is not kept leaves its record for the next one.
  void read_kept_span_tags(std::vector<JaegerTag>& out) {
    expect_list();
    SpareRecords<JaegerTag>& spares = std::get<SpareRecords<JaegerTag>>(reader_.spares_);
    size_t n = 0;
    reading_span_tags_ = true;
    t_.read_elements([&] {
      const bool in_list = n < out.size();
      JaegerTag& tag = in_list ? out[n] : reader_.span_tag_;
      span_tag_told_ = false;
      read_record(tag);
      if (!(span_tag_told_ ? span_tag_kept_ : reader_.span_tags_.keeps(tag.key))) return;
      if (!in_list) {
        spares.append_to(out);
        JaegerTag& record = out[n];
        record.key.swap(tag.key);
        record.type.swap(tag.type);
        record.value.value.swap(tag.value.value);
      }
      ++n;
    });
    reading_span_tags_ = false;
    spares.take_tail(out, n);
    if (far_beyond(out.capacity(), n)) out.shrink_to_fit();
  }

  template <class Record>
  void read(std::vector<Record>& out) {
    expect_list();
    if (!out.empty()) {
      // A list of a record read before (the item, filled again for each item): its records,
      // and the texts and lists inside them, are filled again where they stand.
      SpareRecords<Record>& spares = std::get<SpareRecords<Record>>(reader_.spares_);
      size_t n = 0;
      t_.read_elements([&] {
        if (n < out.size() || spares.append_to(out)) clear_optional_fields(out[n]);
        read_record(out[n++]);
      });
      spares.take_tail(out, n);
      if (far_beyond(out.capacity(), n)) out.shrink_to_fit();
      return;
    }
    ScratchList<Record>& scratch = std::get<ScratchList<Record>>(reader_.lists_);
    const size_t begin = scratch.begin();
    t_.read_elements([&] {
      Record& record = scratch.next();
      clear_optional_fields(record);
      read_record(record);
    });
    scratch.finish(begin, out);
  }

  void read(std::vector<std::string>& out) {
    expect_list();
    out.clear();
    t_.read_elements([&] { t_.read_text(out.emplace_back()); });
  }

  // The items of `data`: each read into the reader's item and handed over.
  void read(JaegerItemsHandedOver&) {
    expect_list();
    JaegerItem& item = reader_.item_;
    t_.read_elements([&] { read(item); });
  }

  // One item, handed over.
  void read(JaegerItem& item) {
    clear_optional_fields(item);
    read_record(item);
    ++handed_over_;
    on_item_(item);
  }

  void read(JaegerProcesses& out) {
    if (t_.at_end()) t_.fail_eof("EOF while parsing a value");
    if (t_.peek() != '{') t_.fail_invalid_type("a map");
    out.clear();
    t_.read_members([&](std::string_view key) {
      auto& member = out.emplace_back(std::string(key), nullptr);
      t_.colon();
      member.second = read_process_value();
    });
    JsonTokens::sort_members(out);
  }

  std::shared_ptr<const JsonValue> read_process_value() {
    const uint32_t* after = nullptr;
    const std::string_view text = t_.container_text(after);
    if (!text.empty()) {
      if (auto known = reader_.process_values_.find(text)) {
        t_.skip_read_before(after);
        return known;
      }
    }
    auto value = std::make_shared<JsonValue>();
    t_.read_value(*value);
    if (!text.empty()) reader_.process_values_.add(text, value);
    return value;
  }

  template <class T>
  void read(std::optional<T>& out) {
    if (!t_.take_null()) read(out.emplace());
  }
  void read(std::string& out) { t_.read_text(out); }
  void read(int64_t& out) { out = t_.read_i64(); }
  // (The required 32-bit fields are the counts of the envelope: leniently null is 0.)
  void read(int32_t& out) {
    if (lenient_ && t_.take_null()) {
      out = 0;
      envelope_counts_taken_ = true;
      return;
    }
    out = t_.read_i32();
  }
  void read(JsonValue& out) { t_.read_value(out); }

  JsonTokens t_;
  std::string_view text_;
  JaegerDocumentReader& reader_;
  const JaegerItemHandler& on_item_;
  const bool lenient_;
  const bool watch_members_;
  const bool bare_;
  bool envelope_counts_taken_ = false;
  // Whether the tags being read are a span's (rather than a log's fields), and whether the
  // one being read was told by its key to be kept (told: its key came before its value).
  bool reading_span_tags_ = false;
  bool span_tag_told_ = false;
  bool span_tag_kept_ = false;
  size_t handed_over_ = 0;
};

bool JaegerDocumentReader::read(std::string_view text, const JaegerItemHandler& on_item,
                                JaegerTrace& document, JsonReadError& error) {
  prepare(text);
  return read_prepared(on_item, document, error, Reading::Strict) == Outcome::Read;
}

DocumentKind JaegerDocumentReader::prepare(std::string_view text,
                                           StructuralIndexer::WindowStart on_next_window) {
  text_ = text;
  return index_text(text, indexer_, index_window_bytes_, std::move(on_next_window), index_,
                    members_);
}

void JaegerDocumentReader::prepare_ahead(std::string_view text, PreparedText& into,
                                         StructuralIndexer::WindowStart on_next_window) const {
  into.text_ = text;
  into.kind_ = index_text(text, into.indexer_, index_window_bytes_, std::move(on_next_window),
                          into.index_, into.members_);
}

void JaegerDocumentReader::adopt(PreparedText& prepared) {
  indexer_.swap(prepared.indexer_);
  text_ = prepared.text_;
  index_ = prepared.index_;
  members_ = prepared.members_;
}

DocumentKind JaegerDocumentReader::index_text(std::string_view text, StructuralIndexer& indexer,
                                              size_t window_bytes,
                                              StructuralIndexer::WindowStart on_next_window,
                                              StructuralIndexer::Index& index,
                                              TopLevelMembers& members) {
  // (The pages a scan of the whole text passes go back the way those of the windows do.)
  const StructuralIndexer::WindowStart on_passed = on_next_window;
  index = indexer.index(text, window_bytes, std::move(on_next_window));
  members = {};
  if (index.outcome != StructuralIndexer::Outcome::Indexed) return DocumentKind::Jaeger;
  members = scan_top_level_members(text, index.first, index.last, !index.more);
  // Members the index did not show (behind a large "data", or beyond the first window) are
  // found on the text itself, so that the kind is known before anything is handed over.
  if (members.object && !members.complete && !members.otlp) {
    members = scan_top_level_members_raw(text, on_passed);
  }
  return members.otlp ? DocumentKind::Otlp : DocumentKind::Jaeger;
}

void JaegerDocumentReader::release_buffers() {
  indexer_.release();
  index_ = {};
  drop_scratch_records();
  repaired_ = std::string();
}

void JaegerDocumentReader::drop_scratch_records() {
  lists_ = {};
  spares_ = {};
}

bool JaegerDocumentReader::kind_certain() const {
  return index_.outcome != StructuralIndexer::Outcome::Indexed || !members_.object ||
         members_.complete || members_.otlp;
}

JaegerDocumentReader::Outcome JaegerDocumentReader::read_prepared(const JaegerItemHandler& on_item,
                                                                  JaegerTrace& document,
                                                                  JsonReadError& error) {
  return read_prepared(on_item, document, error, Reading::Run);
}

JaegerDocumentReader::Outcome JaegerDocumentReader::read_prepared(const JaegerItemHandler& on_item,
                                                                  JaegerTrace& document,
                                                                  JsonReadError& error,
                                                                  Reading reading) {
  const std::string_view text = text_;
  StructuralIndexer::Index index = index_;
  document = JaegerTrace{};
  items_handed_over_ = 0;
  mixed_member_.clear();
  JsonFailure failure;
  if (index.outcome == StructuralIndexer::Outcome::Indexed) {
    const bool run = reading == Reading::Run;
    const bool bare = lenient(leniency_) && members_.object && members_.complete &&
                      !members_.data && !members_.otlp && members_.trace_members;
    Walk walk(*this, text, index, on_item, run, bare);
    if (index.more) walk.tokens().continue_in_windows(indexer_);
    try {
      if (read_indexed(walk, document, failure)) return Outcome::Read;
      items_handed_over_ = walk.items_handed_over();
      // A fault found in one window stands only if the first stage takes the rest of the
      // text too; otherwise the text is judged as a whole, as below.
      if (walk.tokens().windows_follow()) index = indexer_.index_rest();
    } catch (OtlpMemberMet& met) {
      document = JaegerTrace{};
      items_handed_over_ = walk.items_handed_over();
      if (items_handed_over_ == 0) return Outcome::Otlp;
      mixed_member_ = std::move(met.key);
      return Outcome::Mixed;
    } catch (const JsonTokens::IndexRefused& refused) {
      // A later window was refused: the text is judged as a whole, as it would be had it
      // been indexed at once (the first fault on the way through it is reported).
      items_handed_over_ = walk.items_handed_over();
      index = refused.index;
    }
  }
  switch (index.outcome) {
    case StructuralIndexer::Outcome::Indexed:
      break;
    case StructuralIndexer::Outcome::Empty:
      failure = JsonFailure{"EOF while parsing a value", text.size()};
      break;
    case StructuralIndexer::Outcome::TextRefused:
      failure = first_fault_of_refused(text);
      break;
    case StructuralIndexer::Outcome::Failed:
      failure = JsonFailure{index.message, 0};
      break;
  }
  document = JaegerTrace{};
  error.description = describe(failure, text);
  return Outcome::Failed;
}

bool JaegerDocumentReader::read_indexed(Walk& walk, JaegerTrace& document, JsonFailure& failure) {
  try {
    walk.read_document(document);
    return true;
  } catch (JsonFailure& f) {
    drop_scratch_records();
    failure = std::move(f);
    return false;
  } catch (...) {
    drop_scratch_records();  // (a handler's own exception, or the end of a reading that meets OTLP)
    throw;
  }
}

// The repaired copy is read so that the first fault on the way through the document is the
// one reported; its items are not handed over.
JsonFailure JaegerDocumentReader::first_fault_of_refused(std::string_view text) {
  const RepairedText r = repair_for_first_stage(text, repaired_, kJsonPadding);
  const std::string_view repaired(repaired_.data(), r.size);
  const StructuralIndexer::Index index = indexer_.index(repaired);
  if (index.outcome != StructuralIndexer::Outcome::Indexed) return r.first_fault;
  const JaegerItemHandler drop = [](JaegerItem&) {};
  Walk walk(*this, repaired, index, drop);
  if (r.poison_offset != JsonTokens::kNoOffset) {
    walk.tokens().set_poison(r.poison_offset, r.poison_index, r.poison_message);
  }
  JaegerTrace document;
  JsonFailure failure;
  if (read_indexed(walk, document, failure)) return r.first_fault;
  return failure;
}

}  // namespace vandrel
