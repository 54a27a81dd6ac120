// The fixed parts of the HTML page: its style sheet, its one small script (sorting tables,
// opening and closing sections), the SVG patterns the charts share, and the content security
// policy that lets only that script run and the page load nothing from anywhere.
#pragma once

#include <string_view>

namespace vandrel {

std::string_view page_style();
std::string_view page_script();
// The Content-Security-Policy of the page; it names the script by its SHA-256 digest.
std::string_view page_content_security_policy();
// A hidden <svg> holding the patterns "hatch-cache" and "hatch-revisit".
std::string_view page_svg_patterns();

}  // namespace vandrel
