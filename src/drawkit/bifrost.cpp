#include "drawkit/bifrost.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "drawkit/inks.h"

namespace vantel::ui::bifrost {

namespace {

namespace ink = diadex::bifrost_control;

constexpr std::uint32_t kGolden = 0x9E3779B9u;

// The glow strip: at most 177 x 112 pixels, however large the surface.
constexpr int kStripWidth = 177, kMaxRows = 112;

// Content points along the edge, and the room the content keeps behind an entering edge.
constexpr int kEdgePoints = 45;
constexpr double kEnteringGap = 19;

double smooth(double v) noexcept { return v * v * (3 - 2 * v); }

// rnd(k) of the transition seeded with `seed`.
double rnd(std::uint32_t seed, std::uint32_t k) noexcept { return unit(((k + 1u) * kGolden) ^ seed); }

// The whole layout unit a glow pixel lies in (glints are seeded by it); negative, huge
// and NaN positions saturate instead of being undefined.
int column(double x) noexcept {
  if (!(x > 0)) return 0;
  return x < 2147483647.0 ? static_cast<int>(x) : 2147483647;
}

// Everything a frame of the transition derives from its arguments.
struct Surface {
  double x, y, w, h;
  double progress, scale, dir;
  std::uint32_t seed;
  double front;         // F: where the edge's middle is
  double wave1, wave2;  // phase offsets of the two ripples along the edge
  std::array<Drip, 4> drip;

  Surface(RectF r, float progressIn, float amount, bool leaving, std::uint64_t start, float scaleIn) noexcept
      : x(r.x),
        y(r.y),
        w(r.w),
        h(r.h),
        progress(progressIn),
        scale(scaleIn),
        dir(leaving ? -1.0 : 1.0),
        seed(static_cast<std::uint32_t>(start)),
        front((144 * scale + w) * static_cast<double>(amount) + (x - 72 * scale)),
        wave1(unit(seed ^ 0x9E3779B9u) * 6.28),
        wave2(unit(seed ^ 0xDAA66D2Bu) * 6.28),
        drip(drips(seed, progress, h, scale)) {}

  // The edge at height fraction s (0 = top): slanted, toothed and rippling.
  double edgeX(double s) const noexcept {
    const double phi1 = wave1 + 15 * s + 4 * progress;
    const double phi2 = wave2 + 34 * s - 6 * progress;
    return front + dir * ((0.5 - s) * 0.65 * h + scale * (21 * ink::toothProfile(2.9 * s - 1.45) +
                                                          7 * std::sin(phi1) + 2.4 * std::sin(phi2)));
  }

