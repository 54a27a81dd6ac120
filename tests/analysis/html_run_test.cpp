// Whole runs of the built executable with --html: the page beside report.txt, its figures
// against the CSV report, hostile names, and the reading progress on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "support/run_binary.h"

namespace vandrel {
namespace {
namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::run_vandrel;
using testing_support::TempDir;
using testing_support::write_file;

// Expected markup is rebuilt here from the CSV report and searched for as exact text in
// report.html, so the small helpers must match the page byte for byte. The examples are copied
// into temporary folders first, because the executable writes its reports into the folder it
// analyses. Two runs are compared by cutting each output at its own folder path: the remaining
// pieces are equal when the path is the only difference. The terminal test starts the executable
// with fork and execv itself, since it needs standard error on a pseudo-terminal, and checks its
// standard output against a normal run.
void copy_examples(const std::string& to) {
  for (const auto& e : fs::directory_iterator(fs::path(VANDREL_SOURCE_DIR) / "examples/traces")) {
    if (e.path().extension() == ".json") fs::copy_file(e.path(), to / e.path().filename());
  }
}

// Gives one piece more than there are separators, so "a; b" cut at "; " gives two and an empty
// text gives one empty piece. Tests also use this to count: a size of 2 means exactly one
// occurrence. The separator must not be empty, or the position would never advance.
std::vector<std::string> split(const std::string& text, const std::string& sep) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (;;) {
    const size_t next = text.find(sep, pos);
    // Without a further separator next is npos, and the oversized length makes substr take the
    // whole rest.
    out.push_back(text.substr(pos, next - pos));
    if (next == std::string::npos) return out;
    pos = next + sep.size();
  }
}

// The CSV writes decimal commas and the page decimal points: "0,046" becomes "0.046". Every comma
// is replaced, so a number with grouping commas would come out wrong.
std::string point(std::string number) {
  std::replace(number.begin(), number.end(), ',', '.');
  return number;
}

// Each input character is looked at once, so the '&' of an entity just added is not escaped again:
// "a<b" gives "a&lt;b". Bytes outside ASCII pass through unchanged.
std::string html(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The table cell the page must hold for a CSV number: "1,5" gives data-v="1.5" and the text 1.5.
// For "--" the text stays and data-v is empty.
std::string cell(const std::string& csv_number) {
  const std::string v = point(csv_number);
  return "<td class=\"num\" data-v=\"" + (v == "--" ? "" : v) + "\">" + v + "</td>";
}

TEST(HtmlRun, PageBesideTheReportWithTheCsvFiguresAndNothingElseChanged) {
  TempDir plain("html_plain");
  TempDir with_page("html_page");
  copy_examples(plain.path());
  copy_examples(with_page.path());
  // Both runs get the same caching process, which leaves --html as the only option that differs.
  const auto a = run_vandrel({"--caching-process", "redis-cache", plain.path()});
  const auto b = run_vandrel({"--caching-process", "redis-cache", "--html", with_page.path()});
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_FALSE(fs::exists(plain.path() + "/report.html"));
  ASSERT_TRUE(fs::exists(with_page.path() + "/report.html"));
  // Standard output, standard error (silent: not a terminal) and every other file as without
  // the page (paths aside).
  EXPECT_EQ(split(a.out, plain.path()), split(b.out, with_page.path()));
  EXPECT_EQ(b.err, "");
  for (const char* f :
       {"report.txt", "Stats/cummulative_trace_stats.csv",
        "Stats/cummulative_trace_stats_uncorrected.csv", "Stats/cummulative_trace_stats.json"}) {
    EXPECT_EQ(split(read_file(plain.path() + "/" + f), plain.path()),
              split(read_file(with_page.path() + "/" + f), with_page.path()))
        << f;
  }

  const std::string page = read_file(with_page.path() + "/report.html");
  const std::string csv = read_file(with_page.path() + "/Stats/cummulative_trace_stats.csv");
  // These four figures belong to the set of example traces and have to change with it.
  EXPECT_NE(page.find("<dd data-figure=\"traces\">73</dd>"), std::string::npos);
  EXPECT_NE(page.find("<dd data-figure=\"endpoints\">7</dd>"), std::string::npos);
  EXPECT_NE(page.find("<dd data-figure=\"incomplete\">9</dd>"), std::string::npos);
  EXPECT_NE(page.find("<dd data-figure=\"repaired\">7</dd>"), std::string::npos);

  // Every row of the CSV's process/operation table, and the root chain of every end-point,
  // with the same count, traces, minimum, median and maximum on the page.
  const std::vector<std::string> lines = split(csv, "\n");
  // The two counters prove at the end that rows were really compared; a changed header or field
  // count would otherwise skip every check unnoticed.
  size_t operations = 0;
  size_t root_chains = 0;
  bool in_operations = false;
  for (const std::string& line : lines) {
    if (line.rfind("Process/Oper;", 0) == 0) {
      in_operations = true;
      continue;
    }
    const std::vector<std::string> f = split(line, "; ");
    // The table lasts as long as its rows have 12 fields. The first other line clears the flag, so
    // a 12-field row further down is not taken for an operation.
    if (in_operations && f.size() == 12) {
      const std::string expected =
          "<bdi>" + html(f[0]) + "</bdi></td>" + cell(f[1]) + cell(f[2]) + cell(f[3]) + cell(f[4]);
      EXPECT_NE(page.find(expected), std::string::npos) << expected;
      // This value is searched for on the whole page and not tied to its row, unlike the cells
      // above.
      EXPECT_NE(page.find(cell(f[6])), std::string::npos);
      ++operations;
    } else {
      in_operations = false;
    }
    // Call-chain rows of depth 1 that start at a root call: the end-point's median and max.
    // (The first field holds Call_chain and cc_hash, joined by ";".)
    if (f.size() == 19 && f[4] == "1" && f[1] == f[2] &&
        csv.find("(\"" + f[1] + "\", ") != std::string::npos) {
      // The closing link tag is part of the search text, which picks the row where the name is a
      // link. Cutting at the next row end keeps the figures of other rows out of the check.
      const size_t row = page.find("<bdi>" + html(f[1]) + "</bdi></a></td>");
      ASSERT_NE(row, std::string::npos) << f[1];
      const std::string tr = page.substr(row, page.find("</tr>", row) - row);
      EXPECT_NE(tr.find(cell(f[10]) + cell(f[12])), std::string::npos) << tr;
      ++root_chains;
    }
  }
  EXPECT_GT(operations, 50u);
  // One root chain for each of the 7 end-points the page counts above.
  EXPECT_EQ(root_chains, 7u);
}

// Escapes only quotes and backslashes, so the text must hold no control characters: \N becomes
// "\\N" in the document.
std::string json_text(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The names try to close the script and style elements and to break out of a quoted attribute.
// They arrive as service names, an operation name and a command-line value.
TEST(HtmlRun, HostileNamesAreShownAsTextAndNeverAsMarkup) {
  const std::string front = "</script><script>window.pwned=1</script>";
  const std::string back = "\\N\\G \"><img src=x onerror=alert(1)> \xF0\x9F\x94\xA5";
  const std::string rtl = "\xE2\x80\xAE\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D</style>";
  // Only the operation name goes through json_text; the other arguments are pasted in as they are
  // and must need no escaping. An empty parent leaves the references empty and makes a root.
  const auto span = [](const std::string& id, const std::string& parent, const std::string& op,
                       const std::string& pid, const std::string& kind) {
    std::string s = R"({"traceID":"t1","spanID":")" + id + R"(","operationName":)" + json_text(op) +
                    R"(,"references":[)";
    if (!parent.empty()) s += R"({"refType":"CHILD_OF","traceID":"t1","spanID":")" + parent + "\"}";
    return s + R"(],"startTime":1700000000000000,"duration":1000,"tags":[{"key":"span.kind",)" +
           R"("type":"string","value":")" + kind + R"("}],"logs":[],"processID":")" + pid + "\"}";
  };
  TempDir dir("html_hostile");
  write_file(dir.path() + "/a.json",
             R"({"data":[{"traceID":"t1","spans":[)" + span("a", "", "in<b>", "p1", "server") +
                 "," + span("b", "a", "out", "p1", "client") + "," +
                 span("c", "b", rtl, "p2", "server") + R"(],"processes":{"p1":{"serviceName":)" +
                 json_text(front) + R"(,"tags":[]},"p2":{"serviceName":)" + json_text(back) +
                 R"(,"tags":[]}}}],"total":0,"limit":0,"offset":0,"errors":null})");
  const auto r = run_vandrel({"--html", "--caching-process", back, dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page = read_file(dir.path() + "/report.html");
  // Two pieces mean one occurrence, the page's own element. A name written without escaping would
  // add another.
  EXPECT_EQ(split(page, "<script").size(), 2u);
  EXPECT_EQ(split(page, "</script").size(), 2u);
  EXPECT_EQ(split(page, "</style").size(), 2u);
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_NE(page.find(html(front)), std::string::npos);
  EXPECT_NE(page.find(html(back)), std::string::npos);
  EXPECT_NE(page.find(html(rtl)), std::string::npos);
}

// Runs vandrel with standard error on a terminal (a pseudo-terminal) and standard output into
// a file; returns what the terminal showed.
std::string run_on_terminal(const std::vector<std::string>& args, const std::string& out_path) {
  int master = -1;
  int slave = -1;
  // This text is returned as if the terminal had shown it, so the caller's checks fail and print
  // the reason.
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "no pty";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(master);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(slave, 2);
    // execv takes pointers to writable characters, so the arguments are copied into strings that
    // stay alive until the call, and the list has to end with a null pointer.
    std::vector<std::string> copies = args;
    std::vector<char*> argv = {const_cast<char*>(VANDREL_BINARY)};
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(VANDREL_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(slave);
  // The parent's copy of the slave end is closed by now. While it was open, the read below would
  // wait forever after the child's exit.
  std::string shown;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child has closed its side
    shown.append(buffer, static_cast<size_t>(n));
  }
  ::close(master);
  // The child is waited for only after the terminal was read to its end: a child blocked on a full
  // terminal buffer would never exit.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return shown;
}

TEST(HtmlRun, ProgressOnATerminalOnlyAndClearedAtTheEnd) {
  TempDir tty("progress_tty");
  TempDir file("progress_file");
  copy_examples(tty.path());
  copy_examples(file.path());
  // The output file lies outside the analysed folder, so it is not among the files the run finds
  // there; the process id keeps test processes running side by side apart.
  const std::string out_path = tty.path() + "/../progress_stdout_" + std::to_string(::getpid());
  const std::string shown = run_on_terminal({tty.path()}, out_path);
  const auto plain = run_vandrel({file.path()});
  ASSERT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err, "");
  // The terminal: the line (drawn at once, then at most every 100 ms: a run this short may show
  // only the first one) with the files and bytes to read, cleared at the end.
  EXPECT_NE(shown.find("\rreading files 0/3, 0.0/0.7 MB, "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" MB/s\x1b[K\r"), std::string::npos);
  // With fewer than 4 characters the subtraction below would wrap around and substr would throw.
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\x1b[K");
  // Standard output as ever.
  EXPECT_EQ(split(read_file(out_path), tty.path()), split(plain.out, file.path()));
  fs::remove(out_path);
}

}  // namespace
}  // namespace vandrel
