/*
 * Checks the command line at two levels. Some tests start the whole program through run_vandrel
 * and look at its exit status, output and error text; the others call parse_command_line
 * in-process and inspect the Args it fills. In-process, an empty optional means the run goes on,
 * while a held number is the status to exit with, 2 for a usage error. The `parse` helper builds
 * the argument array for the later in-process tests.
 */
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
  // Each text is searched as one unbroken substring, so rewording the help, changing a default
  // shown in it or wrapping a line inside one of these texts fails the test.
  for (const char* text :
       {"Parsing and analyzing Jaeger traces", "INPUT", "--caching-process CACHING_PROCESS",
        "-c,--call-chain-folder CALL_CHAIN_FOLDER", "CallChain/",
        "The default source for call-chain information is a sub-folder'CallChain' located in the "
        "current folder",
        "-z,--timezone-minutes TIMEZONE_MINUTES", "120", "-f,--comma-float", "-t,--trace-output",
        "--lenient", "Read Jaeger exports that break some strict rules",
        "-o,--output-ext OUTPUT_EXT", "json",
        "The output-extension determines the output-types are 'json' and 'bincode' (which is "
        "also used as the file-extension)",
        "--html", "Also write report.html into the analysed folder", "-h,--help", "-V,--version"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
}

TEST(CommandLine, UsageErrorsExitTwoBeforeAnythingIsWritten) {
  TempDir dir("cli_usage");
  // In the second case `-f` takes no value, so "false" is left over as a positional argument
  // beside the folder. "1.5" fails because the offset must be a whole number.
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
  // The folder was the input in all cases but the empty one, so finding it empty shows that
  // arguments are rejected before any output folder or file is created.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(CommandLine, NegativeOffsetsAndRepeatedOptions) {
  const char* argv1[] = {"vandrel", "-z", "-60", "in"};
  Args a1;
  // The count must match the array, which has no terminating null pointer. EXPECT_FALSE tests
  // whether the optional is empty, not the status: a returned 0 would fail here too.
  EXPECT_FALSE(parse_command_line(4, argv1, a1));
  EXPECT_EQ(a1.timezone_minutes, -60);
  // A repeated option is no error; the last value wins, so -60 is replaced by -30.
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
  // Already true without `-f`, so in the next case the flag must leave it true, not toggle it.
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

// Parses `words` (after the program name); the exit status, or nullopt when the run goes on.
std::optional<int> parse(std::vector<std::string> words, Args& args) {
  std::vector<const char*> argv = {"vandrel"};
  // The array borrows pointers from `words`, so the loop must bind by reference; pointers into a
  // per-iteration copy would dangle.
  for (const std::string& w : words) argv.push_back(w.c_str());
  return parse_command_line(static_cast<int>(argv.size()), argv.data(), args);
}

TEST(CommandLine, OffsetIsASignedDecimalInteger) {
  // A leading zero does not switch to octal: "010" is 10, not 8, and "08" is valid. The last two
  // entries are the exact limits of int64_t.
  const std::vector<std::pair<std::string, int64_t>> accepted = {
      {"010", 10},
      {"08", 8},
      {"+5", 5},
      {"-0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& [text, minutes] : accepted) {
    for (const auto& words : std::vector<std::vector<std::string>>{
             {"-z", text, "in"}, {"-z=" + text, "in"}, {"--timezone-minutes=" + text, "in"}}) {
      Args args;
      EXPECT_EQ(parse(words, args), std::nullopt) << words[0] << " " << text;
      EXPECT_EQ(args.timezone_minutes, minutes) << words[0] << " " << text;
    }
  }
  for (const std::string text : {"0x10", "", "5 ", " 5", "+", "-", "1e3", "9223372036854775808",
                                 "-9223372036854775809", "\u0661"}) {
    for (const auto& words : std::vector<std::vector<std::string>>{
             {"-z", text, "in"}, {"-z=" + text, "in"}, {"--timezone-minutes=" + text, "in"}}) {
      Args args;
      // The parser prints the usage text to this process's stderr. Each capture has to be fetched
      // before the next begins, as GoogleTest allows only one at a time.
      testing::internal::CaptureStderr();
      EXPECT_EQ(parse(words, args), 2) << words[0] << " '" << text << "'";
      EXPECT_NE(testing::internal::GetCapturedStderr().find("Usage: vandrel"), std::string::npos);
    }
  }
}

TEST(CommandLine, FlagsTakeNoValueAndOptionsDoNotSwallowTheNextOption) {
  // A word starting with a dash is not taken as the value of the option before it, not even a lone
  // "-". Negative numbers after `-z` are the exception, as the "-60" case above shows.
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"--comma-float=true", "in"},
                                             {"--trace-output=true", "in"},
                                             {"--lenient=true", "in"},
                                             {"-c", "--lenient", "in"},
                                             {"--comma-float=", "in"},
                                             {"-t=", "in"},
                                             {"-c", "-t", "in"},
                                             {"-o", "-t", "in"},
                                             {"--caching-process", "--trace-output", "in"},
                                             {"-z", "-t", "in"},
                                             {"-c", "-", "in"}}) {
    Args args;
    testing::internal::CaptureStderr();
    EXPECT_EQ(parse(words, args), 2) << words[0] << " " << words[1];
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Usage: vandrel"), std::string::npos);
  }
  Args args;
  EXPECT_EQ(parse({"-c", "x", "-t", "in", "-o", "bincode"}, args), std::nullopt);
  EXPECT_EQ(args.call_chain_folder, "x");
  EXPECT_TRUE(args.trace_output);
  EXPECT_FALSE(args.lenient);
  // The same Args is parsed into again without being reset: output_ext below is still "bincode"
  // from the first call, because this one has no `-o`.
  EXPECT_EQ(parse({"in", "--lenient"}, args), std::nullopt);
  EXPECT_TRUE(args.lenient);
  EXPECT_EQ(args.output_ext, "bincode");
}

