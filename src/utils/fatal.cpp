/*
 * Joins error lines into one message and notes, as start and size, the ranges made of leads and
 * joining line feeds. Console text copies those ranges unchanged and escapes everything between
 * them.
 */
#include "utils/fatal.h"

#include "utils/console_text.h"

namespace vandrel {

FatalError::Joined::Joined(std::initializer_list<Line> lines) {
  bool first = true;
  for (const Line& line : lines) {
    const size_t start = message.size();
    if (!first) message += '\n';
    message += line.lead;
    // The range begins at the line feed, if there is one; an empty first lead gives none.
    if (message.size() > start) own.emplace_back(start, message.size() - start);
    message += line.text;
    first = false;
  }
}

FatalError::Joined::Joined(const FatalError& first, const FatalError& then)
    : message(first.message_ + '\n' + then.message_), own(first.own_) {
  // If the first message has 5 bytes, the line feed is range (5, 1) and a later (0, 3) becomes (6,
  // 3), keeping the ascending order that console_text relies on.
  const size_t shift = first.message_.size() + 1;
  own.emplace_back(first.message_.size(), 1);
  for (const auto& [start, size] : then.own_) own.emplace_back(start + shift, size);
}

std::string FatalError::console_text() const {
  std::string out;
  size_t done = 0;
  for (const auto& [start, size] : own_) {
    append_console_text(out, std::string_view(message_).substr(done, start - done));
    out.append(message_, start, size);
    done = start + size;
  }
  append_console_text(out, std::string_view(message_).substr(done));
  out += '\n';
  return out;
}

void fatal(const std::string& message) {
  throw FatalError(message);
}

void fatal_lines(std::initializer_list<FatalError::Line> lines) {
  throw FatalError(lines);
}

}  // namespace vandrel
