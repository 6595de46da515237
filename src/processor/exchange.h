// Lock-free hand-over of parameter snapshots between two threads: a triple buffer.
#pragma once

#include <atomic>
#include <cstdint>

#include "params/params.h"

namespace mirravox {

struct ParamSnapshot {
  ParamValues values;
  std::uint64_t serial;
};

// One writer thread and one reader thread; neither ever waits or retries.
// The state word holds the middle slot (bits 0-1) and the fresh flag (bit 2).
class SnapshotExchange {
 public:
  // All slots hold `values` with serial 0; writer 1, reader 0, middle 2, nothing fresh.
  explicit SnapshotExchange(const ParamValues& values) noexcept {
    for (ParamSnapshot& s : slots) s = {values, 0};
  }

  // Writer thread: fill this slot, then publish it.
  ParamSnapshot& scratch() noexcept { return slots[writer]; }
  void publish() noexcept { writer = state.exchange(writer | kFresh) & kSlotMask; }

  // Reader thread: the latest published snapshot (or the one taken before, when
  // nothing new arrived). The slot is the reader's own until its next take.
  const ParamSnapshot& take() noexcept {
    if (state.load() & kFresh) reader = state.exchange(reader) & kSlotMask;
    return slots[reader];
  }

  std::uint32_t stateWord() const noexcept { return state.load(); }
  std::uint32_t writerSlot() const noexcept { return writer; }
  std::uint32_t readerSlot() const noexcept { return reader; }

 private:
  static constexpr std::uint32_t kSlotMask = 3;
  static constexpr std::uint32_t kFresh = 4;

  ParamSnapshot slots[3];
  std::atomic<std::uint32_t> state{2};
  std::uint32_t writer = 1;  // owned by the writing thread
  std::uint32_t reader = 0;  // owned by the reading thread
};

}  // namespace mirravox
