// Reading a Jaeger document held in memory through the reader the program runs: the text is
// put into a padded buffer, as the bytes of a file are, and each item handed over is kept.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "raw/jaeger_document_reader.h"
#include "raw/padded_buffer.h"

namespace vandrel::testing_support {

struct ReadDocument {
  bool ok = false;
  JaegerTrace document;           // the fields other than the items
  std::vector<JaegerItem> items;  // as handed over, also those before a fault
  std::string error;              // the description of the fault
};

inline ReadDocument read_document(JaegerDocumentReader& reader, std::string_view json) {
  PaddedBuffer text;
  if (!json.empty()) std::memcpy(text.reserve(json.size()), json.data(), json.size());
  text.set_size(json.size());
  ReadDocument out;
  JsonReadError error;
  out.ok = reader.read(
      text.view(), [&](JaegerItem& item) { out.items.push_back(item); }, out.document, error);
  out.error = std::move(error.description);
  return out;
}

}  // namespace vandrel::testing_support
