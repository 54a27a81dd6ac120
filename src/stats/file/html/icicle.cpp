/*
 * Turns the call trees of an end-point into nested SVG boxes by a depth-first walk. icicle_svg
 * sizes the canvas from the tallest tree and hands the tops to IcicleWriter, whose level() splits
 * a width among siblings, has box() draw each one, then calls itself for the children inside that
 * box's span. All markup is appended to one string, so the order of the calls is the order of
 * drawing. Each box takes its tooltip from node_tooltip, which gets the caller's call count passed
 * down through the walk.
 */
#include "stats/file/html/icicle.h"

#include <fmt/format.h>

#include <algorithm>

#include "stats/file/html/escape.h"
#include "stats/file/html/numbers.h"

namespace vandrel {
namespace {

// Boxes are one unit lower than their row, which leaves a thin gap between a call and the calls
// below it.
constexpr double kRowHeight = 20;
constexpr double kBoxHeight = 19;

std::string call_text(const Call& call) {
  std::string text;
  append_call_text(text, call);
  return text;
}

void append_row_figures(std::string& out, const ChainRow& row, const DurationFigures& f) {
  const CChainStatsValue& v = *row.value;
  out += fmt::format("{} calls; min / median / avg / max ms: {} / {} / {} / {}; ", v.count,
                     exact_number(f.min), exact_number(f.median), short_number(f.avg),
                     exact_number(f.max));
  out += fmt::format("not-OK HTTP {}, error logs {}",
                     short_number(fraction(v.cc_not_http_ok, v.count)),
                     short_number(fraction(v.cc_with_error_logs, v.count)));
}

// Keeps references to the output string and the scale, so both must outlive the writer.
class IcicleWriter {
 public:
  IcicleWriter(std::string& out, const DurationScale& scale) : out_(out), scale_(scale) {}

  // The tops share the full width by weight. They have no caller, and the 0 passed as calls_above
  // keeps the line about the caller's calls out of their tooltips.
  void forest(const std::vector<const ChainNode*>& tops) {
    uint64_t total = 0;
    for (const ChainNode* r : tops) total += r->weight;
    level(tops, 0, kIcicleWidth, total, 0, 0);
  }

 private:
  // Draws `nodes` side by side from x, sharing `width` in proportion to their weights against
  // `denominator`.
  void level(const std::vector<const ChainNode*>& nodes, double x, double width,
             uint64_t denominator, size_t depth, uint64_t calls_above) {
    // Guards the division below; siblings whose weights sum to 0 under a parent of weight 0 are
    // not drawn at all.
    if (denominator == 0) return;
    const double per_call = width / static_cast<double>(denominator);
    std::vector<const ChainNode*> children;
    for (const ChainNode* n : nodes) {
      const double w = per_call * static_cast<double>(n->weight);
      box(*n, x, w, depth, calls_above);
      uint64_t below = 0;
      children.clear();
      for (const ChainNode& c : n->children) {
        below += c.weight;
        children.push_back(&c);
      }
      // The larger of the two sums is the denominator, so children never spill past their parent.
      // With a weight of 10 on a width of 100, children weighing 5 together take 50 and leave the
      // rest blank, while children weighing 20 are squeezed to 5 per call and fill exactly 100.
      level(children, x, w, std::max(n->weight, below), depth + 1, n->count);
      x += w;
    }
  }

  void box(const ChainNode& n, double x, double w, size_t depth, uint64_t calls_above) {
    const double value = colour_value(n);
    const bool has_rows = !n.rows.empty();
    out_ +=
        fmt::format("<g class=\"node\" data-count=\"{}\" data-depth=\"{}\"", n.count, depth + 1);
    // Only nodes with rows of their own carry a median; the others also get a neutral grey fill
    // instead of a colour from the scale.
    if (has_rows) out_ += fmt::format(" data-median=\"{}\"", exact_number(n.figures.median));
    if (n.repaired) out_ += " data-repaired=\"true\"";
    out_ += "><title>";
    out_ += node_tooltip(n, calls_above);
    // The inner svg gives the box its own coordinate system, so fill and overlays can use 100% and
    // a long label is clipped at the box edge. The fill must stay its first rect: the style sheet
    // draws outline and hover stroke on rect:first-child, and the overlays added next have to lie
    // on top of it.
    out_ += fmt::format(
        "</title><svg x=\"{:.2f}\" y=\"{:.0f}\" width=\"{:.2f}\" height=\"{:.0f}\">"
        "<rect width=\"100%\" height=\"100%\" fill=\"{}\"/>",
        x, static_cast<double>(depth) * kRowHeight, w, kBoxHeight,
        has_rows ? scale_.colour(value) : "#e9ecef");
    if (n.caching) out_ += "<rect width=\"100%\" height=\"100%\" fill=\"url(#hatch-cache)\"/>";
    if (n.revisit) out_ += "<rect width=\"100%\" height=\"100%\" fill=\"url(#hatch-revisit)\"/>";
    if (n.repaired) out_ += "<rect class=\"repaired\" width=\"100%\" height=\"100%\"/>";
    // Narrower boxes get no label; their name is still in the tooltip.
    if (w >= 24) {
      out_ += fmt::format("<text x=\"4\" y=\"14\"{}>",
                          has_rows && scale_.dark(value) ? " class=\"light\"" : "");
      if (n.call.call_direction == CallDirection::Outbound) out_ += "&#8594; ";
      append_escaped(out_, n.call.process);
      out_ += '/';
      append_escaped(out_, n.call.method);
      out_ += fmt::format(" ({})</text>", n.count);
    }
    out_ += "</svg></g>";
  }

