// Fatal errors: the one way the program stops on bad input or failed file operations.
// `fatal` throws a FatalError that unwinds to `main`, which prints the message on standard
// error and exits with status 101; objects alive on the way are still released.
#pragma once

#include <stdexcept>
#include <string>

namespace vandrel {

class FatalError : public std::runtime_error {
 public:
  explicit FatalError(const std::string& message)
      : std::runtime_error(message), message_(message) {}
  // The whole message, also past a NUL byte that names from trace data may carry.
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

[[noreturn]] void fatal(const std::string& message);

// Exit status of a run that ended with a fatal error.
inline constexpr int kFatalExitStatus = 101;

}  // namespace vandrel
