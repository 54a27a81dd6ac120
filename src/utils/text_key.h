// Texts as keys of hash maps, looked up by view or with their hash worked out beforehand (a
// span's names serve several lookups). The hash is std::hash<std::string>'s, so a map keeps
// the order it would have with std::hash; and since hashing a text is not declared noexcept,
// the maps keep the hash codes in their nodes, as they do with std::hash.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace vandrel {

inline size_t text_hash(std::string_view text) {
  return std::hash<std::string_view>{}(text);
}

// A text with its text_hash.
struct HashedText {
  std::string_view text;
  size_t hash = 0;
};

struct TextKeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return text_hash(text); }
  size_t operator()(const HashedText& key) const { return key.hash; }
};

struct TextKeyEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
  bool operator()(const HashedText& a, std::string_view b) const { return a.text == b; }
  bool operator()(std::string_view a, const HashedText& b) const { return a == b.text; }
};

}  // namespace vandrel
