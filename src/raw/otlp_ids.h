// Trace and span ids of OTLP spans as the Jaeger records hold them: lower-case hex, with
// base64 ids (older Tempo exports) decoded first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vandrel {

// Lengths at which an id that is not hex is read as base64: 16 and 8 bytes.
inline constexpr size_t kBase64TraceIdLength = 24;
inline constexpr size_t kBase64SpanIdLength = 12;

// Appends the id: a text of `base64_length` characters that is not hex and decodes from
// base64 to `base64_length` / 4 * 3 - 2 or - 1 bytes (16 for trace ids, 8 for span ids)
// becomes those bytes in lower-case hex; any other text is lower-cased (ASCII letters).
void append_otlp_id(std::string_view text, size_t base64_length, std::string& out);

// Whether an id (as appended above) names no span: empty or all zeros.
bool is_zero_id(std::string_view id);

}  // namespace vandrel
