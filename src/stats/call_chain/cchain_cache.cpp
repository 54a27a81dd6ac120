#include "stats/call_chain/cchain_cache.h"

#include <fmt/format.h>

#include <exception>
#include <system_error>
#include <unordered_set>

#include "stats/call_chain/file.h"
#include "utils/durable_files.h"
#include "utils/fatal.h"
#include "utils/fs.h"
#include "utils/quote.h"
#include "utils/utf8.h"

namespace vandrel {
namespace fs = std::filesystem;
namespace {

fs::path cchain_file_path(const fs::path& folder, const std::string& key) {
  return folder / (key + ".cchain");
}

// Key identity by pointer into a chain list, hashed and compared by value.
struct KeyPtrHash {
  size_t operator()(const CChainStatsKey* key) const { return CChainStatsKeyHash()(*key); }
};
struct KeyPtrEq {
  bool operator()(const CChainStatsKey* a, const CChainStatsKey* b) const { return *a == *b; }
};

}  // namespace

void EndPointCChains::update_chains(std::vector<CChainStatsKey> keys) {
  std::unordered_set<const CChainStatsKey*, KeyPtrHash, KeyPtrEq> known;
  known.reserve(chains.size());
  for (const CChainStatsKey& key : chains) known.insert(&key);
  std::vector<CChainStatsKey> added;
  for (CChainStatsKey& key : keys) {
    if (!known.contains(&key)) added.push_back(std::move(key));
  }
  if (added.empty()) return;
  chains.insert(chains.end(), std::make_move_iterator(added.begin()),
                std::make_move_iterator(added.end()));
  modified = true;
}

void EndPointCChains::write_call_chain(DurableFiles& batch, const fs::path& folder,
                                       const std::string& key) const {
  const std::string path = path_to_text(cchain_file_path(folder, key));
  std::string text;
  for (size_t i = 0; i < chains.size(); ++i) {
    if (i > 0) text += '\n';
    append_call_chain_key(text, chains[i].call_chain, chains[i].caching_process, chains[i].is_leaf);
  }
  if (batch.add(path, text)) fatal("Failed to write cchain-files.");
}

CChainEndPointCache::CChainEndPointCache(const fs::path& folder, ReportSink& sink) : sink_(sink) {
  std::error_code ec;
  if (!folder.empty() && folder.native().find('\0') == std::string::npos) {
    folder_ = fs::canonical(folder, ec);
  }
  if (folder_.empty()) {
    fatal(fmt::format(
        "Failed to build a Call-Chain cache from folder '{}'. Did you set the -c flag correctly?",
        lossy_utf8(folder.native())));
  }
}

CChainEndPointCache::~CChainEndPointCache() {
  try {
    release();
  } catch (...) {
  }
}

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
    }
  } else {
    sink_.report(
        ReportSection::Details,
        fmt::format("Could not find '{}' so no call-chain available", lossy_utf8(path.native())));
  }
  return entries_.emplace(key, std::move(entry)).first->second;
}

const EndPointCChains* CChainEndPointCache::get_entry(const std::string& key) {
  const auto& entry = load_entry(key);
  return entry ? &*entry : nullptr;
}

void CChainEndPointCache::create_update_entry(const std::string& key,
                                              std::vector<CChainStatsKey> keys) {
  auto& entry = load_entry(key);
  if (entry) {
    entry->update_chains(std::move(keys));
  } else {
    entry = EndPointCChains{std::move(keys), true};
  }
}

CChainEndPointCache::SavedEntry CChainEndPointCache::save_entry(const std::string& key) const {
  const auto it = entries_.find(key);
  if (it == entries_.end()) return SavedEntry{key, false, std::nullopt};
  return SavedEntry{key, true, it->second};
}

void CChainEndPointCache::restore(SavedEntry saved) {
  if (saved.loaded) {
    entries_[saved.key] = std::move(saved.entry);
  } else {
    entries_.erase(saved.key);
  }
}

std::vector<CChainFileToWrite> CChainEndPointCache::take_changed_files() {
  std::vector<CChainFileToWrite> files;
  for (auto& [key, entry] : entries_) {
    if (!entry || !entry->modified) continue;
    files.push_back({key, *entry});
    entry->modified = false;
  }
  return files;
}

std::exception_ptr write_call_chain_files(const fs::path& folder,
                                          const std::vector<CChainFileToWrite>& files) {
  std::exception_ptr failure;
  DurableFiles batch;
  for (const CChainFileToWrite& file : files) {
    try {
      file.chains.write_call_chain(batch, folder, file.key);
    } catch (const FatalError&) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (batch.commit() && !failure) {
    failure = std::make_exception_ptr(FatalError("Failed to write cchain-files."));
  }
  return failure;
}

void CChainEndPointCache::release(std::exception_ptr failed_apart) {
  const std::vector<CChainFileToWrite> files = take_changed_files();
  entries_.clear();
  // Every changed file is attempted; the first failure is raised after the others.
  const std::exception_ptr failure = write_call_chain_files(folder_, files);
  if (failed_apart) std::rethrow_exception(failed_apart);
  if (failure) std::rethrow_exception(failure);
}

void CChainEndPointCache::release_after(const FatalError& error, std::exception_ptr failed_apart) {
  try {
    release(std::move(failed_apart));
  } catch (const FatalError& failure) {
    throw FatalError(error.message() + '\n' + failure.message());
  }
  throw error;
}

}  // namespace vandrel
