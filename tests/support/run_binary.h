// Runs the built vandrel executable from a test and captures its exit status and output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace vandrel::testing_support {

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs vandrel with `args` in working directory `cwd` (empty: the current one), its address
// space limited to `address_space_bytes` when given (RLIMIT_AS).
RunResult run_vandrel(const std::vector<std::string>& args, const std::string& cwd = "",
                      uint64_t address_space_bytes = 0);

// A fresh, empty temporary folder removed when the object goes away; its path as text.
class TempDir {
 public:
  explicit TempDir(const std::string& tag) : folder_(tag), path_(folder_.path().string()) {}
  const std::string& path() const { return path_; }

 private:
  TempFolder folder_;
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);

}  // namespace vandrel::testing_support
