/*
 * Turns the argument vector into an Args in stages. normalize_arguments first rewrites the words
 * so that each listed option's value stands alone, then CLI11 matches them and fills the Args
 * fields directly. The time offset and the thread count take a detour through local strings,
 * checked while parsing and converted once it has succeeded. The name lists at the top must agree
 * with the options registered in parse_command_line, for the rewriting consults only those lists.
 * The default thread count and the splitting of comma-separated text stand apart from that path.
 */
#include "main/cli.h"

#include <sched.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <iostream>
#include <string_view>
#include <thread>

namespace vandrel {
namespace {

// The options that take a value, in every form they can be written.
bool takes_value(std::string_view name) {
  // A value option missing here would keep "--name=value" as one word, and its separate value
  // would not be checked for a leading dash.
  for (std::string_view option : {"-c", "--call-chain-folder", "-z", "--timezone-minutes", "-o",
                                  "--threads", "--output-ext", "--caching-process"}) {
    if (name == option) return true;
  }
  return false;
}

// Flags for which "=value" is refused, as in "--html=false". The help and version flags are not
// listed, so the parser judges those itself.
bool is_flag(std::string_view name) {
  for (std::string_view flag :
       {"-f", "--comma-float", "-t", "--trace-output", "--html", "--lenient"}) {
    if (name == flag) return true;
  }
  return false;
}

// The one option whose separate value may begin with "-", provided parse_minutes accepts it.
bool is_offset_option(std::string_view name) {
  return name == "-z" || name == "--timezone-minutes";
}

std::optional<int64_t> parse_minutes(std::string_view text) {
  // An optional sign and ASCII decimal digits, nothing else: no base prefixes, no blanks.
  std::string_view digits = text;
  // Only one sign is dropped: "+-5" leaves "-5", whose "-" then fails the digit test.
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // std::from_chars reads a minus but rejects a plus. text[0] exists here, since an empty text has
  // already returned.
  if (text[0] == '+') text.remove_prefix(1);
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  // With the characters already checked, what fails here is the range: 9223372036854775808 is one
  // too many for int64_t.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<unsigned> parse_thread_count(std::string_view text) {
  // Four characters at most keep the sum at 9999 or below, so it cannot overflow. Leading zeros
  // count towards the length: "0008" is 8, "00008" is refused.
  if (text.empty() || text.size() > 4) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value < 1 || value > 1024) return std::nullopt;
  return value;
}

std::vector<std::string> normalize_arguments(int argc, const char* const* argv) {
  // Every option value becomes a word of its own after its option ("-z=-60" -> "-z" "-60",
  // "--output-ext=" -> "--output-ext" ""), so that the parser sees one form only. A value
  // written as a separate word must not look like an option: "-c -t" is a usage error rather
  // than a folder named "-t" (a negative offset stays a value of -z).
  std::vector<std::string> words;
  bool positional_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    // A lone "-" and an empty word count as positional, as does everything after "--".
    if (positional_only || word.size() < 2 || word[0] != '-') {
      words.emplace_back(word);
      continue;
    }
    if (word == "--") {
      positional_only = true;
      words.emplace_back(word);
      continue;
    }
    // The first "=" splits, so "--output-ext=a=b" has the value "a=b".
    const size_t eq = word.find('=');
    const bool is_short = word[1] != '-';
    // "-c=x" only for a one-letter name; "-cfoo" is left to the parser.
    if (eq != std::string_view::npos && (!is_short || eq == 2)) {
      const std::string_view name = word.substr(0, eq);
      // A CLI::ParseError like the parser's own, so it ends in the same usage message and status
      // 2.
      if (is_flag(name)) throw CLI::ArgumentMismatch::FlagOverride(std::string(name));
      if (takes_value(name)) {
        words.emplace_back(name);
        words.emplace_back(word.substr(eq + 1));
        continue;
      }
      words.emplace_back(word);
      continue;
    }
    words.emplace_back(word);
    // An option that is the last word goes through without a value, and the parser reports it.
    if (takes_value(word) && i + 1 < argc) {
      const std::string_view value = argv[i + 1];
      // "-z -60" passes and "-z -t" does not. An empty value is allowed, while a lone "-" is
      // refused.
      if (!value.empty() && value[0] == '-' && !(is_offset_option(word) && parse_minutes(value))) {
        throw CLI::ArgumentMismatch(std::string(word) + ": a value is required, got the option '" +
                                    std::string(value) + "'");
      }
      words.emplace_back(value);
      // The value is consumed here; otherwise the next round would add it a second time.
      ++i;
    }
  }
  return words;
}

}  // namespace

unsigned default_thread_count() {
  // The cores this process may run on (taskset, a container's cpuset), not all of the
  // machine's: more threads than cores only take turns.
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  // The call fails when the kernel's CPU mask is larger than cpu_set_t. The fallback may report 0
  // for unknown, hence the lower bound of 1.
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&cpus)));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

