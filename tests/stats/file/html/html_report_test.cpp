/*
 * Renders whole report pages from the small shared record and searches the resulting string for
 * counts and exact fragments, without parsing the HTML. One test uses ordinary names and checks
 * that sections, end-points, charts and figures agree with the record; another puts markup into
 * the process names and checks that it stays text. The last calls the writing function, which must
 * fail when the target folder is missing.
 */
#include "stats/file/html/html_report.h"

#include <gtest/gtest.h>

#include "support/fatal_message.h"

#include "stats/file/html/html_test_record.h"

namespace vandrel {
namespace {

// The search resumes one character after each match, so overlapping matches count too.
size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) {
    ++n;
  }
  return n;
}

// What the pipeline gathers for the end-points of html_test_record.
HtmlRunFacts facts_of(const std::string& folder) {
  HtmlRunFacts facts{folder, {}};
  facts.endpoints.push_back({"A_in", 3, 0, 0});
  facts.endpoints.push_back({"D_x", 3, 0, 0});
  facts.endpoints.push_back({"_UNKNOWN_", 1, 1, 0});
  return facts;
}

TEST(HtmlReport, EverySectionAndEveryEndPointWithItsTreeAndHistogram) {
  StatsRec rec = testing::html_test_record();
  rec.num_endpoints = 3;
  rec.num_incomplete_traces = 1;
  const std::string page = render_html_report(rec, facts_of("/data/run"));
  for (const char* id : {"summary", "service-map", "end-points", "trees", "operations"}) {
    EXPECT_EQ(occurrences(page, std::string("<section id=\"") + id + "\""), 1u) << id;
  }
  // Seven traces: three for A/in, three for D/x and the incomplete one, which gives 1 / 7 = 14.3%
  // below.
  EXPECT_NE(page.find("<dd data-figure=\"traces\">7</dd>"), std::string::npos);
  EXPECT_NE(page.find("<dd data-figure=\"endpoints\">3</dd>"), std::string::npos);
  EXPECT_NE(page.find("<dd class=\"note\">14.3% of the traces</dd>"), std::string::npos);
  EXPECT_EQ(occurrences(page, "<details class=\"endpoint\" id=\"ep-"), 3u);
  // A/in and D/x have their trees; the incomplete trace's unrooted chain goes to _UNKNOWN_.
  EXPECT_EQ(occurrences(page, "<svg class=\"icicle\""), 3u);
  // The six operations are A/in, A/out, B/work, C/get, D/x and D/y.
  EXPECT_EQ(occurrences(page, "<svg class=\"histogram\""), 3u + 6u);  // and one per operation
  // End-point A/in: median 11 ms of 10, 11, 12; in its table row and its section.
  EXPECT_NE(page.find("<td class=\"num\" data-v=\"11\">11</td><td class=\"num\" data-v=\"12\">12"
                      "</td>"),
            std::string::npos);
  EXPECT_NE(page.find("root call median 11 ms, max 12 ms"), std::string::npos);
  // Loads nothing: no address of any kind.
  EXPECT_EQ(page.find("http://"), std::string::npos);
  EXPECT_EQ(page.find("https://"), std::string::npos);
  EXPECT_EQ(page.find("src="), std::string::npos);
}

TEST(HtmlReport, NamesFromTracesCannotOpenOrCloseMarkup) {
  testing::RecordNames names;
  names.a = "</script><script>window.pwned=1</script>";
  names.b = "</style><img src=x onerror=alert(1)>";
  names.c = "\"><svg onload=alert(2)>";
  names.d = "\xE2\x80\xAE\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x94\xA5 & <!--";
  const StatsRec rec = testing::html_test_record(names);
  const std::string page = render_html_report(rec, HtmlRunFacts{"/x/<b>", {}});
  // The page has one script and one style element of its own; a higher count means that a name got
  // through as markup.
  EXPECT_EQ(occurrences(page, "<script"), 1u);
  EXPECT_EQ(occurrences(page, "</script"), 1u);
  EXPECT_EQ(occurrences(page, "<style"), 1u);
  EXPECT_EQ(occurrences(page, "</style"), 1u);
  EXPECT_EQ(occurrences(page, "<img"), 0u);
  EXPECT_EQ(occurrences(page, "<!--"), occurrences(page, "<!-- n"));  // Graphviz's own only
  // Equal counts mean that each onload is followed by the escaped closing bracket, so it stands in
  // text and not in a tag.
  EXPECT_EQ(occurrences(page, "onload"), occurrences(page, "onload=alert(2)&gt;"));
  EXPECT_NE(page.find("&lt;/script&gt;&lt;script&gt;window.pwned=1&lt;/script&gt;"),
            std::string::npos);
  EXPECT_NE(page.find("<bdi>/x/&lt;b&gt;</bdi>"), std::string::npos);
  EXPECT_NE(page.find("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x94\xA5 &amp; &lt;!--"),
            std::string::npos);
}

TEST(HtmlReport, AFolderThatCannotBeWrittenIsAFatalError) {
  const StatsRec rec = testing::html_test_record();
  // The message has the full path, the folder plus report.html, and the missing folder is not
  // created.
  EXPECT_EQ(testing_support::fatal_message([&] {
              write_html_report(rec, HtmlRunFacts{"/nonexistent-folder/run", {}});
            }),
            "Writing to file '/nonexistent-folder/run/report.html' failed with error: No such file "
            "or directory (os error 2)");
}

}  // namespace
}  // namespace vandrel
