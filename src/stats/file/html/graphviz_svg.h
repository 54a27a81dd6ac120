// Drawing a directed graph with Graphviz in the process (cgraph and gvc, "dot" layout, SVG
// output). Graphviz sees only numbered node names and labels that are already escaped HTML-like
// labels in which no backslash can start one of its escape sequences (\N, \G, ...); the
// tooltips go into the SVG afterwards, in place of the <title> elements it writes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vandrel {

struct GraphNode {
  std::string id;          // the SVG id of the node's group (plain ASCII)
  std::string label_html;  // Graphviz HTML-like label content, escaped
  std::string tooltip;     // escaped text
  std::string fill;        // "#rrggbb"
  std::string stroke;
  bool cylinder = false;  // drawn as a cylinder (a caching process)
};

struct GraphEdge {
  size_t from = 0;
  size_t to = 0;
  std::string label_html;  // none when empty
  std::string tooltip;
  std::string colour;
  double pen_width = 1;
};

struct GraphModel {
  std::vector<GraphNode> nodes;
  std::vector<GraphEdge> edges;
  // Further graph attributes of Graphviz (name, value), set after the defaults.
  std::vector<std::pair<std::string, std::string>> attributes;
  // The Graphviz layout engine.
  std::string engine = "dot";
};

// The drawing as an <svg> element to put inline into HTML (no XML prolog, doctype or namespace
// declarations), or nothing when Graphviz could not lay the graph out.
std::optional<std::string> render_graph_svg(const GraphModel& graph);

}  // namespace vandrel
