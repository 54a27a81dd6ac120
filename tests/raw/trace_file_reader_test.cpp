/*
 * Checks how TraceFileReader turns the bytes of one file into items: finding a byte-order mark,
 * decoding, decompressing, parsing, and telling Jaeger from OTLP documents. Most tests write a
 * file, read it through read_trace_file and compare items, error, console and report. The
 * fixture's tests use one reader for their files, so what one reading leaves in it meets the next;
 * OTLP traces are fetched from that reader afterwards. The tests of large mapped files build their
 * own readers and keep counts or digests instead of the items.
 */
#include "raw/trace_file_reader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "raw/raw_test_files.h"
#include "support/compress.h"
#include "support/temp_folder.h"
#include "utils/process_settings.h"
#include "utils/quote.h"

namespace vandrel {
namespace {

using testing_raw::contains;
using testing_raw::document_with_tag_value;
using testing_raw::FileOutcome;
using testing_raw::utf16_bytes;
using testing_raw::write_bytes;
using testing_support::gzip;
using testing_support::TempFolder;
using testing_support::zstd;

// VANDREL_SOURCE_DIR has to be a string literal, since it is joined to the next literal at compile
// time.
const std::string kRealFolder = VANDREL_SOURCE_DIR "/../shared/data/real/";

// One reader for all files of a test, as for all files of a run.
class TraceFileReaderTest : public ::testing::Test {
 protected:
  FileOutcome read(const std::string& path) { return testing_raw::read_trace_file(reader_, path); }

