// Fatal errors: the one way the program stops on bad input or failed file operations.
// `fatal` throws a FatalError that unwinds to `main`, which prints the message on standard
// error and exits with status 101; objects alive on the way are still released.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel {

class FatalError : public std::runtime_error {
 public:
  // One line of a message of several: `lead` (indentation of the program's own), then `text`.
  struct Line {
    std::string_view lead;
    std::string text;
  };

  explicit FatalError(const std::string& message)
      : std::runtime_error(message), message_(message) {}
  // A message of several lines; the line breaks between them and their leads are the
  // program's own, the texts may hold anything.
  explicit FatalError(std::initializer_list<Line> lines) : FatalError(Joined(lines)) {}
  // `first`'s message, then `then`'s on a line of its own.
  FatalError(const FatalError& first, const FatalError& then) : FatalError(Joined(first, then)) {}

  // The whole message, also past a NUL byte that names from trace data may carry.
  const std::string& message() const { return message_; }
  // The message as standard error shows it, ending in a line feed: control characters of its
  // texts (names from trace data, file names) escaped, its own line breaks kept.
  std::string console_text() const;

 private:
  using Stretch = std::pair<size_t, size_t>;  // start and size
  struct Joined {
    explicit Joined(std::initializer_list<Line> lines);
    Joined(const FatalError& first, const FatalError& then);
    std::string message;
    std::vector<Stretch> own;
  };
  explicit FatalError(Joined joined)
      : std::runtime_error(joined.message),
        message_(std::move(joined.message)),
        own_(std::move(joined.own)) {}

  std::string message_;
  // The stretches of message_ that are the program's own line breaks and leads, in order.
  std::vector<Stretch> own_;
};

[[noreturn]] void fatal(const std::string& message);
// A fatal error whose message has several lines (see FatalError::Line).
[[noreturn]] void fatal_lines(std::initializer_list<FatalError::Line> lines);

// Exit status of a run that ended with a fatal error.
inline constexpr int kFatalExitStatus = 101;

}  // namespace vandrel
