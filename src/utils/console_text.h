// Text on its way to a terminal (standard output, standard error): a text made of trace data
// or file names may carry control characters that a terminal takes as commands (ESC starts an
// escape sequence, BEL rings, a line feed breaks a report line in two). Such characters are
// shown as escapes instead; the files the program writes keep the bytes as they are.
//
// Escaped: the C0 controls U+0000..U+001F, DEL U+007F and the C1 controls U+0080..U+009F,
// each as `\u001b` (four lower-case hex digits). A byte that is not part of well-formed UTF-8
// is shown as `\x9b` (two lower-case hex digits), so that a lone 0x9B never reaches a terminal
// that reads it as CSI. Everything else, the backslash included, stands as it is.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace vandrel {

// Where the first character that is shown escaped starts; text.size() when there is none.
size_t console_escape_start(std::string_view text);

// Appends `text` to `out`, its control characters and malformed bytes escaped.
void append_console_text(std::string& out, std::string_view text);

// Writes `text` to `stream` as append_console_text shows it; a text with nothing to escape is
// written as it is, without a copy.
void write_console_text(std::FILE* stream, std::string_view text);

}  // namespace vandrel