std::optional<int> parse_command_line(int argc, const char* const* argv, Args& args) {
  CLI::App app{"Parsing and analyzing Jaeger traces", "vandrel"};
  app.set_version_flag("-V,--version", "vandrel 0.2.2");
  // A repeated option takes its last value: "-z 60 -z 90" gives 90. This must precede the
  // add_option calls, since options copy the defaults when they are created.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("INPUT", args.input)->required()->type_name("");
  app.add_option("--caching-process", args.caching_process)->type_name("CACHING_PROCESS");
  app.add_option("-c,--call-chain-folder", args.call_chain_folder,
                 "The default source for call-chain information is a sub-folder'CallChain' "
                 "located in the current folder")
      ->type_name("CALL_CHAIN_FOLDER")
      ->capture_default_str();
  // Bound as text so that parse_minutes alone decides what a number looks like. The "120" below is
  // only shown in the help; the effective default is the one in Args, and the two must agree.
  std::string minutes;
  app.add_option("-z,--timezone-minutes", minutes)
      ->type_name("TIMEZONE_MINUTES")
      ->default_str("120")
      ->check(CLI::Validator(
          [](std::string& value) {
            // An empty string tells CLI11 that the value is accepted; any other text is the error
            // message.
            return parse_minutes(value) ? std::string()
                                        : "Value " + value + " is not a signed 64-bit integer";
          },
          "", "INT64"));
  app.add_flag("-f,--comma-float", args.comma_float)->default_str("true")->disable_flag_override();
  app.add_flag("-t,--trace-output", args.trace_output)
      ->default_str("false")
      ->disable_flag_override();
  app.add_flag("--lenient", args.lenient,
               "Read Jaeger exports that break some strict rules (no total/limit/offset, a bare "
               "trace object, process tags or http.status_code that are not of their type, "
               "spans without or with several references); the report's Issues count each "
               "such reading")
      ->default_str("false")
      ->disable_flag_override();
  app.add_option("-o,--output-ext", args.output_ext,
                 "The output-extension determines the output-types are 'json' and 'bincode' "
                 "(which is also used as the file-extension)")
      ->type_name("OUTPUT_EXT")
      ->capture_default_str();
  app.add_flag("--html", args.html,
               "Also write report.html into the analysed folder: a page with the service map, "
               "the call-chain trees and latency plots")
      ->default_str("false")
      ->disable_flag_override();
  std::string threads;
  app.add_option("--threads", threads,
                 "Threads the run may use: 1 does everything on one thread; with 2 or more the "
                 "input is read while the statistics are built, with 4 or more the files of a "
                 "folder are read by several threads (the outputs are the same)")
      ->type_name("THREADS")
      ->default_str(std::to_string(args.threads))
      ->check(CLI::Validator(
          [](std::string& value) {
            return parse_thread_count(value) ? std::string()
                                             : "Value " + value + " is not a number from 1 to 1024";
          },
          "", "UINT"));

  try {
    // Inside the try block because normalize_arguments throws usage errors too.
    std::vector<std::string> words = normalize_arguments(argc, argv);
    // The parser takes the words last first.
    std::reverse(words.begin(), words.end());
    app.parse(words);
  } catch (const CLI::CallForHelp&) {
    // Help and version requests also derive from CLI::ParseError, so their handlers must stay
    // ahead of the general one, or they would end with status 2.
    std::cout << app.help() << std::flush;
    return 0;
  } catch (const CLI::CallForVersion& e) {
    std::cout << e.what() << std::endl;
    return 0;
  } catch (const CLI::ParseError& e) {
    std::cerr << "error: " << e.what() << "\n\n"
              << "Usage: vandrel [OPTIONS] INPUT\n\n"
              << "For more information, try '--help'." << std::endl;
    return 2;
  }
  // Without the option the string is empty and parses to nothing, so the count guards the
  // dereference. When it was given, the validator has already accepted the text with the same
  // function.
  if (app.count("-z") > 0) args.timezone_minutes = *parse_minutes(minutes);
  if (app.count("--threads") > 0) args.threads = *parse_thread_count(threads);
  return std::nullopt;
}

std::vector<std::string> split_caching_processes(const std::optional<std::string>& text) {
  std::vector<std::string> out;
  // No text gives no pieces, whereas an empty text gives one empty piece.
  if (!text) return out;
  size_t start = 0;
  for (;;) {
    const size_t comma = text->find(',', start);
    if (comma == std::string::npos) {
      // The rest after the last comma, possibly empty: "a,,b" gives "a", "", "b", and "a," gives
      // "a", "". There `start` equals the size, which substr still allows.
      out.push_back(text->substr(start));
      return out;
    }
    out.push_back(text->substr(start, comma - start));
    start = comma + 1;
  }
}

}  // namespace vandrel
