/*
 * Maps keys to lists of call chains held in memory over a folder of text files. Lookups and
 * updates both go through load_entry, which reads a key's file once and remembers the outcome, a
 * missing file included. Updates mark an entry modified only when a chain that can be written is
 * new. Writing happens in two steps: take_changed_files turns modified entries into plain texts,
 * then write_call_chain_files merges these with the files on disk under a folder lock. Failures
 * and skipped files travel back in CChainFilesWritten, and release reports and raises them.
 */
#include "stats/call_chain/cchain_cache.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <system_error>
#include <unordered_set>

#include "stats/call_chain/file.h"
#include "utils/durable_files.h"
#include "utils/fatal.h"
#include "utils/file_lock.h"
#include "utils/fs.h"
#include "utils/quote.h"
#include "utils/utf8.h"

namespace vandrel {
namespace fs = std::filesystem;
namespace {

// The key goes into the name as it is, so path separators must already be replaced, as
// str_to_cache_key does. The suffix is appended to the text, so dots in a key survive: "svc.v1"
// gives "svc.v1.cchain".
fs::path cchain_file_path(const fs::path& folder, const std::string& key) {
  return folder / (key + ".cchain");
}

void report_kept(std::string_view path, ReportSink& sink) {
  sink.report(ReportSection::Issues,
              fmt::format("Call-chain file '{}' kept as it is: it could not be read", path));
}

// Key identity by pointer into a chain list, hashed and compared by value.
struct KeyPtrHash {
  size_t operator()(const CChainStatsKey* key) const { return CChainStatsKeyHash()(*key); }
};
struct KeyPtrEq {
  bool operator()(const CChainStatsKey* a, const CChainStatsKey* b) const { return *a == *b; }
};

}  // namespace

// Keys are compared with the chains held before the call, not with each other. New ones are
// gathered in `added` first, because `known` points into `chains` and growing that vector during
// the loop could leave the pointers dangling.
void EndPointCChains::update_chains(std::vector<CChainStatsKey> keys) {
  std::unordered_set<const CChainStatsKey*, KeyPtrHash, KeyPtrEq> known;
  known.reserve(chains.size());
  for (const CChainStatsKey& key : chains) known.insert(&key);
  std::vector<CChainStatsKey> added;
  for (CChainStatsKey& key : keys) {
    if (!known.contains(&key)) added.push_back(std::move(key));
  }
  // Leaves `modified` as it was when nothing is new, so an unchanged entry causes no write.
  if (added.empty()) return;
  chains.insert(chains.end(), std::make_move_iterator(added.begin()),
                std::make_move_iterator(added.end()));
  modified = true;
}

std::string EndPointCChains::stored_text() const {
  std::string text;
  for_each_stored([&](const CChainStatsKey& chain) {
    if (!text.empty()) text += '\n';  // (a line is never empty)
    append_call_chain_key(text, chain.call_chain, chain.caching_process, chain.is_leaf);
  });
  return text;
}

namespace {

void write_text(DurableFiles& batch, const fs::path& folder, const std::string& key,
                std::string_view text) {
  const std::string path = path_to_text(cchain_file_path(folder, key));
  // A true result from add means the file could not be written.
  if (batch.add(path, text)) fatal("Failed to write cchain-files.");
}

}  // namespace

void EndPointCChains::write_call_chain(DurableFiles& batch, const fs::path& folder,
                                       const std::string& key) const {
  write_text(batch, folder, key, stored_text());
}

CChainEndPointCache::CChainEndPointCache(const fs::path& folder, ReportSink& sink) : sink_(sink) {
  std::error_code ec;
  // A path with an embedded NUL would be cut short by the system calls and could name another
  // folder, so it is not resolved at all. An empty path, a NUL and a failed canonical all leave
  // folder_ empty and end in the one fatal error below.
  if (!folder.empty() && folder.native().find('\0') == std::string::npos) {
    folder_ = fs::canonical(folder, ec);
  }
  if (folder_.empty()) {
    fatal(fmt::format(
        "Failed to build a Call-Chain cache from folder '{}'. Did you set the -c flag correctly?",
        lossy_utf8(folder.native())));
  }
}

// An exception leaving a destructor would terminate the program, so all are swallowed here. After
// an earlier release the entries are gone and this one finds nothing to write.
CChainEndPointCache::~CChainEndPointCache() {
  try {
    release();
  } catch (...) {
  }
}

// Replaces byte for byte, so the length stays the same: "svc/get:item" becomes "svc_get_item". The
// four characters are ASCII, which never occurs inside a multi-byte UTF-8 sequence, so other text
// is left intact.
void CChainEndPointCache::str_to_cache_key(std::string_view root_call, std::string& key) {
  key.assign(root_call);
  for (char& c : key) {
    if (c == '/' || c == ':' || c == ';' || c == '\\') c = '_';
  }
}

std::string CChainEndPointCache::str_to_cache_key(std::string_view root_call) {
  std::string key;
  str_to_cache_key(root_call, key);
  return key;
}

// The returned reference stays valid while other keys are loaded, since an unordered_map does not
// move its elements on growth; erasing the entry or clearing the map ends it.
std::optional<EndPointCChains>& CChainEndPointCache::load_entry(const std::string& key) {
  auto it = entries_.find(key);
  if (it != entries_.end()) return it->second;

  const fs::path path = cchain_file_path(folder_, key);
  std::optional<EndPointCChains> entry;
  if (is_regular_file(path.native())) {
    IoError error;
    entry = read_cchain_file(path.native(), &error, sink_);
    if (!entry) {
      sink_.report(ReportSection::Issues, fmt::format("Loading of entry '{}' failed with error: {}",
                                                      key, error.description()));
      report_kept(lossy_utf8(path.native()), sink_);
      // Remembered apart from the entry, which stays empty, so that create_update_entry can mark
      // chains learned later as not to be written over this file.
      kept_files_.insert(key);
    }
  } else {
    sink_.report(
        ReportSection::Details,
        fmt::format("Could not find '{}' so no call-chain available", lossy_utf8(path.native())));
  }
  // An empty result is stored as well, so a missing or unreadable file is tried and reported once,
  // not on each request.
  return entries_.emplace(key, std::move(entry)).first->second;
}

const EndPointCChains* CChainEndPointCache::get_entry(const std::string& key) {
  const auto& entry = load_entry(key);
  return entry ? &*entry : nullptr;
}

// Adds chains to an entry, creating it when there is none, then checks the added ones for
// storability. With 3 chains loaded and 2 new ones, known is 3 and only positions 3 and 4 are
// checked; for a created entry known is 0 and all are.
void CChainEndPointCache::create_update_entry(const std::string& key,
                                              std::vector<CChainStatsKey> keys) {
  auto& entry = load_entry(key);
  size_t known = 0;
  bool was_modified = false;
  if (entry) {
    known = entry->chains.size();
    was_modified = entry->modified;
    entry->update_chains(std::move(keys));
  } else {
    entry.emplace();
    entry->chains = std::move(keys);
    entry->modified = true;
    entry->file_kept = kept_files_.contains(key);
  }
  // Only chains new to the entry are checked: the file's own read back as themselves. The
  // unstorable ones stay known for this run (the repair may use them) but are not written,
  // and a file changes only for a chain that is.
  const bool told = !entry->unstorable.empty();
  bool stored = false;
  for (size_t i = known; i < entry->chains.size(); ++i) {
    if (reads_back_from_file(entry->chains[i], line_)) {
      stored = true;
    } else {
      // Positions are pushed in rising order and lie beyond those of earlier calls, which keeps
      // the list ascending as for_each_stored needs.
      entry->unstorable.push_back(static_cast<uint32_t>(i));
    }
  }
  // Overrides the flag set by update_chains, which counts unstorable chains too. A change still
  // waiting from before is kept through was_modified.
  entry->modified = was_modified || stored;
  // Reported once per entry: `told` is true when an earlier call had already found an unstorable
  // chain.
  if (!told && !entry->unstorable.empty()) {
    sink_.report(ReportSection::Issues,
                 fmt::format("Chain of end-point '{}' not stored: a name in it cannot be written "
                             "to a call-chain file",
                             key));
  }
}

// Tells apart a key never requested (loaded is false) from one requested without a readable file
// (loaded is true, entry empty), since restore treats them differently.
CChainEndPointCache::SavedEntry CChainEndPointCache::save_entry(const std::string& key) const {
  const auto it = entries_.find(key);
  if (it == entries_.end()) return SavedEntry{key, false, std::nullopt};
  return SavedEntry{key, true, it->second};
}

void CChainEndPointCache::restore(SavedEntry saved) {
  if (saved.loaded) {
    entries_[saved.key] = std::move(saved.entry);
  } else {
    // The key was not in the map when saved, so it is removed again and the next request goes back
    // to the file.
    entries_.erase(saved.key);
  }
}

// Entries whose file is kept are skipped and stay marked as modified, which has no effect as each
// later call skips them too.
std::vector<CChainFileToWrite> CChainEndPointCache::take_changed_files() {
  std::vector<CChainFileToWrite> files;
  for (auto& [key, entry] : entries_) {
    if (!entry || !entry->modified || entry->file_kept) continue;
    files.push_back({key, entry->stored_text(), entry->loaded_from});
    entry->modified = false;
  }
  return files;
}

namespace {

constexpr const char* kLockFileName = ".vandrel.lock";

// The chains of a file's text: each line reads back as the chain it was made from.
std::vector<CChainStatsKey> chains_of(std::string_view text) {
  std::vector<CChainStatsKey> chains;
  DroppedLines dropped;
  while (!text.empty()) {
    // Without a further line feed, find gives npos and the minimum takes the rest of the text. For
    // "a\nb" the first round cuts "a" and drops 2 bytes, the second cuts "b" and drops 1, which
    // ends the loop.
    const size_t end = std::min(text.find('\n'), text.size());
    chains.push_back(CChainStatsKey::parse(trim_unicode_white_space(text.substr(0, end)), dropped));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return chains;
}

// The file's chains as on disk now, then those of `mine` not among them; empty when `mine`
// begins with the file's chains (the file is as it was loaded, or was written by this run's
// chains before): then `mine` is the file.
std::vector<CChainStatsKey> merged(std::vector<CChainStatsKey> disk,
                                   std::vector<CChainStatsKey> mine) {
  if (mine.size() >= disk.size() && std::equal(disk.begin(), disk.end(), mine.begin())) return {};
  std::vector<CChainStatsKey> out = std::move(disk);
  // Room for both lists up front means push_back never reallocates, which would invalidate the
  // pointers in `known`.
  out.reserve(out.size() + mine.size());  // (the set points into it)
  std::unordered_set<const CChainStatsKey*, KeyPtrHash, KeyPtrEq> known;
  known.reserve(out.capacity());
  for (const CChainStatsKey& key : out) known.insert(&key);
  for (CChainStatsKey& chain : mine) {
    if (known.contains(&chain)) continue;
    out.push_back(std::move(chain));
    known.insert(&out.back());
  }
  return out;
}

// Writes one changed file over what is on disk now. False when the file exists but cannot be
// read: it is left as it is.
bool write_merged(DurableFiles& batch, const fs::path& folder, const CChainFileToWrite& file) {
  const std::string path = path_to_text(cchain_file_path(folder, file.key));
  // An equal stamp shows that nobody changed the file since it was loaded, so its chains are
  // already in the text and reading it again is spared.
  if (!is_regular_file(path) || (file.loaded_from && file_stamp(path) == file.loaded_from)) {
    write_text(batch, folder, file.key, file.text);  // (no file, or the one loaded)
    return true;
  }
  IoError error;
  DroppedLines dropped;  // (what the file reports was reported when it was loaded)
  std::optional<EndPointCChains> disk = read_cchain_file(path, &error, dropped);
  if (!disk) {
    // The file can vanish between the check above and the read. Only that case counts as no file;
    // another error leaves the file alone.
    if (error.code != ENOENT) return false;
    write_text(batch, folder, file.key, file.text);  // (removed meanwhile)
    return true;
  }
  EndPointCChains out;
  out.chains = merged(std::move(disk->chains), chains_of(file.text));
  if (out.chains.empty()) {
    write_text(batch, folder, file.key, file.text);
  } else {
    out.write_call_chain(batch, folder, file.key);
  }
  return true;
}

}  // namespace

CChainFilesWritten write_call_chain_files(const fs::path& folder,
                                          const std::vector<CChainFileToWrite>& files) {
  CChainFilesWritten written;
  // Returns before the lock is taken, so a run without changes does not touch the folder.
  if (files.empty()) return written;
  IoError error;
  const std::optional<FileLock> lock = FileLock::take((folder / kLockFileName).native(), error);
  if (!lock) {
    written.failure = std::make_exception_ptr(FatalError("Failed to write cchain-files."));
    return written;
  }
  DurableFiles batch;  // (committed while the lock is held)
  for (const CChainFileToWrite& file : files) {
    try {
      if (!write_merged(batch, folder, file)) {
        written.kept.push_back(lossy_utf8(cchain_file_path(folder, file.key).native()));
      }
    } catch (const FatalError&) {
      // One file's failure does not stop the loop; the first is held for the caller and later ones
      // are dropped.
      if (!written.failure) written.failure = std::current_exception();
    }
  }
  if (batch.commit() && !written.failure) {
    written.failure = std::make_exception_ptr(FatalError("Failed to write cchain-files."));
  }
  return written;
}

void CChainEndPointCache::release(CChainFilesWritten apart) {
  const std::vector<CChainFileToWrite> files = take_changed_files();
  // Cleared before writing, so a release that fails is not repeated by the destructor.
  entries_.clear();
  // Every changed file is attempted; the first failure is raised after the others.
  const CChainFilesWritten written_now = write_call_chain_files(folder_, files);
  // Kept files are reported before anything is rethrown, or a failure would hide them.
  for (const std::string& path : apart.kept) report_kept(path, sink_);
  for (const std::string& path : written_now.kept) report_kept(path, sink_);
  if (apart.failure) std::rethrow_exception(apart.failure);
  if (written_now.failure) std::rethrow_exception(written_now.failure);
}

void CChainEndPointCache::release_after(const FatalError& error, CChainFilesWritten apart) {
  try {
    release(std::move(apart));
  } catch (const FatalError& failure) {
    // Both errors are joined into one; without a write failure the original error is thrown below.
    throw FatalError(error, failure);
  }
  throw error;
}

}  // namespace vandrel
