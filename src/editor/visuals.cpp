// Voice meter levels from the controller, smoothed into the brightness the voice
// field shows, with a flash on every onset.
#include <algorithm>
#include <cmath>

#include "editor/editor.h"

namespace mirravox {

namespace {

constexpr std::uint64_t kMeterFresh = 124;  // older meter values count as silence
constexpr float kAttackMillis = 7, kReleaseMillis = 29;
constexpr std::uint64_t kFlashHold = 64, kFlashLength = 194;

}  // namespace

bool Editor::updateVisual(std::uint64_t at) noexcept {
  const std::uint64_t arrived = controller.levelsTime;
  // The order test must come before the subtraction, which is unsigned and would wrap if the
  // levels were stamped later than `at`.
  const bool fresh = arrived != 0 && arrived <= at && at - arrived <= kMeterFresh;
  bool changed = false;
  for (int i = 0; i < 4; ++i) {
    VoiceVisual& r = visuals[i];
    const float before = r.level;
    if (controller.values[Voice1Enabled + i] < 0.5 || controller.values[Bypass] >= 0.5) {
      r = {};
    } else {
      const float meter = fresh ? controller.voiceLevels[i] : 0.0f;
      // Decibels mapped so that -56 dB gives 0 and +4 dB gives 1: a meter of 0.1 is -20 dB, hence
      // 0.6. The 0.001 floor keeps the logarithm finite at silence.
      const float f = std::clamp((20.0f * std::log10(std::max(0.001f, meter)) + 56.0f) / 60.0f, 0.0f, 1.0f);
      const float d = r.updated > 0 && r.updated <= at
                          ? static_cast<float>(std::min<std::uint64_t>(at - r.updated, 100))
                          : 20.0f;
      // Weighting by elapsed time keeps the fade's speed independent of the call rate: 20 ms
      // covers about 94% of a rise, 50% of a fall.
      const float c = 1.0f - std::exp(-d / (f > r.level ? kAttackMillis : kReleaseMillis));
      float level = std::lerp(r.level, f, c);
      // Cuts the exponential tail, so a silent voice soon stops reporting changes.
      if (level < 0.006f) level = 0;
      r.level = level;
      // An onset is a jump from the previous call's target, not from the smoothed level.
      if (f > 0.13f && f - r.target > 0.052f) {
        if (!(r.flashOn && at - r.flashStart <= kFlashHold)) {
          r.flashStart = at;
          r.flashOn = true;
          r.flash = std::min(1.0f, 0.9f * (f - r.target) + 0.45f);
        }
      } else if (r.flashOn && at - r.flashStart > kFlashLength) {
        r.flashOn = false;
      }
      r.updated = at;
      r.target = f;
    }
    if (r.level != before) changed = true;
  }
  return changed;
}

}  // namespace mirravox
