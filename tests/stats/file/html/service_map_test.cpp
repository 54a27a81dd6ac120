#include "stats/file/html/service_map.h"

#include <gtest/gtest.h>

#include "stats/file/html/html_test_record.h"

namespace vandrel {
namespace {

TEST(ServiceMap, AnEdgeForEachCallAnsweredByAnotherProcess) {
  const StatsRec rec = testing::html_test_record();
  const std::vector<ServiceEdge> edges = service_edges(sorted_chain_rows(rec));
  ASSERT_EQ(edges.size(), 2u);  // A -> B and B -> C; A -> A and D -> D stay inside
  EXPECT_EQ(edges[0].caller, "A");
  EXPECT_EQ(edges[0].callee, "B");
  EXPECT_EQ(edges[0].count, 6u);
  EXPECT_EQ(edges[0].duration_micros.size(), 6u);
  EXPECT_EQ(edges[1].caller, "B");
  EXPECT_EQ(edges[1].callee, "C");
  EXPECT_EQ(edges[1].count, 3u);

  const GraphModel graph = service_graph(rec, edges);
  ASSERT_EQ(graph.nodes.size(), 4u);
  EXPECT_TRUE(graph.nodes[2].cylinder);  // C, the caching process
  EXPECT_EQ(graph.edges[0].label_html, "6 calls<BR/>median 3.6 ms");
}

TEST(ServiceMap, HostileNamesReachTheDrawingAsTextOnly) {
  testing::RecordNames names;
  names.a = "<script>alert(1)</script>";
  names.b = "\\N\\G \"q\" & 'q'";
  names.c = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x94\xA5";  // Hebrew, emoji
  names.d = "</svg><img src=x onerror=alert(2)>";
  const StatsRec rec = testing::html_test_record(names);
  const std::vector<ChainRow> rows = sorted_chain_rows(rec);
  const std::optional<std::string> svg = render_graph_svg(service_graph(rec, service_edges(rows)));
  ASSERT_TRUE(svg);
  EXPECT_EQ(svg->rfind("<svg", 0), 0u);
  EXPECT_EQ(svg->find("<script"), std::string::npos);
  EXPECT_EQ(svg->find("<img"), std::string::npos);
  EXPECT_EQ(svg->find("</svg>"), svg->size() - 7);  // only its own end (and a line feed)
  // The names show as written, in labels and tooltips; Graphviz expanded no \N or \G.
  EXPECT_NE(svg->find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(svg->find("<title>\\N\\G &quot;q&quot; &amp; &#39;q&#39;\n"), std::string::npos);
  // (A word joiner after each backslash, invisible.)
  EXPECT_NE(svg->find(">\\\u2060N\\\u2060G &quot;q&quot; &amp; &#39;q&#39;</text>"),
            std::string::npos)
      << *svg;
  EXPECT_NE(svg->find("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x94\xA5"), std::string::npos);
  // Every title is a tooltip of ours, none a Graphviz name.
  EXPECT_EQ(svg->find("<title>n"), std::string::npos);
  EXPECT_NE(svg->find("id=\"svc0\""), std::string::npos);
}

}  // namespace
}  // namespace vandrel
