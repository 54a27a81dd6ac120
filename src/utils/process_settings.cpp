#include "utils/process_settings.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>

namespace vandrel {
namespace {

// Read for every number and date-time written: atomics, not locks.
std::atomic<int64_t> g_tz_offset_micros{0};
std::atomic<bool> g_comma_float{false};

// Read by the signal handler: lock-free atomics only.
MappedRegions g_mapped_inputs;
std::atomic<size_t> g_page_size{4096};

void on_bus_error(int signal, siginfo_t* info, void* /*context*/) {
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  if (info->si_code > 0 && g_mapped_inputs.replace_pages_after_fault(
                               address, g_page_size.load(std::memory_order_relaxed))) {
    return;  // the faulting read is done again, over zeros
  }
  // Not a fault of a registered mapping: the default action, once the handler returns.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

}  // namespace

void set_tz_offset_minutes(int64_t minutes) {
  // Multiplied unsigned, since signed overflow would be undefined; negative offsets survive the
  // round trip: -60 gives -3,600,000,000.
  g_tz_offset_micros.store(static_cast<int64_t>(static_cast<uint64_t>(minutes) * 60'000'000ULL),
                           std::memory_order_relaxed);
}

int64_t tz_offset_micros() {
  return g_tz_offset_micros.load(std::memory_order_relaxed);
}

void set_comma_float(bool flag) {
  g_comma_float.store(flag, std::memory_order_relaxed);
}

bool comma_float() {
  return g_comma_float.load(std::memory_order_relaxed);
}

MappedRegions& mapped_input_regions() {
  return g_mapped_inputs;
}

void install_mapped_input_fault_handler() {
  g_page_size.store(static_cast<size_t>(::sysconf(_SC_PAGESIZE)), std::memory_order_relaxed);
  struct sigaction action {};
  action.sa_sigaction = on_bus_error;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, nullptr);
}

}  // namespace vandrel
