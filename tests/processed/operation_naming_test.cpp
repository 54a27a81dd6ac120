#include "processed/operation_naming.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "processed/jaeger_builders.h"
#include "processed/trace_builder.h"
#include "utils/report.h"

namespace vandrel {
namespace {

using namespace vandrel::testing;

// Every span's name is unified, not only the root's; the root call is made of the unified
// name; the original is kept beside a changed name only for the trace text files.
TEST(OperationNaming, UnifiesEverySpanAndMakesTheRootCallOfTheUnifiedName) {
  for (const bool keep_text_details : {true, false}) {
    RunReport report;
    TraceBuilder builder{SpanOptions{keep_text_details}};
    OperationNaming naming{SpanOptions{keep_text_details}};
    JaegerItem it = item("t1",
                         {span("A", "GET /accounts/1234567"), span("B", "db.query", "A"),
                          span("C", "/savings/b98c67c2-28aa-2b85-fe3c-070d20859634/balance", "A")},
                         {{"p1", process_value("svc")}});
    Trace trace = builder.build(it, 0, report);
    EXPECT_EQ(trace.spans.items[0].operation_name, "GET /accounts/1234567");  // as read
    naming.name(trace);

    EXPECT_EQ(trace.root_call, "svc/GET /accounts/{ACCOUNT}");
    const auto& spans = trace.spans.items;
    EXPECT_EQ(spans[0].operation_name, "GET /accounts/{ACCOUNT}");
    EXPECT_EQ(spans[1].operation_name, "db.query");
    EXPECT_EQ(spans[2].operation_name, "/savings/{SAVINGS}/balance");
    const auto original = [&](const char* name) {
      return keep_text_details ? std::optional<std::string>(name) : std::nullopt;
    };
    const auto full_name = [](const Span& span) {
      return span.details ? span.details->full_operation_name : std::nullopt;
    };
    EXPECT_EQ(full_name(spans[0]), original("GET /accounts/1234567"));
    EXPECT_EQ(full_name(spans[1]), std::nullopt);
    EXPECT_EQ(full_name(spans[2]),
              original("/savings/b98c67c2-28aa-2b85-fe3c-070d20859634/balance"));
  }
}

}  // namespace
}  // namespace vandrel
