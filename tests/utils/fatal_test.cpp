#include "utils/fatal.h"

#include <gtest/gtest.h>

#include <string>

namespace vandrel {
namespace {

using namespace std::string_literals;

// The console form keeps the line breaks and leads the program makes and escapes what the
// texts carry; the message itself keeps every byte.
TEST(FatalError, ConsoleTextEscapesTextsAndKeepsOwnLineBreaks) {
  const FatalError one("Writing to file 'a\x1b\nb\0c' failed"s);
  EXPECT_EQ(one.message(), "Writing to file 'a\x1b\nb\0c' failed"s);
  EXPECT_EQ(one.console_text(), "Writing to file 'a\\u001b\\u000ab\\u0000c' failed\n");

  const FatalError lines({{"", "Dump of data to file x\ty failed."}, {"\t", "Error: full"}});
  EXPECT_EQ(lines.message(), "Dump of data to file x\ty failed.\n\tError: full");
  EXPECT_EQ(lines.console_text(), "Dump of data to file x\\u0009y failed.\n\tError: full\n");

  // Joined after another error: each part's own breaks, and the one between them, stay.
  const FatalError joined(lines, FatalError("Failed to write \x07 cchain-files."));
  EXPECT_EQ(joined.message(),
            "Dump of data to file x\ty failed.\n\tError: full\nFailed to write \x07 cchain-files.");
  EXPECT_EQ(joined.console_text(),
            "Dump of data to file x\\u0009y failed.\n\tError: full\n"
            "Failed to write \\u0007 cchain-files.\n");
  const FatalError twice(FatalError("a\n"), lines);
  EXPECT_EQ(twice.console_text(),
            "a\\u000a\nDump of data to file x\\u0009y failed.\n\tError: full\n");
}

}  // namespace
}  // namespace vandrel
