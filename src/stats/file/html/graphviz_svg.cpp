/*
 * Builds a cgraph graph from the model, has Graphviz lay it out and render it to SVG in memory,
 * and then edits that SVG as text. A node's index in the model gives its Graphviz name, which ties
 * edges to their ends and later leads each title back to its tooltip. Layout must precede
 * rendering, and its data is freed before the graph and the context close.
 */
#include "stats/file/html/graphviz_svg.h"

#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

#include <fmt/format.h>

#include <map>
#include <memory>
#include <utility>

namespace vandrel {
namespace {

// Graphviz takes its texts as char* without changing them.
char* text(const std::string& s) {
  // The pointer is valid only as long as the string. Temporaries can be passed because cgraph
  // keeps its own copy of names and values.
  return const_cast<char*>(s.c_str());
}
char* text(const char* s) {
  return const_cast<char*>(s);
}

void set(void* object, const char* name, const std::string& value) {
  // Declares the attribute with an empty default if the graph lacks it, so names without a default
  // below, such as fillcolor, can be set too.
  agsafeset(object, text(name), text(value), text(""));
}

// Graphviz expands \N, \G, \E, \T, \H and \L in labels, HTML-like ones included (also a
// backslash written as a character reference), and keeps a backslash followed by anything
// else: an invisible word joiner (U+2060) after each backslash keeps the text as written.
std::string without_escapes(const std::string& html) {
  std::string out;
  out.reserve(html.size());
  for (char c : html) {
    out += c;
    if (c == '\\') out += "\xE2\x81\xA0";
  }
  return out;
}

void set_html(Agraph_t* g, void* object, const char* name, const std::string& html) {
  // The HTML form of the string makes Graphviz parse the label as markup instead of showing the
  // tags. Strings are reference-counted in cgraph: the attribute holds its own reference, and the
  // one taken here is released afterwards.
  char* label = agstrdup_html(g, text(without_escapes(html)));
  agsafeset(object, text(name), label, text(""));
  agstrfree(g, label);
}

struct ContextCloser {
  void operator()(GVC_t* gvc) const { gvFreeContext(gvc); }
};
struct GraphCloser {
  void operator()(Agraph_t* g) const { agclose(g); }
};

std::string node_name(size_t i) {
  return "n" + std::to_string(i);
}

// Puts the tooltips in place of the titles Graphviz wrote: the node names ("n3"), the edge
// names ("n3&#45;&gt;n5") and the graph's name.
std::string with_tooltips(std::string_view svg, const GraphModel& graph) {
  // Points into the model, which outlives this call. The transparent comparison lets the loop look
  // up a string_view without building a string.
  std::map<std::string, const std::string*, std::less<>> titles;
  for (size_t i = 0; i < graph.nodes.size(); ++i) {
    titles[node_name(i)] = &graph.nodes[i].tooltip;
  }
  for (const GraphEdge& e : graph.edges) {
    // Graphviz writes the arrow of an edge title as character references, so the key must be
    // spelled the same way to match.
    titles[node_name(e.from) + "&#45;&gt;" + node_name(e.to)] = &e.tooltip;
  }
  static constexpr std::string_view kOpen = "<title>";
  static constexpr std::string_view kClose = "</title>";
  std::string out;
  out.reserve(svg.size() + svg.size() / 2);
  size_t pos = 0;
  for (;;) {
    const size_t open = svg.find(kOpen, pos);
    if (open == std::string_view::npos) break;
    const size_t close = svg.find(kClose, open);
    if (close == std::string_view::npos) break;
    const std::string_view name = svg.substr(open + kOpen.size(), close - open - kOpen.size());
    // Copies everything up to and including the opening tag; the old title is skipped, and the
    // closing tag goes out with the next piece.
    out.append(svg.substr(pos, open + kOpen.size() - pos));
    const auto it = titles.find(name);
    // A title that names no node or edge is taken as the graph's own: "n3" gives the tooltip of
    // nodes[3], "services" gives the fixed text.
    out += it != titles.end() ? *it->second : std::string("Service map");
    pos = close;
  }
  out.append(svg.substr(pos));
  return out;
}

}  // namespace

std::optional<std::string> render_graph_svg(const GraphModel& graph) {
  // Messages of Graphviz stay off standard error; a failed layout shows on the page.
  agseterr(AGMAX);
  // Declared before the graph so that it is destroyed after it.
  std::unique_ptr<GVC_t, ContextCloser> gvc(gvContext());
  std::unique_ptr<Agraph_t, GraphCloser> g(agopen(text("services"), Agdirected, nullptr));
  if (!gvc || !g) return std::nullopt;
  // These calls set defaults for the whole graph; nodes and edges inherit them unless a value is
  // set on the object itself.
  agattr(g.get(), AGRAPH, text("rankdir"), text("TB"));
  agattr(g.get(), AGRAPH, text("nodesep"), text("0.25"));
  agattr(g.get(), AGRAPH, text("ranksep"), text("0.6"));
  agattr(g.get(), AGRAPH, text("fontname"), text("DejaVu Sans,Verdana,sans-serif"));
  agattr(g.get(), AGNODE, text("shape"), text("box"));
  agattr(g.get(), AGNODE, text("style"), text("rounded,filled"));
  agattr(g.get(), AGNODE, text("fontname"), text("DejaVu Sans,Verdana,sans-serif"));
  agattr(g.get(), AGNODE, text("fontsize"), text("12"));
  agattr(g.get(), AGNODE, text("margin"), text("0.2,0.06"));
  agattr(g.get(), AGEDGE, text("fontname"), text("DejaVu Sans,Verdana,sans-serif"));
  agattr(g.get(), AGEDGE, text("fontsize"), text("10"));
  agattr(g.get(), AGEDGE, text("arrowsize"), text("0.7"));

  // Coming after the defaults, an entry of the model replaces them: a rankdir of "LR" would
  // override "TB".
  for (const auto& [name, value] : graph.attributes) set(g.get(), name.c_str(), value);

  std::vector<Agnode_t*> nodes;
  nodes.reserve(graph.nodes.size());
  for (size_t i = 0; i < graph.nodes.size(); ++i) {
    const GraphNode& item = graph.nodes[i];
    Agnode_t* n = agnode(g.get(), text(node_name(i)), 1);
    set(n, "id", item.id);
    set_html(g.get(), n, "label", item.label_html);
    set(n, "fillcolor", item.fill);
    set(n, "color", item.stroke);
    if (item.cylinder) {
      set(n, "shape", "cylinder");
      set(n, "style", "filled,bold");
    }
    nodes.push_back(n);
  }
  for (const GraphEdge& item : graph.edges) {
    // Both ends index the nodes created above, without a range check, so the model must keep them
    // below nodes.size().
    Agedge_t* e = agedge(g.get(), nodes[item.from], nodes[item.to], nullptr, 1);
    if (!item.label_html.empty()) {
      set_html(g.get(), e, "label", item.label_html);
    }
    set(e, "color", item.colour);
    set(e, "fontcolor", "#343a40");
    set(e, "penwidth", fmt::format("{:.2f}", item.pen_width));
  }

  if (gvLayout(gvc.get(), g.get(), graph.engine.c_str()) != 0) return std::nullopt;
  char* data = nullptr;
  unsigned int length = 0;
  const int rendered = gvRenderData(gvc.get(), g.get(), "svg", &data, &length);
  // The buffer belongs to Graphviz, so it is copied before being freed. A failed rendering leaves
  // the string empty; the search for the svg tag then fails, and the function returns nothing only
  // after the layout has been freed.
  std::string svg = rendered == 0 && data != nullptr ? std::string(data, length) : std::string();
  if (data != nullptr) gvFreeRenderData(data);
  gvFreeLayout(gvc.get(), g.get());
  const size_t start = svg.find("<svg");
  if (start == std::string::npos) return std::nullopt;
  // Inline SVG in HTML needs no namespace declarations.
  for (const std::string_view attribute :
       {" xmlns=\"http://www.w3.org/2000/svg\"", " xmlns:xlink=\"http://www.w3.org/1999/xlink\""}) {
    // Each erasure lies behind start, so start stays valid for the cut below.
    const size_t at = svg.find(attribute, start);
    if (at != std::string::npos) svg.erase(at, attribute.size());
  }
  return with_tooltips(std::string_view(svg).substr(start), graph);
}

}  // namespace vandrel