  // How far the drips swell the edge at height fraction s.
  double bulge(double s) const noexcept {
    double sum = 0;
    for (const Drip& d : drip) {
      if (!(d.size > 0.05)) continue;
      const double q = (h * s - d.position - d.drift * d.life) / (6.8 * scale);
      const double lobe = std::max(0.0, 1 - q * q);
      sum += d.size * lobe * lobe;
    }
    return sum;
  }
};

// The content is clipped to the region behind the edge. An entering edge keeps a fixed
// gap; a leaving one is eaten into by the drips.
void drawContent(DiadexCanvas& canvas, const Surface& f, bool leaving, Painter painter,
                 void* context) noexcept {
  PointF points[kEdgePoints + 2];
  for (int i = 0; i < kEdgePoints; ++i) {
    const double s = i / double(kEdgePoints - 1);
    const double gap = leaving ? f.bulge(s) : kEnteringGap * f.scale;
    points[i] = {static_cast<float>(f.edgeX(s) - gap), static_cast<float>(f.y + f.h * s)};
  }
  const double left = std::min(double(points[0].x) - 1, f.x - 145);
  points[kEdgePoints] = {static_cast<float>(left), static_cast<float>(f.y + f.h)};
  points[kEdgePoints + 1] = {static_cast<float>(left), static_cast<float>(f.y)};

  Path path;
  path.addCurve(points, kEdgePoints, 0.34f);
  path.addLines(points + kEdgePoints - 1, 3);
  path.closeFigure();

  Graphics& graphics = canvas.graphics;
  const unsigned state = graphics.save();
  graphics.clip(path);
  painter(canvas, context);
  graphics.restore(state);
}

// The rainbow the glow is coloured from: 32 entries per rainbow colour.
const std::array<ink::Ink, 256>& glowPalette() noexcept {
  static const std::array<ink::Ink, 256> palette = [] {
    std::array<ink::Ink, 256> p{};
    for (int j = 0; j < 256; ++j) p[j] = ink::rainbowAt(j / 32.0);
    return p;
  }();
  return palette;
}

// Renders the glow over the edge into `pixels` (rows of kStripWidth), left edge at `stripX`.
void renderGlow(const Surface& f, int rows, double stripX, std::uint32_t* pixels) noexcept {
  const std::array<ink::Ink, 256>& palette = glowPalette();
  const ink::Ink white{229, 249, 255};
  const double hue = 1.15 * rnd(f.seed, 7) + 0.9 * f.progress;
  const double t = f.progress;
  std::fill_n(pixels, kStripWidth * rows, 0u);

  for (int l = 0; l < rows; ++l) {
    const double n = (l + 0.5) / rows;
    const double edge = f.edgeX(n) + f.dir * 0.65 * f.bulge(n);
    const double w1 = std::sin(21 * n - 7 * t);
    const double w2 = std::sin(38 * n + 5 * t);
    std::uint32_t* row = pixels + l * kStripWidth;
    const std::uint32_t rowSeed = static_cast<std::uint32_t>(l) * 2731u + 1u;

    for (int m = 0; m < kStripWidth; ++m) {
      const double X = stripX + (m + 0.5) * f.scale;
      const double P = (X - edge) * f.dir / f.scale;  // > 0 ahead of the edge
      if (!(P <= 12 && P >= -48)) continue;

      const double q1 = std::sin(22 * n + 0.23 * P - 9 * t);
      const double q2 = std::sin(0.37 * P - 37 * n + 0.8 * w2);
      const double cw = 0.5 * std::cos(0.55 * (3.8 * q1 + P + 1.9 * q2) + 0.85 * w1) + 0.5;
      const double c = cw * cw;
      const double q3 = std::sin(20 * n + 0.23 * P + 7 * t);
      const double coreBase = std::max(0.0, 1 - std::abs(P - 1.8) / 6.3);
      const double core = coreBase * coreBase;
      const double tail = 1 - 0.39 * smooth(std::clamp((-18 - P) / 21, 0.0, 1.0));
      const double band = (1 - smooth(std::max(0.0, (P - 1) / 11))) * smooth(std::min(1.0, (P + 48) / 24));

      const std::uint32_t g = (rowSeed + static_cast<std::uint32_t>(column(X)) * 971u) * kGolden;
      double glint = 0;
      if (unit(g ^ f.seed) > 0.935 && P < -10) glint = (0.4 * unit((g + kGolden) ^ f.seed) + 0.22) * band;

      const double alpha = std::clamp(
          (0.55 * c + 0.32) * tail * band * (0.42 * q3 * q3 + 0.58) + 0.56 * core + glint, 0.0, 0.97);
      if (!(alpha > 0.01)) continue;

      const int j = static_cast<int>((0.088 * P + 5.1 + n + hue + 0.37 * w1 + 0.14 * c + 16) * 32) % 256;
      const ink::Ink colour = ink::mix(palette[j], white, 0.1 * c + 0.72 * core);
      row[m] = ink::toArgb(colour, static_cast<std::uint8_t>(static_cast<int>(255 * alpha)));
    }
  }
}

void drawGlow(Graphics& graphics, const Surface& f) noexcept {
  // Only used between painter calls, so a nested transition drawn by a painter cannot
  // overwrite it while it is in use.
  static std::array<std::uint32_t, kStripWidth * kMaxRows> strip;
  const double c = std::ceil(f.h);
  const int rows = c >= kMaxRows ? kMaxRows : (c >= 1 ? static_cast<int>(c) : 1);
  const double stripX = f.front - 88 * f.scale;
  renderGlow(f, rows, stripX, strip.data());
  graphics.drawPixels(strip.data(), kStripWidth, rows,
                      {static_cast<float>(stripX), static_cast<float>(f.y),
                       static_cast<float>(kStripWidth * f.scale), static_cast<float>(f.h)},
                      {0, 0, float(kStripWidth), float(rows)});
}

// Nine sparks fly off each drip in the second half of its life.
void drawSparks(Graphics& graphics, const Surface& f) noexcept {
  std::uint32_t base = 0xE162C24Fu;
  for (const Drip& d : f.drip) {
    const std::uint32_t dripBase = base;
    base -= 0x7E50EAB7u;
    if (!(d.size >= 1 && d.life >= 0.41)) continue;
    const double L = d.life;
    const double fade =
        (1 - smooth(std::clamp((L - 0.76) / 0.24, 0.0, 1.0))) * smooth(std::min(1.0, (L - 0.41) / 0.14));
    const double reach = (16 * smooth(std::clamp(2 * (L - 0.5), 0.0, 1.0)) + 7) * f.scale;
    const auto alpha = static_cast<std::uint8_t>(static_cast<int>(168 * fade));

    std::uint32_t t = dripBase + 0x700CB87Fu;
    for (int n = 0; n < 9; ++n, t += kGolden) {
      // Clamped into the surface; written out so a surface under 2 units tall stays defined.
      const double ya = std::min(
          std::max(d.position + d.drift * L + (unit(t ^ f.seed) - 0.5) * 15 * f.scale, 1.0), f.h - 1);
      const double sx =
          f.edgeX(ya / f.h) + f.dir * ((unit((t + 0x6BE305FDu) ^ f.seed) - 0.3) * d.size - reach);
      const double r = (0.55 * unit((t + 0x8FF34781u) ^ f.seed) + 0.38) * f.scale;
      const ink::Ink colour = ink::rainbowAt(4 * unit((t + 0xB3380115u) ^ f.seed) + 3.6 + 2 * f.progress);
      graphics.fillEllipse({static_cast<float>(sx - r), static_cast<float>(f.y + ya - r),
                            static_cast<float>(2 * r), static_cast<float>(2 * r)},
                           Brush::solid(ink::toArgb(colour, alpha)));
    }
  }
}

struct Face {
  RectF rect;
  const Transition& transition;
};

// The rainbow face: a horizontal gradient of 21 stops, shimmering while on.
void paintFace(DiadexCanvas& canvas, void* context) noexcept {
  const Face& face = *static_cast<const Face*>(context);
  const RectF r = face.rect;
  const Transition& tr = face.transition;
  const ink::Ink slate{37, 43, 62};
  const double fadeOut = std::clamp(7 * static_cast<double>(tr.amount), 0.0, 1.0);

  Brush brush = Brush::linear({r.x, r.y}, {r.x + r.w, r.y}, 0, 0);
  brush.blend.count = Blend::kMaxStops;
  for (int i = 0; i < Blend::kMaxStops; ++i) {
    const ink::Ink colour = ink::mix(ink::rainbowAt(7.3 * i / 20 + 0.82 - 8 * tr.phase), slate, 1 - 0.67);
    double alpha = tr.on ? 104 + 25 * std::sin(2 * std::numbers::pi * (i / 20.0 - tr.phase)) : 86;
    if (tr.leaving) alpha *= fadeOut;
    brush.blend.colours[i] = ink::toArgb(colour, static_cast<std::uint8_t>(static_cast<int>(alpha)));
    brush.blend.positions[i] = static_cast<float>(i / 20.0);
  }
  brush.colour = brush.blend.colours.front();
  brush.colourTo = brush.blend.colours.back();
  canvas.graphics.fillRectangle(r, brush);
}

}  // namespace

std::uint32_t lowbias32(std::uint32_t x) noexcept {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

double unit(std::uint32_t x) noexcept { return (lowbias32(x) & 0xFFFFu) / 65535.0; }

std::array<Drip, 4> drips(std::uint32_t seed, double progress, double height, double scale) noexcept {
  std::array<Drip, 4> out{};
  for (int i = 0; i < 4; ++i) {
    const auto k = static_cast<std::uint32_t>(10 + 4 * i);
    const double r = unit(seed ^ (k * 0x1E3779B9u));
    const double L = (progress - (0.07 * r + 0.136 * i + 0.1)) / 0.36;
    if (!(L > 0 && L < 1)) continue;
    const double M = std::max(0.0, (L - 0.46) / 0.54);
    const double R = std::min(1.0, L / 0.44);
    Drip& d = out[i];
    d.life = L;
    d.position = (0.74 * rnd(seed, k) + 0.13) * height;
    d.size = (1 - smooth(M)) * smooth(R) * (12 * rnd(seed, k + 1) + 9) * scale;
    d.drift = (rnd(seed, k + 2) - 0.5) * 14 * scale;
  }
  return out;
}

void drawBifrostConsumption(DiadexCanvas& canvas, RectF rect, float progress, float amount, bool leaving,
                            bool animating, std::uint64_t start, float scale, Painter painter,
                            void* context) noexcept {
  if (!animating) {
    painter(canvas, context);
    return;
  }
  if (!(amount > 0)) return;
  const Surface surface(rect, progress, amount, leaving, start, scale);
  drawContent(canvas, surface, leaving, painter, context);
  drawGlow(canvas.graphics, surface);
  drawSparks(canvas.graphics, surface);
}

void faceColour(Graphics& graphics, RectF rect, const Transition& transition) noexcept {
  if (!(transition.amount > 0) || !(rect.w > 2) || !(rect.h > 2)) return;
  const float scale = static_cast<float>(std::clamp(std::min(rect.h / 82.0, rect.w / 135.0), 0.18, 1.0));
  const bool animating = transition.progress < 1 && transition.start != 0;
  Face face{rect, transition};
  DiadexCanvas canvas{graphics};
  const unsigned state = graphics.save();
  graphics.clip(rect);
  drawBifrostConsumption(canvas, rect, transition.progress, transition.amount, transition.leaving, animating,
                         transition.start, scale, paintFace, &face);
  graphics.restore(state);
}

}  // namespace vantel::ui::bifrost
