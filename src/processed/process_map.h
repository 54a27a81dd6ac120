// The process map of one trace: process key -> Process (service name and the host and SDK
// facts kept from the process tags).
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "raw/jaeger.h"

namespace vandrel {

struct Process {
  std::string name;
  std::string server_name;
  std::string ip;
  std::string jaeger_version;
  std::string telemetry_sdk_language;
  std::string telemetry_sdk_name;
  std::string telemetry_sdk_version;
};

// Spans share their trace's Process entries (a span's `process` is the map's entry).
using ProcessMap = std::unordered_map<std::string, std::shared_ptr<const Process>>;

// Builds the map from an item's `processes`; fatal errors on malformed entries, Issues line
// "Ignored Unknown key ..." for unknown tag keys.
ProcessMap build_process_map(const JaegerProcesses& processes);

}  // namespace vandrel
