// What the members of a document's top-level object say about its kind, found on the
// structural index (values are skipped by matching brackets, not read): whether a member
// makes the document an OTLP document (the rule of document_kind.h), whether it has "data",
// and whether it has the members of a bare trace. Jaeger exports put a large "data" first: on
// a whole index it is passed over token by token; on the first window of a large text it is
// skipped only when small, the members behind it then found walking back from the end. What
// that leaves unseen (`complete` false) is found on the raw text, before anything is read, so
// that the kind of every document is known before its first item is handed over.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vandrel {

struct TopLevelMembers {
  bool object = false;         // the top-level value is an object
  bool complete = false;       // every top-level member was seen
  bool otlp = false;           // a member that makes an OTLP document
  bool data = false;           // a member "data"
  bool trace_members = false;  // a member "traceID", "spans" or "processes"
};

// `first`/`last`: the structural index (token offsets) of `text`. An index that does not
// have the shape of one object gives what was seen up to the fault, `complete` false. `whole`:
// the index covers the whole text (not only its first window), so its end is the text's end.
TopLevelMembers scan_top_level_members(std::string_view text, const uint32_t* first,
                                       const uint32_t* last, bool whole = true);

// The same, found on the raw text: every top-level value is passed over by its brackets
// (bracket_scanner.h), a large "data" too, so that no member stays unseen. For a text whose
// index scan left members unseen, before any of it is read.
// `on_passed`, when given, is told now and then how far the scan has passed, so that the
// pages behind it can be given back (a large text is scanned whole before it is read).
TopLevelMembers scan_top_level_members_raw(std::string_view text,
                                           const std::function<void(const char*)>& on_passed = {});

// Whether member `key` of the top-level object, whose value starts at token `value`, makes
// the document an OTLP document.
bool makes_otlp_document(std::string_view key, std::string_view text, const uint32_t* value,
                         const uint32_t* last);

}  // namespace vandrel
