// Fuzz target: the OTLP reader on arbitrary text: telling the document kind, reading the
// spans and handing the traces over as Jaeger records. A read error is an expected outcome;
// a crash, a sanitizer report or a hang is a bug, and so is a handed-over trace that the
// strict Jaeger reader does not read back from its Jaeger twin into the same records.
//
// The first byte selects how the rest is read:
//   0x01  as one OTLP document, whatever its kind
//   0x02  as JSON Lines, whatever its kind
//   other the whole input as its kind is told (nothing more for a Jaeger document)
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../tests/raw/jaeger_document.h"
#include "raw/jaeger_document_reader.h"
#include "raw/otlp_reader.h"
#include "raw/padded_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  vandrel::DocumentKind forced = vandrel::DocumentKind::Jaeger;
  if (!input.empty() && (input[0] == '\x01' || input[0] == '\x02')) {
    forced = input[0] == '\x01' ? vandrel::DocumentKind::Otlp : vandrel::DocumentKind::OtlpLines;
    input.remove_prefix(1);
  }
  std::string padded(input);
  padded.append(vandrel::kJsonPadding, '\0');
  const std::string_view text(padded.data(), input.size());

  vandrel::OtlpReader reader;
  const vandrel::DocumentKind kind = reader.detect(text);
  const vandrel::DocumentKind read_as = forced != vandrel::DocumentKind::Jaeger ? forced : kind;
  if (read_as == vandrel::DocumentKind::Jaeger) return 0;
  std::string error;
  if (!reader.read(text, read_as, "fuzz.json", 0, error)) {
    if (error.empty()) __builtin_trap();  // a failed read always says why
    return 0;
  }
  vandrel::JaegerDocumentReader jaeger;
  reader.hand_over([&](vandrel::JaegerItem& item, uint64_t) {
    const std::string twin = vandrel::testing_raw::jaeger_document({item});
    std::string twin_padded = twin;
    twin_padded.append(vandrel::kJsonPadding, '\0');
    std::vector<vandrel::JaegerItem> items;
    vandrel::JaegerTrace doc;
    vandrel::JsonReadError json_error;
    if (!jaeger.read(
            std::string_view(twin_padded.data(), twin.size()),
            [&](vandrel::JaegerItem& read) { items.push_back(read); }, doc, json_error) ||
        vandrel::testing_raw::jaeger_document(items) != twin) {
      __builtin_trap();
    }
  });
  return 0;
}
