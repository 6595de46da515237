// The values the edit controller has given the host (performEdit) that the host has not
// answered yet. Many hosts answer each performEdit by setting the parameter back to the
// value they stored: at once or a little later, after further edits of the same drag,
// often rounded to single precision or kept as a single-precision plain value, some of
// them twice (at once and again a little later). Such an
// answer is the host agreeing with the editor, not a change of its own.
// Thread contract: the host's user-interface thread only (the controller's).
#pragma once

#include <array>
#include <cstdint>

#include "params/params.h"

namespace mirravox {

class PendingAnswers {
 public:
  // Values kept per parameter; a drag outrunning the host by more loses the oldest.
  static constexpr int kDepth = 32;
  // How long a value older than the newest may still be answered.
  static constexpr std::uint64_t kLateMillis = 1000;
  // The most that storing a normalized value, or its plain value, in single precision
  // moves it (one unit in the last place of a float just below 1, twice the rounding).
  static constexpr double kRounding = 1.0 / (1 << 23);

  // `value` went to the host for parameter `index` at `now`.
  void sent(int index, double value, std::uint64_t now) noexcept;
  // Whether `value`, set by the host at `now`, answers a value sent for `index`: the
  // newest one at any time, an older one for kLateMillis. Every value sent before it
  // counts as answered; it may be answered again (hosts that answer twice). Any other
  // value is the host's own change, after which nothing sent before it can be answered.
  bool answers(int index, double value, std::uint64_t now) noexcept;
  // Forgets everything sent (the host loaded a state).
  void clear() noexcept;

 private:
  struct Sent {
    double value;
    std::uint64_t time;
  };
  struct Queue {
    std::array<Sent, kDepth> sent;  // a ring, oldest at `first`
    int first, count;
  };
  std::array<Queue, kParamCount> queues{};
};

}  // namespace mirravox
