// Quoted (debug) forms of texts and paths, as they appear in trace text files, CSV lists,
// report lines and diagnostic messages: "..." with backslash escapes for quotes, backslashes,
// control and other non-printable characters.
#pragma once

#include <string>
#include <string_view>

// The plain display form of a path (lossy_utf8) and the UTF-8 check go with the quoted forms.
#include "utils/utf8.h"

namespace vandrel {

// Appends the quoted form of a UTF-8 text: \" \\ \n \r \t \0 and \u{hex} for characters
// that are not printable (general categories Cc Cf Cs Co Cn Zl Zp, Zs but the blank, and
// Grapheme_Extend characters).
void append_quoted(std::string& out, std::string_view text);
std::string quoted(std::string_view text);
// Exact-match overloads, so unqualified calls never pick std::quoted through ADL.
inline std::string quoted(const std::string& text) {
  return quoted(std::string_view(text));
}
inline std::string quoted(const char* text) {
  return quoted(std::string_view(text));
}

// Quoted form of a path: as above, plus \' for a single quote and \xNN for bytes that are
// not valid UTF-8.
std::string quoted_path(std::string_view path_bytes);

}  // namespace vandrel
