// The parse floor: reads every .json file of a folder and parses it fully with simdjson,
// touching every value and doing nothing else. No JSON tool can read the corpus faster, so
// whole runs of vandrel are measured against it.
#include <simdjson.h>

#include <cstdio>
#include <filesystem>

namespace {

uint64_t touch(simdjson::dom::element e) {
  using simdjson::dom::element_type;
  switch (e.type()) {
    case element_type::ARRAY: {
      uint64_t sum = 1;
      for (auto child : e.get_array()) sum += touch(child);
      return sum;
    }
    case element_type::OBJECT: {
      uint64_t sum = 1;
      for (auto field : e.get_object()) sum += field.key.size() + touch(field.value);
      return sum;
    }
    case element_type::STRING:
      return std::string_view(e.get_string()).size();
    case element_type::INT64:
      return static_cast<uint64_t>(int64_t(e.get_int64()));
    case element_type::UINT64:
      return uint64_t(e.get_uint64());
    case element_type::DOUBLE:
      return static_cast<uint64_t>(double(e.get_double()));
    case element_type::BOOL:
      return bool(e.get_bool()) ? 1 : 0;
    case element_type::NULL_VALUE:
      return 0;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: parse_floor FOLDER\n");
    return 2;
  }
  simdjson::dom::parser parser;
  uint64_t bytes = 0;
  uint64_t checksum = 0;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
    simdjson::padded_string json;
    if (simdjson::padded_string::load(entry.path().string()).get(json)) return 1;
    simdjson::dom::element doc;
    if (parser.parse(json).get(doc)) return 1;
    bytes += json.size();
    checksum += touch(doc);
  }
  std::printf("parsed %llu bytes (checksum %llu)\n", static_cast<unsigned long long>(bytes),
              static_cast<unsigned long long>(checksum));
  return 0;
}