  std::string& out_;
  const DurationScale& scale_;
};

}  // namespace

// Builds the text line by line, leaving out lines that do not apply. Process names and calls go
// through append_isolated, as box() puts the result into the markup without escaping it again.
std::string node_tooltip(const ChainNode& n, uint64_t calls_above) {
  std::string out;
  append_isolated(out, call_text(n.call));
  out += fmt::format("\n{} calls", n.count);
  if (n.rows.empty()) {
    out += " (no row of its own in the call-chain table)";
  } else {
    out += fmt::format("; min / median / avg / max ms: {} / {} / {} / {}",
                       exact_number(n.figures.min), exact_number(n.figures.median),
                       short_number(n.figures.avg), exact_number(n.figures.max));
  }
  for (const ChainRow& row : n.rows) {
    out += "\n";
    out += row.key->is_leaf ? "leaf" : "not leaf";
    if (!row.key->caching_process.empty()) {
      out += ",";
      append_isolated(out, row.key->caching_process);
    }
    out += ": ";
    // A sole row reuses the figures already held by the node; with several rows each one's figures
    // are computed from its own durations.
    append_row_figures(
        out, row, n.rows.size() == 1 ? n.figures : duration_figures(row.value->times.durations()));
  }
  if (n.caching) out += "\npasses a caching process";
  // Only the first row with revisited processes is listed, hence the break.
  for (const ChainRow& row : n.rows) {
    if (row.value->looped.empty()) continue;
    out += "\nrevisits:";
    for (const std::string& p : row.value->looped) {
      out += ' ';
      append_isolated(out, p);
    }
    break;
  }
  if (n.repaired) out += "\nrepaired: holds calls of incomplete traces whose chain was completed";
  uint64_t below = 0;
  for (const ChainNode& c : n.children) below += c.weight;
  // Counts, not widths, decide here: 4 calls with 10 below them report a fan-out.
  if (n.count > 0 && below > n.count) {
    out += fmt::format("\nfans out: {} calls below for {} calls here (boxes below scaled to fit)",
                       below, n.count);
  }
  if (calls_above > 0 && n.count > calls_above) {
    out += fmt::format("\n{} calls for {} calls of the caller", n.count, calls_above);
  }
  return out;
}

std::string icicle_svg(const std::vector<const ChainNode*>& tops, const DurationScale& scale) {
  // Tree heights count rows, so a tallest tree of 3 gives a drawing 60 units high.
  size_t height = 0;
  for (const ChainNode* r : tops) height = std::max(height, r->height);
  const double h = static_cast<double>(height) * kRowHeight;
  std::string out = fmt::format(
      "<svg class=\"icicle\" width=\"{0:.0f}\" height=\"{1:.0f}\" viewBox=\"0 0 {0:.0f} {1:.0f}\" "
      "role=\"img\">",
      kIcicleWidth, h);
  IcicleWriter(out, scale).forest(tops);
  out += "</svg>";
  return out;
}

std::string icicle_marks_legend_html() {
  // The overlays repeat the markup of box() and must change with it, or the legend no longer
  // matches the chart.
  const auto sample = [](const char* overlay) {
    return fmt::format(
        "<svg width=\"36\" height=\"16\" class=\"sample\"><rect width=\"100%\" height=\"100%\" "
        "fill=\"#fecc5c\"/>{}</svg>",
        overlay);
  };
  std::string out = "<ul class=\"marks\">";
  out += "<li>" + sample("<rect width=\"100%\" height=\"100%\" fill=\"url(#hatch-cache)\"/>") +
         "the chain passes a caching process</li>";
  out += "<li>" + sample("<rect width=\"100%\" height=\"100%\" fill=\"url(#hatch-revisit)\"/>") +
         "the chain revisits a process</li>";
  out += "<li>" + sample("<rect class=\"repaired\" width=\"100%\" height=\"100%\"/>") +
         "holds calls of repaired chains</li>";
  out += "<li>&#8594; before a name: a call made (client or producer span)</li>";
  out += "</ul>";
  return out;
}

}  // namespace vandrel
