#include "main/cli.h"

#include <CLI/CLI.hpp>

#include <iostream>

namespace vandrel {

std::optional<int> parse_command_line(int argc, const char* const* argv, Args& args) {
  CLI::App app{"Parsing and analyzing Jaeger traces", "vandrel"};
  app.set_version_flag("-V,--version", "vandrel 0.2.2");
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("INPUT", args.input)->required()->type_name("");
  app.add_option("--caching-process", args.caching_process)->type_name("CACHING_PROCESS");
  app.add_option("-c,--call-chain-folder", args.call_chain_folder,
                 "The default source for call-chain information is a sub-folder'CallChain' "
                 "located in the current folder")
      ->type_name("CALL_CHAIN_FOLDER")
      ->capture_default_str();
  app.add_option("-z,--timezone-minutes", args.timezone_minutes)
      ->type_name("TIMEZONE_MINUTES")
      ->capture_default_str();
  app.add_flag("-f,--comma-float", args.comma_float)->default_str("true")->disable_flag_override();
  app.add_flag("-t,--trace-output", args.trace_output)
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

  // "-z=-60" is taken like "-z -60" (and so for every short option with a value).
  std::vector<std::string> words;
  for (int i = argc - 1; i >= 1; --i) {
    const std::string word = argv[i];
    if (word.size() > 2 && word[0] == '-' && word[2] == '=' &&
        (word[1] == 'c' || word[1] == 'z' || word[1] == 'o')) {
      words.push_back(word.substr(3));
      words.push_back(word.substr(0, 2));
    } else {
      words.push_back(word);
    }
  }
  try {
    app.parse(words);
  } catch (const CLI::CallForHelp&) {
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
  return std::nullopt;
}

std::vector<std::string> split_caching_processes(const std::optional<std::string>& text) {
  std::vector<std::string> out;
  if (!text) return out;
  size_t start = 0;
  for (;;) {
    const size_t comma = text->find(',', start);
    if (comma == std::string::npos) {
      out.push_back(text->substr(start));
      return out;
    }
    out.push_back(text->substr(start, comma - start));
    start = comma + 1;
  }
}

}  // namespace vandrel