  TraceFileReader reader_;
};

std::string tag_text(const FileOutcome& o) {
  return o.items.at(0).spans.at(0).tags.at(0).value.as_string();
}

TEST_F(TraceFileReaderTest, RealExportsReadOrAreRefusedByTheirMissingFields) {
  if (!std::filesystem::is_directory(kRealFolder)) GTEST_SKIP() << "no real exports";
  struct Expected {
    const char* file;
    size_t traces;
    size_t spans;
  };
  // The numbers are traces, then spans. Files 16, 17 and 19 are not in this list because they are
  // the refused ones below. A result without traces (06) is a success with no items.
  const Expected readable[] = {
      {"01-trainticket-mongo422-route.json", 62, 3303},
      {"02-trainticket-springdata1522-preserve.json", 36, 3167},
      {"03-trainticket-mongo4415-preserve.json", 5, 531},
      {"04-trainticket-adminbasic-adminorder.json", 26, 113},
      {"05-trainticket-authmongo-adminorder.json", 2, 6},
      {"06-trainticket-empty-result.json", 0, 0},
      {"07-dsb-socialnetwork-15traces.json", 15, 495},
      {"08-hotrod-go-client-1trace.json", 1, 51},
      {"09-otel-python-worker-200traces.json", 200, 214},
      {"10-otel-python-outbox-worker-incomplete.json", 9, 56},
      {"11-otel-python-api-to-worker.json", 8, 51},
      {"12-otel-python-worker-es-403.json", 20, 55},
      {"13-otel-python-inference-api.json", 10, 11},
      {"14-otel-java-python-cats-with-error.json", 1, 108},
      {"15-otel-java-cats-db-fanout.json", 1, 109},
      {"18-istio-envoy-503.json", 1, 1},
      {"20-jaeger-node-bookstore.json", 1, 5},
      {"21-opentracing-tutorial-java-3services.json", 1, 5},
      {"22-jaeger-query-self-trace.json", 1, 2},
      {"23-jaeger-ui-issue115-follows-from.json", 1, 2},
      {"24-duo-rust-decimal-ids.json", 1, 4},
  };
  for (const Expected& e : readable) {
    const FileOutcome o = read(kRealFolder + e.file);
    ASSERT_TRUE(o.ok) << e.file << ": " << o.error;
    size_t spans = 0;
    for (const JaegerItem& item : o.items) spans += item.spans.size();
    EXPECT_EQ(o.items.size(), e.traces) << e.file;
    EXPECT_EQ(spans, e.spans) << e.file;
  }
  // 11 was saved with a UTF-8 byte-order mark.
  EXPECT_TRUE(contains(read(kRealFolder + "11-otel-python-api-to-worker.json").report,
                       "Found encoding Encoding { UTF-8 } for a file with size: 262152"));

  // No default is put in for total, references or data: a missing one ends the reading with the
  // place where that was noticed.
  const std::pair<const char*, const char*> refused[] = {
      {"16-otel-erlang-hellgate-ui-download.json", "missing field `total` at line 8944 column 1"},
      {"17-otel-erlang-hellgate-many-roots.json",
       "missing field `references` at line 52 column 17"},
      {"19-istio-envoy-403-single-trace-object.json", "missing field `data` at line 427 column 1"},
  };
  for (const auto& [file, error] : refused) {
    const FileOutcome o = read(kRealFolder + file);
    EXPECT_FALSE(o.ok) << file;
    EXPECT_EQ(o.error, error) << file;
  }
}

TEST_F(TraceFileReaderTest, FileWithoutMarkIsReadDirectly) {
  TempFolder folder;
  const std::string path = folder.file("plain.json");
  write_bytes(path, document_with_tag_value(R"("v")"));
  const FileOutcome o = read(path);
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(tag_text(o), "v");
  EXPECT_EQ(o.console,
            "No byte-order mark found: the trace is now read directly by the JSON reader.\n");
  EXPECT_TRUE(
      contains(o.report, "File " + quoted_path(path) + ": Failed to find encoding: No BOM"));
}

TEST_F(TraceFileReaderTest, MarkedFilesAreDecoded) {
  TempFolder folder;
  // One two-byte and one four-byte character. In UTF-16 the first is the single unit 00E9; the
  // second, U+1F600, is a pair: taking off 10000 leaves F600, which gives D83D and DE00.
  const std::string text = document_with_tag_value("\"caf\xC3\xA9 \xF0\x9F\x98\x80\"");
  const struct {
    const char* name;
    std::string bytes;
    const char* encoding;
  } files[] = {
      {"utf8.json", "\xEF\xBB\xBF" + text, "UTF-8"},
      {"le.json", "\xFF\xFE" + utf16_bytes(text, false), "UTF-16LE"},
      {"be.json", "\xFE\xFF" + utf16_bytes(text, true), "UTF-16BE"},
  };
  for (const auto& f : files) {
    const std::string path = folder.file(f.name);
    write_bytes(path, f.bytes);
    const FileOutcome o = read(path);
    ASSERT_TRUE(o.ok) << f.name << ": " << o.error;
    EXPECT_EQ(tag_text(o), "caf\xC3\xA9 \xF0\x9F\x98\x80") << f.name;
    EXPECT_EQ(o.console, "") << f.name;
    // The size is that of the whole file, its mark included.
    EXPECT_TRUE(contains(o.report,
                         "File " + quoted_path(path) + ": Found encoding Encoding { " + f.encoding +
                             " } for a file with size: " + std::to_string(f.bytes.size())))
        << o.report;
    EXPECT_FALSE(contains(o.report, "Malformed")) << f.name;
  }
}

TEST_F(TraceFileReaderTest, MalformedMarkedTextIsReplacedAndReported) {
  TempFolder folder;
  // An unpaired lead surrogate inside a text value.
  std::string le = utf16_bytes(document_with_tag_value(R"("a#b")"), false);
  // The length is given because the literal holds a NUL. In this byte order # is 23 00, and it
  // occurs nowhere else in the document.
  const size_t hash = le.find(std::string("#\0", 2));
  // The unit D800, low byte first. The next unit is b, which is no trail surrogate, so D800 alone
  // becomes U+FFFD and b is kept.
  le.replace(hash, 2, std::string("\x00\xD8", 2));
  const std::string le_path = folder.file("surrogate.json");
  write_bytes(le_path, "\xFF\xFE" + le);
  FileOutcome o = read(le_path);
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(tag_text(o),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_TRUE(
      contains(o.report, "Issues\nFile " + quoted_path(le_path) + " returned a signal Malformed"));

  // Invalid UTF-8 after a UTF-8 mark.
  const std::string utf8_path = folder.file("bad-utf8.json");
  // The literal is split because b is a hex digit and would be drawn into the escape \xFF. FF
  // occurs in no valid UTF-8, and this one byte becomes one U+FFFD.
  write_bytes(utf8_path, "\xEF\xBB\xBF" + document_with_tag_value("\"a\xFF"
                                                                  "b\""));
  o = read(utf8_path);
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(tag_text(o),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_TRUE(contains(o.report, "returned a signal Malformed"));

  // An odd last byte becomes U+FFFD after the document: not JSON white space.
  const std::string odd_path = folder.file("odd.json");
  // The document has 42 characters, so what the lone byte x turns into stands at column 43. The
  // decoding itself goes through; the error comes from the JSON reader.
  write_bytes(
      odd_path,
      "\xFF\xFE" + utf16_bytes(R"({"data":[],"total":0,"limit":0,"offset":0})", false) + "x");
  o = read(odd_path);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.error, "trailing characters at line 1 column 43");
  EXPECT_TRUE(contains(o.report, "returned a signal Malformed"));
}

TEST_F(TraceFileReaderTest, InvalidUtf8WithoutMarkFailsInTheReader) {
  TempFolder folder;
  const std::string path = folder.file("bad.json");
  write_bytes(path, "{\"data\":[],\n\"x\":\"\xC0\xAF\"}");
  const FileOutcome o = read(path);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.error, "invalid unicode code point at line 2 column 6");
}

TEST_F(TraceFileReaderTest, ShortAndMissingFiles) {
  TempFolder folder;
  const std::string empty = folder.file("empty.json");
  write_bytes(empty, "");
  FileOutcome o = read(empty);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.error, "EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(o.console,
            "Did read only 0 bytes. At least 3 needed\n"
            "No byte-order mark found: the trace is now read directly by the JSON reader.\n");
  EXPECT_TRUE(contains(o.report, "Failed to find encoding: No BOM"));

  const std::string two = folder.file("two.json");
  // The UTF-16LE mark needs only two bytes, so it is found in spite of the short read. Nothing is
  // left after it, which gives the same error as an empty file.
  write_bytes(two, "\xFF\xFE");
  o = read(two);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.error, "EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(o.console, "Did read only 2 bytes. At least 3 needed\n");
  EXPECT_TRUE(contains(o.report, "Found encoding Encoding { UTF-16LE } for a file with size: 2"));

  const std::string missing = folder.file("missing.json");
  o = read(missing);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.error, "Failed to read '" + missing + "': No such file or directory (os error 2)");
  EXPECT_EQ(o.console, "");
  EXPECT_TRUE(
      contains(o.report, "File " + quoted_path(missing) +
                             ": Failed to find encoding: No such file or directory (os error 2)"));

  // On Linux a folder can be opened for reading and fails at the first read, so here the console
  // has a line on the failed search for a mark.
  o = read(folder.path().string());
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.error,
            "Failed to read '" + folder.path().string() + "': Is a directory (os error 21)");
  EXPECT_TRUE(contains(o.console, "Failed reading BOM with error Is a directory (os error 21)\n"));
}

// Decompressed bytes go through the rules of a file's bytes: mark, decoding, short read.
TEST_F(TraceFileReaderTest, CompressedFilesAreReadLikeTheirContent) {
  TempFolder folder;
  const std::string text = document_with_tag_value("\"caf\xC3\xA9\"");
  const std::string le = "\xFF\xFE" + utf16_bytes(text, false);
  // The report gives the size after decompression: le.size(), not that of the file. In two.gz two
  // gzip members follow one another, split after the nine characters {"data":[, and have to read
  // as one document.
  const struct {
    const char* name;
    std::string bytes;
    std::string details;
    std::string console;
  } files[] = {
      {"plain.gz", gzip(text), "Failed to find encoding: No BOM",
       "No byte-order mark found: the trace is now read directly by the JSON reader.\n"},
      {"le.zst", zstd(le),
       "Found encoding Encoding { UTF-16LE } for a file with size: " + std::to_string(le.size()),
       ""},
      {"two.gz", gzip(text.substr(0, 9)) + gzip(text.substr(9)), "Failed to find encoding: No BOM",
       "No byte-order mark"},
  };
  for (const auto& f : files) {
    const std::string path = folder.file(f.name);
    write_bytes(path, f.bytes);
    const FileOutcome o = read(path);
    ASSERT_TRUE(o.ok) << f.name << ": " << o.error;
    EXPECT_EQ(tag_text(o), "caf\xC3\xA9") << f.name;
    EXPECT_EQ(o.progress, "Reading a Jaeger-trace from '" + path + "'");
    EXPECT_TRUE(contains(o.report, "File " + quoted_path(path) + ": " + f.details)) << o.report;
    // Searching back from position 0 tests for a prefix only, so further console lines are
    // allowed.
    EXPECT_EQ(o.console.rfind(f.console, 0), 0u) << o.console;
  }
  const std::string tiny = folder.file("tiny.gz");
  // The 2 bytes counted are the decompressed ones; a gzip file is never that short, with a header
  // of 10 bytes and a trailer of 8.
  write_bytes(tiny, gzip("{}"));
  const FileOutcome t = read(tiny);
  EXPECT_EQ(t.console.rfind("Did read only 2 bytes. At least 3 needed\n", 0), 0u) << t.console;
  const std::string empty = folder.file("empty.zst");
  write_bytes(empty, zstd(""));
  const FileOutcome e = read(empty);
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(e.error, "EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(e.console.rfind("Did read only 0 bytes. At least 3 needed\n", 0), 0u) << e.console;
}

// A small compressed file that expands past the bound is refused before its memory is taken.
TEST(TraceFileReader, DecompressionPastTheBoundIsRefused) {
  TempFolder folder;
  const std::string bomb = gzip(std::string(size_t{10} << 20, ' '), 12);
  // The file itself lies far below the bound of 1 MiB, so the refusal can only come from the 10
  // MiB it expands to.
  ASSERT_LT(bomb.size(), 20000u);
  const std::string path = folder.file("bomb.json.gz");
  write_bytes(path, bomb);
  TraceFileReader reader(nullptr, uint64_t{1} << 20);
  const FileOutcome o = testing_raw::read_trace_file(reader, path);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.error, "Failed to decompress '" + path + "': decompressed size exceeds 1 MiB");
}

// A document with "resourceSpans" behind a long "data" that is no Jaeger data, and a long
// member after it, is an OTLP document, with one progress line.
TEST_F(TraceFileReaderTest, OtlpMemberBehindLargeValuesMakesAnOtlpDocument) {
  TempFolder folder;
  // 5001 empty arrays, about 15000 characters, stand before the member that decides the kind of
  // document; 5001 numbers follow it.
  std::string data = "[]";
  for (int i = 0; i < 5000; ++i) data += ",[]";
  std::string tail = "1";
  for (int i = 0; i < 5000; ++i) tail += ",1";
  const std::string path = folder.file("late.json");
  write_bytes(
      path,
      R"({"data":[)" + data +
          R"(],"resourceSpans":[{"scopeSpans":[{"spans":[{"traceId":"01","spanId":"02"}]}]}],"y":[)" +
          tail + "]}");
  const FileOutcome o = read(path);
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(o.progress, "Reading OTLP spans from '" + path + "'");
  EXPECT_FALSE(contains(o.console, "Reading a Jaeger-trace")) << o.console;
  size_t traces = 0;
  RunReport report;
  // The same reader must be used: it keeps the spans past the end of read() and gives them out
  // here as traces, so the single span makes 1 trace.
  reader_.hand_over_otlp_traces([&](JaegerItem&, uint64_t) { ++traces; }, report);
  EXPECT_EQ(traces, 1u);
}

namespace mapping {

// What a reading gave: whether it succeeded, its error, the items and a digest of them.
struct Reading {
  bool ok = false;
  std::string error;
  size_t items = 0;
  std::string digest;  // the trace ids and tag values of every 1000th item
};

// Unlike read_trace_file, keeps no items, only a count and samples, so that documents of 150000
// items can be compared without holding them.
Reading read_with(TraceFileReader& reader, const std::string& path) {
  Reading r;
  RunReport report;
  ::testing::internal::CaptureStdout();
  r.ok = reader.read(
      path, 0,
      [&](JaegerItem& item) {
        // The count goes up for every item, while a sample is taken at 0, 1000, 2000 and so on:
        // 150 samples from 150000 items, but only item 0 from 12.
        if (r.items++ % 1000 == 0) {
          r.digest += item.traceID + "=" + item.spans.at(0).tags.at(0).value.as_string() + ";";
        }
      },
      report, r.error);
  ::testing::internal::GetCapturedStdout();
  return r;
}

// A document of `items` items, one per line, some tag values escaped, `tail` before its end.
std::string large_document(size_t items, const std::string& tail) {
  std::string text = R"({"data":[)";
  for (size_t i = 0; i < items; ++i) {
    if (i > 0) text += ",\n";
    const std::string id = "t" + std::to_string(i);
    // Items 0, 997, 1994 and so on have a value with escapes, so the digest of a small document,
    // which samples item 0, shows an escaped one. The envelope opens with {"data":[, 9 characters,
    // which is where the cut below starts.
    const std::string item = document_with_tag_value(
        i % 997 == 0 ? R"("esc\"aped\u00e9")" : "\"v" + std::to_string(i) + "\"", id);
    // (The item of the one-item document, without its envelope.)
    text += item.substr(9, item.find("],\"total\"") - 9);
  }
  // The total stays 1 whatever the number of items, as it is not compared with them. A tail such
  // as ,"limit":2 repeats a field, which puts a fault behind the last item.
  return text + R"(],"total":1,"limit":0,"offset":0)" + tail + "}";
}

}  // namespace mapping

