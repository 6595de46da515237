/*
 * Keeps one process-wide atomic counter per kind, raised by made and lowered by gone. liveObjects
 * loads the five one after another, so a snapshot taken while other threads count may mix
 * different moments.
 */
#include "drawkit/live_objects.h"

#include <atomic>

namespace vantel::ui {

namespace {
std::atomic<long> counts[kLiveKinds];
}

LiveObjects liveObjects() noexcept {
  const auto at = [](Live kind) { return counts[static_cast<int>(kind)].load(std::memory_order_relaxed); };
  LiveObjects now;
  now.platform = at(Live::Platform);
  now.faces = at(Live::Faces);
  now.fonts = at(Live::Fonts);
  now.surfaces = at(Live::Surfaces);
  now.images = at(Live::Images);
  return now;
}

namespace live {
void made(Live kind) noexcept { counts[static_cast<int>(kind)].fetch_add(1, std::memory_order_relaxed); }
void gone(Live kind) noexcept { counts[static_cast<int>(kind)].fetch_sub(1, std::memory_order_relaxed); }
}  // namespace live

}  // namespace vantel::ui
