// The icicle chart of a call-chain tree (SVG): one box per node, the top call on the first
// row and each call below its caller; box widths follow the numbers of calls, colours the
// durations, with marks for caching processes, revisits and repaired chains, and the figures
// of the node's rows of the call-chain table in its tooltip.
#pragma once

#include <string>
#include <vector>

#include "stats/file/html/chain_tree.h"
#include "stats/file/html/colours.h"

namespace vandrel {

inline constexpr double kIcicleWidth = 1160;

// Siblings share their parent's width in proportion to their weights; when the calls below a
// node outnumber its own calls, they are scaled down to fit under it.
std::string icicle_svg(const std::vector<const ChainNode*>& tops, const DurationScale& scale);

// The tooltip text of a node (escaped for the page).
std::string node_tooltip(const ChainNode& node, uint64_t calls_above);

// The legend of the marks (SVG samples with their meaning) as HTML.
std::string icicle_marks_legend_html();

}  // namespace vandrel
