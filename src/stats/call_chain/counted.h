// Counted: a key -> count multiset without defined order, for the error-log texts and the HTTP
// status codes of call-chain and process/operation statistics.
//
// Nearly every chain and operation sees one or two distinct codes or texts, and a node map per
// value cost a cache miss or two on every failing span, so the keys are kept in a short list in
// order of first sight, found by a scan (by an index once the list is long). They are listed
// in the order a std::unordered_map given the same keys would list them: that map's order
// depends only on the order in which new keys arrived, so it is rebuilt from the list when
// there is more than one. Most chains see none at all, so the list and its index are kept
// out of line, made with the first entry: an empty one costs a pointer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "utils/text_key.h"

namespace vandrel {

template <typename K>
struct Counted;

// Texts looked up by view, hashed as std::hash<std::string> hashes them (so the maps keep the
// order they would have with it).
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const noexcept { return text_hash(text); }
};

using CountedTexts = std::unordered_map<std::string, uint64_t, TextHash, std::equal_to<>>;

// Error-log texts, given with their hash (computed once per trace, not once per count).
template <>
struct Counted<std::string> {
  // Raises the count of `text` by `n`, copying the text when it is new.
  void add(HashedText text, uint64_t n = 1);
  void add(std::string_view text, uint64_t n = 1) { add(HashedText{text, text_hash(text)}, n); }

  size_t size() const { return body_ ? body_->entries.size() : 0; }
  // The texts as a hash map of the same insertions.
  CountedTexts map() const;

  // Calls f(text, count) for each entry in the order of map().
  template <typename F>
  void for_each(F&& f) const {
    if (!body_) return;
    if (body_->entries.size() == 1) {
      f(body_->entries.front().text, body_->entries.front().count);
      return;
    }
    for (const auto& [text, count] : map()) f(text, count);
  }

 private:
  struct Entry {
    std::string text;
    size_t hash;
    uint64_t count;
  };
  static constexpr size_t kScanLimit = 16;

  struct Body {
    std::vector<Entry> entries;  // in order of first sight
    std::unique_ptr<std::unordered_multimap<size_t, uint32_t>>
        index;  // hash -> position, when long
  };
  std::unique_ptr<Body> body_;  // made with the first entry
};

template <>
struct Counted<int16_t> {
  struct Entry {
    int16_t code;
    uint64_t count;
  };

  // Raises the count of `code` by `n`, inserting it when absent.
  void add(int16_t code, uint64_t n = 1);

  size_t size() const { return body_ ? body_->entries.size() : 0; }
  // The codes as a hash map of the same insertions.
  std::unordered_map<int16_t, uint64_t> map() const;

  // Calls f(code, count) for each entry in the order of map().
  template <typename F>
  void for_each(F&& f) const {
    if (!body_) return;
    if (body_->entries.size() == 1) {
      f(body_->entries.front().code, body_->entries.front().count);
      return;
    }
    for (const auto& [code, count] : map()) f(code, count);
  }

 private:
  static constexpr size_t kScanLimit = 16;

  struct Body {
    std::vector<Entry> entries;                                    // in order of first sight
    std::unique_ptr<std::unordered_map<int16_t, uint32_t>> index;  // code -> position, when long
  };
  std::unique_ptr<Body> body_;  // made with the first entry
};

// Adds every entry of `from` to `into` in from's listed order, as iterating its map and
// adding would.
void merge_counted(Counted<int16_t>& into, const Counted<int16_t>& from);
void merge_counted(Counted<std::string>& into, const Counted<std::string>& from);

}  // namespace vandrel