// Large plain files are mapped and their pages given back behind the reading: what is read,
// and where a fault is reported, is the same as when the file is read into a buffer, also for
// a file that ends just before a page boundary (its padding lies on the next page) and for a
// marked file decoded into a copy.
TEST(TraceFileReader, MappedFilesReadAsCopiedOnes) {
  TempFolder folder;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  for (const size_t page_rest : {0, 1, 20, 63, 64, 65}) {
    std::string text = mapping::large_document(12, "");
    // Pads with blanks, which JSON allows after a document, until the size is page_rest short of a
    // multiple of 4096. With 1000 bytes on the last page and a page_rest of 20, 7172 % 4096 = 3076
    // blanks bring it to 4076. At most 4095 + 65 is taken off, so 8192 keeps the difference
    // positive.
    text.append((8192 - page_rest - text.size() % 4096) % 4096, ' ');
    files.push_back({"pages" + std::to_string(page_rest) + ".json", text});
  }
  files.push_back({"marked.json", "\xEF\xBB\xBF" + mapping::large_document(12, "")});
  files.push_back({"utf16.json",
                   "\xFF\xFE" + testing_raw::utf16_bytes(mapping::large_document(12, ""), false)});
  files.push_back({"fault.json", mapping::large_document(12, R"(,"limit":2)")});
  // Beyond the size from which files are mapped and indexed in windows; a fault at its end.
  files.push_back({"large.json", mapping::large_document(150000, "")});
  files.push_back({"large-fault.json", mapping::large_document(150000, R"(,"total":2)")});
  ASSERT_GT(files.back().second.size(), TraceFileReader::kMapFromBytes);

  // The last argument is the size from which a file is mapped: 0 maps even the small files and
  // SIZE_MAX none, while mapped_large keeps the reader's own limit.
  TraceFileReader mapped_small(nullptr, kMaxDecompressedBytes, 0);
  TraceFileReader mapped_large;
  TraceFileReader copied(nullptr, kMaxDecompressedBytes, SIZE_MAX);
  for (const auto& [name, bytes] : files) {
    const std::string path = folder.file(name);
    write_bytes(path, bytes);
    TraceFileReader& mapped = bytes.size() > (1 << 20) ? mapped_large : mapped_small;
    const mapping::Reading a = mapping::read_with(mapped, path);
    const mapping::Reading b = mapping::read_with(copied, path);
    EXPECT_EQ(a.ok, b.ok) << name;
    EXPECT_EQ(a.error, b.error) << name;
    EXPECT_EQ(a.items, b.items) << name;
    EXPECT_EQ(a.digest, b.digest) << name;
    // The file name decides the expected outcome: one that contains "fault" must fail.
    EXPECT_EQ(a.ok, name.find("fault") == std::string::npos) << name << ": " << a.error;
    // The faults lie behind the last item, so items come in either case; without this check two
    // readings that both gave nothing would pass as equal.
    EXPECT_GT(a.items, 0u) << name;
  }
}

