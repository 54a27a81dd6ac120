// The lenient readings of span tags, log fields and references (`--lenient`): an
// http.status_code given as a text of an integer, or as no integer at all; span.kind and the
// message and level of a log given as other values than texts; a span with more than one
// reference. Each reading counts its use in the run's Leniency. Without leniency every
// function here is the strict reading, with its fatal errors.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "raw/jaeger.h"
#include "utils/lenient.h"

namespace vandrel {

// The HTTP status of an http.status_code tag (the low 16 bits of its integer), put into
// `status`. Strictly the value must be an integer number; leniently a text that is a JSON
// integer is that integer, and any other value that is no integer leaves `status` as it was.
// (The strict reading inline, written straight into `status`: it is read for most spans.)
void read_http_status_leniently(JaegerTag& tag, Leniency* leniency, std::optional<int16_t>& status);
inline void read_http_status(JaegerTag& tag, Leniency* leniency, std::optional<int16_t>& status) {
  if (lenient(leniency)) {
    read_http_status_leniently(tag, leniency, status);
  } else {
    status = tag.get_as_i16();
  }
}

// Leniently, a value that is not a text becomes its compact JSON text (and the use is counted);
// strictly, and for texts, the value is left as it is.
void text_or_compact_json(JsonValue& value, Leniency* leniency);

// The reference that names a span's parent, or nullptr for none. More than one reference is a
// fatal error strictly; leniently the first CHILD_OF reference, or else the first, is taken.
// `span_id` names the span in the message.
JaegerReference* parent_reference(std::vector<JaegerReference>& references,
                                  const std::string& span_id, Leniency* leniency);

}  // namespace vandrel
