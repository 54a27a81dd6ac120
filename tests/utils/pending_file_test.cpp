#include "utils/pending_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/temp_folder.h"
#include "utils/fs.h"
#include "utils/out_buffer.h"

namespace vandrel {
namespace {
namespace fs = std::filesystem;
using testing_support::TempFolder;

std::string read_back(const std::string& path) {
  std::string out;
  EXPECT_FALSE(read_whole_file(path, out).has_value()) << path;
  return out;
}

// Whatever stands at the name, the whole-file write makes it the new file there or leaves it
// alone: a link is replaced (what it points to untouched), a replaced file keeps its
// permission bits, a folder is refused.
TEST(PendingFile, WhatStandsAtTheName) {
  TempFolder dir;
  const std::string outside = dir.file("outside");
  fs::create_directory(outside);
  const std::string victim = outside + "/victim";
  const struct {
    const char* name;
    void (*make)(const std::string& path, const std::string& victim);
    int error;  // 0: the new file is there
  } cases[] = {
      {"missing", [](const std::string&, const std::string&) {}, 0},
      {"regular",
       [](const std::string& path, const std::string&) {
         ASSERT_FALSE(write_string_to_file(path, "a longer old content"));
         fs::permissions(path, fs::perms(0604));
       },
       0},
      {"link", [](const std::string& path, const std::string& v) { fs::create_symlink(v, path); },
       0},
      {"relative_link",
       [](const std::string& path, const std::string&) {
         fs::create_symlink("outside/victim", path);
       },
       0},
      {"dangling_link",
       [](const std::string& path, const std::string&) { fs::create_symlink("nowhere", path); }, 0},
      {"link_to_folder",
       [](const std::string& path, const std::string&) { fs::create_symlink("outside", path); }, 0},
      {"folder", [](const std::string& path, const std::string&) { fs::create_directory(path); },
       EISDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(write_string_to_file(victim, "kept"));
    const std::string path = dir.file(c.name);
    c.make(path, victim);
    const auto err = write_string_to_file(path, "new");
    EXPECT_EQ(read_back(victim), "kept");
    EXPECT_EQ(fs::directory_iterator(outside)->path(), victim);
    if (c.error != 0) {
      ASSERT_TRUE(err.has_value());
      EXPECT_EQ(err->code, c.error);
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(path)));
      continue;
    }
    ASSERT_FALSE(err.has_value()) << err->description();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    EXPECT_EQ(read_back(path), "new");
    if (std::string(c.name) == "regular") {
      EXPECT_EQ(fs::status(path).permissions(), fs::perms(0604));
    }
  }
  // Nothing but the names made.
  EXPECT_EQ(dir.names().size(), std::size(cases) + 1);
}

// A file never committed is dropped, also one of an output buffer never finished (a run
// ending in an error): the name keeps its old content, and no temporary stays.
TEST(PendingFile, UncommittedFileLeavesTheNameAsItWas) {
  TempFolder dir;
  const std::string path = dir.file("report.txt");
  ASSERT_FALSE(write_string_to_file(path, "old"));
  {
    IoError error;
    PendingFile file = PendingFile::open(path, false, error);
    ASSERT_GE(file.fd(), 0);
    ASSERT_FALSE(write_all(file.fd(), "half of the new"));
  }
  for (OutBuffer::Writer writer : {OutBuffer::Writer::Caller, OutBuffer::Writer::Thread}) {
    IoError error;
    OutBuffer out(open_output_file(path, error), writer);
    out.write(std::string(3 * OutBuffer::kCapacity + 5, 'x'));
  }
  EXPECT_EQ(read_back(path), "old");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"report.txt"});
}

// A device at the name is where the output is sent: written into, and still a device.
TEST(PendingFile, DeviceAtTheNameIsWrittenInto) {
  TempFolder dir;
  const std::string path = dir.file("null");
  if (::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
    GTEST_SKIP() << "making a device is not allowed here";
  }
  ASSERT_FALSE(write_string_to_file(path, "gone"));
  EXPECT_TRUE(fs::is_character_file(fs::symlink_status(path)));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"null"});
}

}  // namespace
}  // namespace vandrel