// A mapped file truncated while it is read: the pages past its new end read as zeros instead
// of ending the process with SIGBUS, and the reading fails with the error naming the file,
// whatever the zeros made of the document.
TEST(TraceFileReader, MappedFileTruncatedWhileReadIsNamed) {
  install_mapped_input_fault_handler();
  TempFolder folder;
  const std::string path = folder.file("large.json");
  const std::string text = mapping::large_document(150000, "");
  ASSERT_GT(text.size(), TraceFileReader::kMapFromBytes);
  // Each item takes over 100 bytes, so 4 MiB lies well inside the text. The last cut takes only
  // the final 10 bytes, offset":0}; unless a page boundary falls among them, no page is lost and
  // no SIGBUS comes, yet the change has to be noticed.
  for (const off_t keep : {off_t{0}, off_t{4} << 20, static_cast<off_t>(text.size() - 10)}) {
    // Written anew each time, since the round before has cut the file.
    write_bytes(path, text);
    TraceFileReader reader;
    size_t items = 0;
    std::string error;
    RunReport report;
    ::testing::internal::CaptureStdout();
    const bool ok = reader.read(
        path, 0,
        [&](JaegerItem&) {
          if (items++ == 0) {
            EXPECT_EQ(::truncate(path.c_str(), keep), 0);
          }
        },
        report, error);
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok) << keep;
    EXPECT_EQ(error, "Failed to read '" + path + "': the file changed while it was read") << keep;
    EXPECT_GT(items, 0u);
  }
}

