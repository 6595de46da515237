#include "controller/answers.h"

#include <cmath>

namespace mirravox {

void PendingAnswers::sent(int index, double value, std::uint64_t now) noexcept {
  if (index < 0 || index >= kParamCount) return;
  Queue& q = queues[static_cast<std::size_t>(index)];
  if (q.count == kDepth) {  // the oldest goes
    q.first = (q.first + 1) % kDepth;
    --q.count;
  }
  q.sent[static_cast<std::size_t>((q.first + q.count) % kDepth)] = {value, now};
  ++q.count;
}

bool PendingAnswers::answers(int index, double value, std::uint64_t now) noexcept {
  if (index < 0 || index >= kParamCount) return false;
  Queue& q = queues[static_cast<std::size_t>(index)];
  // Oldest first, as hosts answer in order: a drag may send the same value twice.
  for (int k = 0; k < q.count; ++k) {
    const Sent& s = q.sent[static_cast<std::size_t>((q.first + k) % kDepth)];
    const bool newest = k == q.count - 1;
    if (!newest && (now < s.time || now - s.time > kLateMillis)) continue;  // too old to be answered
    if (value == s.value || std::fabs(value - s.value) <= kRounding) {
      // It stays: some hosts answer twice, the second time a little later.
      q.first = (q.first + k) % kDepth;
      q.count -= k;
      return true;
    }
  }
  q.count = 0;
  return false;
}

void PendingAnswers::clear() noexcept {
  for (Queue& q : queues) q.count = 0;
}

}  // namespace mirravox
