/*
 * Starts vandrel in a forked child whose output goes to files in a temporary folder, and later
 * collects its exit status and output. The constructor starts the run and wait() reads the files
 * once the process has ended, so several runs can overlap; run_vandrel does both in one call.
 */
#include "support/run_binary.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_folder.h"

namespace vandrel::testing_support {
namespace fs = std::filesystem;

StartedRun::StartedRun(const std::vector<std::string>& args, const std::string& cwd,
                       bool as_other_user, uint64_t address_space_bytes)
    : io_("run") {
  const std::string out_path = io_.file("out");
  const std::string err_path = io_.file("err");
  const bool switch_user = as_other_user && ::geteuid() == 0;
  // Made before the fork: the child only calls what is safe in a forked child.
  std::string binary = VANDREL_BINARY;
  // execv wants writable char pointers; argv points into these strings, so they must not change
  // before the call.
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  argv.push_back(binary.data());
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    // _exit skips the exit handlers and unflushed stream buffers inherited from the test process.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
    if (address_space_bytes > 0) {
      const rlimit limit{address_space_bytes, address_space_bytes};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(127);
    }
    // Opened before the user switch, as a folder made by mkdtemp admits its owner only.
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::dup2(in, 0);
    // Groups go first: after setuid the child may no longer change them.
    if (switch_user &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)) {
      ::_exit(126);
    }
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
}

RunResult StartedRun::wait() {
  RunResult result;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // A run ended by a signal gives 128 plus its number: SIGKILL (9) gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = read_file(io_.file("out"));
  result.err = read_file(io_.file("err"));
  return result;
}

RunResult run_vandrel(const std::vector<std::string>& args, const std::string& cwd,
                      uint64_t address_space_bytes) {
  return StartedRun(args, cwd, false, address_space_bytes).wait();
}

// A file that cannot be opened reads as empty text.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace vandrel::testing_support
