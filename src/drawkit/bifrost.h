// The editor's signature transition: a surface revealed or withdrawn behind a slanted,
// toothed edge of rainbow light, with drips swelling along the edge and sparks flying
// off it. All randomness follows from the transition's start tick, so a running
// transition looks the same in every frame.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "drawkit/graphics.h"

namespace vantel::ui::bifrost {

struct Transition {
  float progress = 1;  // linear time fraction of the running transition (1 when idle)
  float amount = 0;    // eased visible amount; 0 = nothing shown
  bool leaving = false;
  bool on = false;
  std::uint64_t start = 0;  // 0 = none; its low 32 bits seed the randomness
  double phase = 0;         // 0.13 x seconds, or 0 for a still face
};

// The handle content painters draw through.
struct DiadexCanvas {
  Graphics& graphics;
};

// A content painter: called once with the canvas, clipped as the transition needs.
using Painter = void (*)(DiadexCanvas& canvas, void* context) noexcept;

// Draws the content (whole when not animating) behind the moving edge, the edge glow
// and the sparks. `scale` is the size of one glow pixel in layout units.
void drawBifrostConsumption(DiadexCanvas& canvas, RectF rect, float progress, float amount, bool leaving,
                            bool animating, std::uint64_t start, float scale, Painter painter,
                            void* context) noexcept;

// Convenience for lambdas: `painter(canvas)` is the content.
template <class F>
void drawBifrostConsumption(DiadexCanvas& canvas, RectF rect, float progress, float amount, bool leaving,
                            bool animating, std::uint64_t start, float scale, F&& painter) noexcept {
  using Content = std::remove_reference_t<F>;
  drawBifrostConsumption(
      canvas, rect, progress, amount, leaving, animating, start, scale,
      [](DiadexCanvas& c, void* context) noexcept { (*static_cast<Content*>(context))(c); },
      const_cast<void*>(static_cast<const void*>(&painter)));
}

// The lit face of a cell: a rainbow gradient revealed by the transition.
void faceColour(Graphics& graphics, RectF rect, const Transition& transition) noexcept;

// ---- Pieces exposed for tests ----
std::uint32_t lowbias32(std::uint32_t x) noexcept;
double unit(std::uint32_t x) noexcept;

// One of the four drips that swell along the edge; all zero while it is not alive.
struct Drip {
  double life = 0;      // 0..1 over its lifetime
  double position = 0;  // from the top of the surface, layout units
  double size = 0;      // how far it swells, layout units
  double drift = 0;     // it slides by drift * life
};
std::array<Drip, 4> drips(std::uint32_t seed, double progress, double height, double scale) noexcept;

}  // namespace vantel::ui::bifrost
