// Text from trace data on the HTML page: the one escaping routine for element text and
// attribute values, in HTML and in inline SVG (and in Graphviz's HTML-like labels). Nothing
// escaped here can open or close markup: no data reaches the page's script or style.
#pragma once

#include <string>
#include <string_view>

namespace vandrel {

// Appends `text` with & < > " ' as character references; control characters (but tab, line
// feed and carriage return), U+FFFE, U+FFFF and bytes that are not valid UTF-8 become U+FFFD,
// so the text is also valid XML.
void append_escaped(std::string& out, std::string_view text);
std::string escaped(std::string_view text);

// The same, set apart for bidirectional layout (U+2068 ... U+2069), for a name inside a longer
// text such as a tooltip: right-to-left names or direction marks inside them cannot reorder
// the figures around them.
void append_isolated(std::string& out, std::string_view text);

}  // namespace vandrel
