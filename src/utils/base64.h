// Decoding base64 text (RFC 4648, standard or URL-safe alphabet, with its "=" padding), as
// binary ids in older OTLP exports are written.
#pragma once

#include <string>
#include <string_view>

namespace vandrel {

// Appends the bytes that `text` encodes to `out`. False (with `out` as it was) when `text`
// is not base64: a length that is not a multiple of 4, a character outside the alphabet, or
// padding anywhere but at the end.
bool base64_decode(std::string_view text, std::string& out);

}  // namespace vandrel
