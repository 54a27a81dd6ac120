#include "utils/call_times.h"

namespace vandrel {

void CallTimes::append(const CallTimes& other) {
  if (other.empty()) return;
  if (empty()) {
    *this = other;
    return;
  }
  // Only the first start is coded against the call before it; the rest are copied as coded.
  const uint32_t* p = other.words_.data();
  const auto first_start = static_cast<int64_t>(unzigzag(take(p)));
  const auto first_duration = static_cast<int64_t>(unzigzag(take(p)));
  add(first_start, first_duration);
  words_.insert(words_.end(), p, other.words_.data() + other.words_.size());
  size_ += other.size_ - 1;
  last_start_ = other.last_start_;
}

void CallTimes::unpack(std::vector<int64_t>& starts, std::vector<int64_t>& durations) const {
  starts.resize(size_);
  durations.resize(size_);
  size_t i = 0;
  for_each([&](int64_t start, int64_t duration) {
    starts[i] = start;
    durations[i] = duration;
    ++i;
  });
}

std::vector<int64_t> CallTimes::durations() const {
  std::vector<int64_t> durations;
  durations.reserve(size_);
  for_each([&](int64_t, int64_t duration) { durations.push_back(duration); });
  return durations;
}

std::vector<int64_t> CallTimes::starts() const {
  std::vector<int64_t> starts;
  starts.reserve(size_);
  for_each([&](int64_t start, int64_t) { starts.push_back(start); });
  return starts;
}

}  // namespace vandrel
