// Decoding the text of trace files that carry a byte-order mark: UTF-8 is checked, UTF-16LE
// and UTF-16BE are turned into UTF-8; malformed input becomes U+FFFD, and the caller learns
// whether that happened.
#pragma once

#include <string_view>

#include "raw/padded_buffer.h"

namespace vandrel {

enum class TextEncoding { Utf8, Utf16Le, Utf16Be };

// The decoder's name of the encoding: "UTF-8", "UTF-16LE", "UTF-16BE".
const char* encoding_name(TextEncoding encoding);

// Length of the byte-order mark of `encoding` at the start of `bytes` (0 when absent).
size_t byte_order_mark_length(TextEncoding encoding, std::string_view bytes);

// Decodes `bytes` (without mark) into `out` as UTF-8. Returns true when malformed input was
// replaced. For valid UTF-8 input nothing is written and `out` is left alone: the caller
// reads the bytes where they are (returns false, sets `in_place`).
bool decode_text(TextEncoding encoding, std::string_view bytes, PaddedBuffer& out, bool& in_place);

}  // namespace vandrel