TEST(CommandLine, EmptyValuesWrittenWithEqualsAreTaken) {
  Args args;
  EXPECT_EQ(parse({"--caching-process=", "--call-chain-folder=", "--output-ext=", "in"}, args),
            std::nullopt);
  // Given but empty differs from not given: the optional holds "", which splits into one empty
  // piece, whereas nullopt yields no pieces.
  EXPECT_EQ(args.caching_process, std::optional<std::string>(""));
  EXPECT_EQ(split_caching_processes(args.caching_process), std::vector<std::string>{""});
  EXPECT_EQ(args.call_chain_folder, "");
  EXPECT_EQ(args.output_ext, "");
  Args short_form;
  EXPECT_EQ(parse({"-o=", "-c=", "in"}, short_form), std::nullopt);
  EXPECT_EQ(short_form.output_ext, "");
  EXPECT_EQ(short_form.call_chain_folder, "");

  // The run then says what the empty value means.
  TempDir dir("cli_empty_ext");
  testing_support::write_file(dir.path() + "/t.json",
                              testing_support::read_file(std::string(VANDREL_SOURCE_DIR) +
                                                         "/examples/traces/traces-00001.json"));
  const auto r = run_vandrel({"--output-ext=", dir.path()});
  // The status is 101 rather than 2 because the parser accepts the empty extension and the run
  // itself rejects it.
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.err, "Unknown output format: ''\n");
}

// The text is cut at each comma with no trimming or dropping, so n commas give n + 1 pieces:
// "a,,b" has two commas and gives three, the middle one empty, and " b" keeps its space.
TEST(CommandLine, CachingProcessesKeepEveryPiece) {
  EXPECT_EQ(split_caching_processes(std::nullopt), std::vector<std::string>{});
  EXPECT_EQ(split_caching_processes("a, b"), (std::vector<std::string>{"a", " b"}));
  EXPECT_EQ(split_caching_processes("a,,b"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(split_caching_processes(""), std::vector<std::string>{""});
}

}  // namespace
}  // namespace vandrel
