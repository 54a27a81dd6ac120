// The end-point cache over the call-chain folder: each end-point's known call chains,
// loaded from its ".cchain" file on first use, extended from complete traces, and written
// back on release when changed.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "stats/call_chain/call.h"
#include "utils/durable_files.h"
#include "utils/fatal.h"
#include "utils/report.h"

namespace vandrel {

// The version of a file that was read: any write or replacement of the file changes it.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

struct EndPointCChains {
  std::vector<CChainStatsKey> chains;
  bool modified = false;
  // Positions in `chains`, ascending, of the chains whose line would read back as another
  // chain or none: known for this run only, never written.
  std::vector<uint32_t> unstorable;
  // The end-point's file exists but could not be read: it is never written.
  bool file_kept = false;
  // The version of the file the chains were loaded from, if any: when the file is still that
  // one at the write, it need not be read again to be merged with.
  std::optional<FileStamp> loaded_from;

  // Calls `fn` with each chain that is written, in order: all but the unstorable ones.
  template <typename Fn>
  void for_each_stored(Fn&& fn) const {
    size_t next_unstorable = 0;
    for (size_t i = 0; i < chains.size(); ++i) {
      if (next_unstorable < unstorable.size() && unstorable[next_unstorable] == i) {
        ++next_unstorable;
      } else {
        fn(chains[i]);
      }
    }
  }

  // Appends the keys not yet known (in order); sets `modified` when any was new.
  void update_chains(std::vector<CChainStatsKey> keys);
  // The text of the file: one line per chain written, in order, no line feed after the last.
  std::string stored_text() const;
  // Writes folder/<key>.cchain into `batch`, which puts it in place when committed, the
  // unstorable chains left out; fatal error "Failed to write cchain-files." when writing fails.
  void write_call_chain(DurableFiles& batch, const std::filesystem::path& folder,
                        const std::string& key) const;
};

// A changed entry's file, folder/<key>.cchain: its text (`stored_text`, far smaller than the
// keys), and the version of the file its chains were loaded from, if any.
struct CChainFileToWrite {
  std::string key;
  std::string text;
  std::optional<FileStamp> loaded_from;
};
// What writing the changed files came to: the first failure, and the files left as they
// were because they could not be read.
struct CChainFilesWritten {
  std::exception_ptr failure;
  std::vector<std::string> kept;  // their paths
};
// Writes each file (every one is attempted, all made durable together) while holding the
// folder's lock, merged with the file as it is now: its chains, then those of `files` not
// among them, in order. So runs that share the folder keep each other's chains.
CChainFilesWritten write_call_chain_files(const std::filesystem::path& folder,
                                          const std::vector<CChainFileToWrite>& files);

class CChainEndPointCache {
 public:
  // Fatal error "Failed to build a Call-Chain cache from folder '{}'. ..." when the folder
  // cannot be resolved. What loading the files finds goes to `sink`, which outlives the cache.
  CChainEndPointCache(const std::filesystem::path& folder, ReportSink& sink);
  // Releases the cache (writes the modified entries) if neither `release` nor
  // `release_after` was called; a failure then goes unreported (nothing may escape here).
  ~CChainEndPointCache();
  CChainEndPointCache(const CChainEndPointCache&) = delete;
  CChainEndPointCache& operator=(const CChainEndPointCache&) = delete;

  static std::string str_to_cache_key(std::string_view root_call);
  // The same into `key`, whose memory is reused.
  static void str_to_cache_key(std::string_view root_call, std::string& key);

  // The entry of an end-point key, loading its file on first request; nullptr when absent.
  const EndPointCChains* get_entry(const std::string& key);
  void create_update_entry(const std::string& key, std::vector<CChainStatsKey> keys);

  // The state of one entry, to be put back by `restore`: for a caller that learns ahead of a
  // step which, failing, ends the run before the learning would have happened.
  struct SavedEntry {
    std::string key;
    bool loaded = false;
    std::optional<EndPointCChains> entry;
  };
  SavedEntry save_entry(const std::string& key) const;
  void restore(SavedEntry saved);

  // The files of the modified entries, their texts made to be written apart from the cache (on
  // another thread while the cache is still read); the entries count as unmodified from then on, so
  // `release` writes them no more. Call once no entry changes any more.
  std::vector<CChainFileToWrite> take_changed_files();
  // Writes the file of every modified entry and empties the cache. `apart`: the outcome of
  // writing the files taken before, reported and raised here (taken earlier, they come
  // first).
  void release(CChainFilesWritten apart = {});
  // Releases the cache while `error` ends the run, then raises the error again: the changed
  // files are still written, and a failure to write them is told after the error's own
  // message, on a line of its own.
  [[noreturn]] void release_after(const FatalError& error, CChainFilesWritten apart = {});

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::optional<EndPointCChains>& load_entry(const std::string& key);

  std::filesystem::path folder_;
  ReportSink& sink_;
  std::unordered_map<std::string, std::optional<EndPointCChains>> entries_;
  // The keys whose file exists but could not be read.
  std::unordered_set<std::string> kept_files_;
  std::string line_;  // the line of a chain being checked
};

}  // namespace vandrel