// A compressed document whose data ends inside it (a file cut at a member or frame boundary,
// or in the middle of one) is a damaged file, never a JSON error; a whole document that is
// wrong keeps its JSON error.
TEST_F(TraceFileReaderTest, CompressedDataThatEndsEarlyIsDamaged) {
  TempFolder folder;
  const std::string doc = mapping::large_document(40, "");
  // The cut leaves unfinished JSON, which gzip(head) packs as a complete member. The compressed
  // data is then sound in itself, and the early end shows only in the document.
  const std::string head = doc.substr(0, doc.size() / 2);
  const std::string tail = doc.substr(doc.size() / 2);
  const std::string line =
      R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"traceId":"01","spanId":"02"}]}]}]})";
  const std::string lines = line + "\n" + line + "\n";
  const std::string ends_early = "the compressed data ends early";
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;  // after "'{path}': "
  };
  // Where the member or frame itself is cut, as in the two mid- cases, the decompressor's own
  // error is expected; elsewhere the data ends inside the text. The in-a-text case stops after the
  // quote and the v of item 7's value, lines.jsonl.gz 30 characters into its third line.
  const Case cases[] = {
      {"first.json.gz", gzip(head), ends_early},
      {"first.json.zst", zstd(head), ends_early},
      {"mid-member.json.gz", (gzip(head) + gzip(tail)).substr(0, gzip(head).size() + 40),
       "truncated or corrupt gzip data"},
      {"mid-frame.json.zst", zstd(doc).substr(0, zstd(doc).size() / 2), "truncated zstd data"},
      {"in-a-text.json.gz", gzip(doc.substr(0, doc.find("\"v7\"") + 2)), ends_early},
      {"utf16.json.gz", gzip("\xFF\xFE" + utf16_bytes(head, false)), ends_early},
      {"lines.jsonl.gz", gzip(lines + line.substr(0, 30)), ends_early},
  };
  for (const Case& c : cases) {
    const std::string path = folder.file(c.name);
    write_bytes(path, c.bytes);
    const FileOutcome o = read(path);
    EXPECT_FALSE(o.ok) << c.name;
    EXPECT_EQ(o.error, "Failed to decompress '" + path + "': " + c.error) << c.name;
  }
  // Whole documents with a fault keep the reader's error.
  const std::string wrong = folder.file("wrong.json.gz");
  write_bytes(wrong, gzip(R"({"data":[],"total":1})"));
  EXPECT_EQ(read(wrong).error, "missing field `limit` at line 1 column 21");
  const std::string wrong_line = folder.file("wrong.jsonl.gz");
  // The fault is in the third line with a whole line after it, so it must not be taken for an
  // early end.
  write_bytes(wrong_line, gzip(lines + "{]\n" + line + "\n"));
  const FileOutcome o = read(wrong_line);
  EXPECT_FALSE(o.ok);
  EXPECT_FALSE(contains(o.error, ends_early)) << o.error;
}

}  // namespace
}  // namespace vandrel
