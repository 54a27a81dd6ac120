#include <gtest/gtest.h>

#include <filesystem>

#include "main/cli.h"
#include "support/run_binary.h"

namespace vandrel {
namespace {
using testing_support::run_vandrel;
using testing_support::TempDir;

TEST(CommandLine, HelpAndVersionExitZero) {
  const auto version = run_vandrel({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "vandrel 0.2.2\n");
  EXPECT_EQ(run_vandrel({"-V"}).out, "vandrel 0.2.2\n");

  const auto help = run_vandrel({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* text :
       {"Parsing and analyzing Jaeger traces", "INPUT", "--caching-process CACHING_PROCESS",
        "-c,--call-chain-folder CALL_CHAIN_FOLDER", "CallChain/",
        "The default source for call-chain information is a sub-folder'CallChain' located in the "
        "current folder",
        "-z,--timezone-minutes TIMEZONE_MINUTES", "120", "-f,--comma-float", "-t,--trace-output",
        "-o,--output-ext OUTPUT_EXT", "json",
        "The output-extension determines the output-types are 'json' and 'bincode' (which is "
        "also used as the file-extension)",
        "--html", "Also write report.html into the analysed folder", "-h,--help", "-V,--version"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
}

TEST(CommandLine, UsageErrorsExitTwoBeforeAnythingIsWritten) {
  TempDir dir("cli_usage");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-f", "false", dir.path()},
      {"--unknown", dir.path()},
      {"-z", "abc", dir.path()},
      {"-z", "1.5", dir.path()},
      {"-t=true", dir.path()},
  };
  for (const auto& args : cases) {
    const auto r = run_vandrel(args);
    EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(r.err.find("Usage: vandrel"), std::string::npos);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_NE(run_vandrel({}).err.find("INPUT"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(CommandLine, NegativeOffsetsAndRepeatedOptions) {
  const char* argv1[] = {"vandrel", "-z", "-60", "in"};
  Args a1;
  EXPECT_FALSE(parse_command_line(4, argv1, a1));
  EXPECT_EQ(a1.timezone_minutes, -60);
  const char* argv2[] = {"vandrel", "--timezone-minutes=-60", "-z=-30", "in"};
  Args a2;
  EXPECT_FALSE(parse_command_line(4, argv2, a2));
  EXPECT_EQ(a2.timezone_minutes, -30);
  const char* argv3[] = {"vandrel", "in"};
  Args a3;
  EXPECT_FALSE(parse_command_line(2, argv3, a3));
  EXPECT_EQ(a3.input, "in");
  EXPECT_EQ(a3.call_chain_folder, "CallChain/");
  EXPECT_EQ(a3.timezone_minutes, 120);
  EXPECT_TRUE(a3.comma_float);
  EXPECT_FALSE(a3.trace_output);
  EXPECT_EQ(a3.output_ext, "json");
  EXPECT_FALSE(a3.caching_process.has_value());
  const char* argv4[] = {"vandrel", "-t", "-o", "json", "-o", "bincode", "-f", "in"};
  Args a4;
  EXPECT_FALSE(parse_command_line(8, argv4, a4));
  EXPECT_TRUE(a4.trace_output);
  EXPECT_TRUE(a4.comma_float);
  EXPECT_EQ(a4.output_ext, "bincode");
}

TEST(CommandLine, CachingProcessesKeepEveryPiece) {
  EXPECT_EQ(split_caching_processes(std::nullopt), std::vector<std::string>{});
  EXPECT_EQ(split_caching_processes("a, b"), (std::vector<std::string>{"a", " b"}));
  EXPECT_EQ(split_caching_processes("a,,b"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(split_caching_processes(""), std::vector<std::string>{""});
}

}  // namespace
}  // namespace vandrel
