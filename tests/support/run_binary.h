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

// The user a test runs vandrel as where it is root, so that file permissions hold ("nobody").
inline constexpr unsigned kOtherUser = 65534;

// A run of vandrel started and not waited for yet: runs side by side. With `as_other_user`
// and a test running as root, vandrel runs as kOtherUser (its group too, no other groups);
// a status of 126 then tells that the switch was refused. Its address space is limited to
// `address_space_bytes` when given (RLIMIT_AS).
class StartedRun {
 public:
  StartedRun(const std::vector<std::string>& args, const std::string& cwd = "",
             bool as_other_user = false, uint64_t address_space_bytes = 0);
  // Waits for the run (once).
  RunResult wait();
  // The process of the run, for a test that watches or kills it.
  int pid() const { return pid_; }

 private:
  TempFolder io_;
  int pid_ = -1;
};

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
