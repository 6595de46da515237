#include "dsp/engine.h"
#include "dsp/packed_constants.h"

#include <cpuid.h>
#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

// The frame is computed two voices at a time in SSE2 registers (part of every x86-64 CPU). Every
// step that the output depends on bit for bit (delay positions, interpolation, phases, meters,
// crossfade) uses the same operations in the same order as the scalar formulas. Three things differ
// at rounding level only: the cosines and sines come from polynomials accurate to a few 1e-16
// instead of the C library, the second tap's weight is 1 minus the first's (the two taps are half
// a cycle apart), and the voices' wet contributions are summed pairwise. A fourth: while a detune
// glides, its pitch ratio changes every frame and comes from a Taylor polynomial (within 0.6 units
// in the last place) instead of the C library's exp2; at rest it is the library's value, so that the
// sweep phases follow the formula bit for bit for any length of time.
//
// Where the processor has AVX2 and FMA, the same frame is computed four voices at a time (one voice
// per lane) by the functions marked MIRRAVOX_WIDE, with the same operations in the same order; only
// the polynomials for pan and pitch use fused multiply-adds (rounding-level differences). The file
// is compiled with floating-point contraction off, so nothing else is fused behind our back.
//
// Both paths render runs of frames in chunks: the ramps are stepped for the whole chunk at once
// (their values are a closed formula of the step count) and what the voices derive from them is
// computed for all frames of the chunk before the frames themselves.

namespace mirravox {
namespace {

using V = __m128d;

#define MIRRAVOX_INLINE __attribute__((always_inline)) inline
#define MIRRAVOX_UNROLL _Pragma("GCC unroll 8")

constexpr int kVoiceBase[4] = {0, 4, 11, 15};
constexpr int kChunk = 32;  // frames of a run worked on together, on both paths
constexpr int kEnabledBase = 19;
constexpr int kDirect = 8;
constexpr int kWidth = 9;
constexpr double kCapacity = 24576.0;
constexpr double kPanScale = 1.570796326794897;  // the pan constant, not the double nearest pi / 2

constexpr std::uint32_t bit(int i) { return std::uint32_t{1} << i; }

// Ramps the per-voice timing (delay, sweep depth and rate) is derived from: delay and detune.
constexpr std::uint32_t kTimingRamps[4] = {bit(0) | bit(1), bit(4) | bit(5), bit(11) | bit(12),
                                           bit(15) | bit(16)};
// Ramps the voice gains are derived from: pan, level and enabled of every voice.
constexpr std::uint32_t kGainRamps = bit(2) | bit(3) | bit(6) | bit(7) | bit(13) | bit(14) | bit(17) |
                                     bit(18) | bit(19) | bit(20) | bit(21) | bit(22);

double unitClamp(double x) noexcept { return std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : 0.0; }

MIRRAVOX_INLINE V splat(double x) noexcept { return _mm_set1_pd(x); }
MIRRAVOX_INLINE V add(V a, V b) noexcept { return _mm_add_pd(a, b); }
MIRRAVOX_INLINE V sub(V a, V b) noexcept { return _mm_sub_pd(a, b); }
MIRRAVOX_INLINE V mul(V a, V b) noexcept { return _mm_mul_pd(a, b); }
MIRRAVOX_INLINE V both(V a, V b) noexcept { return _mm_and_pd(a, b); }
MIRRAVOX_INLINE V either(V a, V b) noexcept { return _mm_or_pd(a, b); }
// mask ? a : b
MIRRAVOX_INLINE V select(V mask, V a, V b) noexcept {
  return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}
// std::min(a, b) and std::max(a, b), including which operand wins on ties and NaN.
MIRRAVOX_INLINE V stdMin(V a, V b) noexcept { return _mm_min_pd(b, a); }
MIRRAVOX_INLINE V stdMax(V a, V b) noexcept { return _mm_max_pd(b, a); }

using packed::Lanes;

MIRRAVOX_INLINE V load(const Lanes& p) noexcept { return _mm_load_pd(p.v); }

// Horner's scheme, unrolled at compile time.
template <std::size_t I = 0, std::size_t N>
MIRRAVOX_INLINE V horner(const Lanes (&c)[N], V z, V r = _mm_setzero_pd()) noexcept {
  if constexpr (I == 0)
    return horner<1>(c, z, load(c[0]));
  else if constexpr (I < N)
    return horner<I + 1>(c, z, add(mul(r, z), load(c[I])));
  else
    return r;
}

// Where the two neighbours of four taps start: the older neighbour's position r - 1, where r is the
// newer one's, for delays with whole parts c in lines whose write position is w (as
// FractionalFeedbackDelay::read addresses them, for delays in [1, capacity)). Both neighbours are
// then one unaligned pair in memory, except when r is 0 and the older one is the last slot: the
// start is then 0xFFFFFFFF, and the result has the bit of that tap set.
MIRRAVOX_INLINE int neighbourStarts(__m128i c, __m128i w, std::uint32_t* start) noexcept {
  const __m128i back = _mm_sub_epi32(w, c);
  const __m128i cap = _mm_set1_epi32(static_cast<std::int32_t>(Engine::Line::kCapacity));
  const __m128i newer = _mm_add_epi32(back, _mm_and_si128(_mm_srai_epi32(back, 31), cap));
  const __m128i older = _mm_sub_epi32(newer, _mm_set1_epi32(1));
  _mm_store_si128(reinterpret_cast<__m128i*>(start), older);
  return _mm_movemask_ps(_mm_castsi128_ps(older));
}

// The neighbours of taps in lines a (low lane) and b (high lane) starting at sa and sb.
MIRRAVOX_INLINE void neighbours(const double* a, std::uint32_t sa, const double* b, std::uint32_t sb,
                                V& newer, V& older) noexcept {
  const V pa = _mm_loadu_pd(a + sa);  // (older, newer) of tap a
  const V pb = _mm_loadu_pd(b + sb);
  newer = _mm_unpackhi_pd(pa, pb);
  older = _mm_unpacklo_pd(pa, pb);
}

// The same where a start may be 0xFFFFFFFF: the newer neighbour is slot 0, the older the last slot.
MIRRAVOX_INLINE void wrappedNeighbours(const double* a, std::uint32_t sa, const double* b, std::uint32_t sb,
                                       V& newer, V& older) noexcept {
  constexpr std::uint32_t last = Engine::Line::kCapacity - 1;
  newer = _mm_set_pd(b[sb + 1], a[sa + 1]);
  older = _mm_set_pd(b[sb == ~0u ? last : sb], a[sa == ~0u ? last : sa]);
}

// The interpolated reads of two taps at delays d in [1, capacity), both neighbours present,
// computed as FractionalFeedbackDelay::read does.
MIRRAVOX_INLINE V interpolate(V d, V newer, V older) noexcept {
  const V f = sub(d, _mm_cvtepi32_pd(_mm_cvttpd_epi32(d)));
  const V low = add(mul(sub(older, newer), f), newer);
  const V high = add(mul(sub(newer, older), sub(load(packed::one), f)), older);
  V y = select(_mm_cmple_pd(f, load(packed::half)), low, high);
  y = stdMin(stdMax(y, stdMin(newer, older)), stdMax(newer, older));
  return select(_mm_cmpeq_pd(f, _mm_setzero_pd()), newer, y);
}

// Bypass crossfade of both channels: dry d, processed p, effect amount m (md widened). The dry
// input is finite (the caller guarantees it).
MIRRAVOX_INLINE V crossfade(V d, V p, float m, double md) noexcept {
  const V zero = _mm_setzero_pd();
  // At m = 1: where d and p differ in strict sign the rule gives p x 1 + 0 x d; elsewhere it gives
  // p, which is not zero there, so that p + 0 x d is p too. One expression serves both.
  if (m == 1.0f) return add(p, mul(zero, d));
  const V opposite = either(both(_mm_cmple_pd(d, zero), _mm_cmpge_pd(p, zero)),
                            both(_mm_cmpge_pd(d, zero), _mm_cmple_pd(p, zero)));
  const V amount = splat(md);
  const V linear = add(mul(p, amount), mul(sub(load(packed::one), amount), d));
  const V q = add(mul(sub(p, d), amount), d);
  const V bounded = select(_mm_cmpgt_pd(p, d), stdMin(q, p), stdMax(q, p));
  return select(opposite, linear, bounded);
}

}  // namespace

Engine::Engine() noexcept = default;

namespace {
std::atomic<Engine::Path> widestPath{Engine::Path::Avx2};
}

bool Engine::avx2Supported() noexcept {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  constexpr unsigned fma = 1u << 12, osxsave = 1u << 27, avx = 1u << 28;
  if ((c & (fma | osxsave | avx)) != (fma | osxsave | avx)) return false;
  // The operating system must save the vector registers' upper halves (XCR0 bits 1 and 2).
  unsigned lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  if ((lo & 6u) != 6u) return false;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, a, b, c, d);
  return (b & (1u << 5)) != 0;  // AVX2
}

void Engine::limitPath(Path widest) noexcept { widestPath.store(widest, std::memory_order_relaxed); }

Engine::Path Engine::pathLimit() noexcept { return widestPath.load(std::memory_order_relaxed); }

void Engine::prepare(double rate) noexcept {
  path_ =
      widestPath.load(std::memory_order_relaxed) == Path::Avx2 && avx2Supported() ? Path::Avx2 : Path::Sse2;
  sampleRate = rate;
  detunePhase = {0.0, 0.23, 0.47, 0.71};
  for (Line& line : lines) line.reset();
  moving_ = 0xFFFFFFu;
}

void Engine::setTarget(int ramp, float value, std::uint32_t length) noexcept {
  if (ramp < 0 || ramp >= static_cast<int>(ramps.size())) return;
  ramps[static_cast<std::size_t>(ramp)].setTarget(value, length);
  moving_ |= bit(ramp);
}

namespace {

// The values of ramp r for the next `frames` steps, as LinearGainRamp::advance gives them one after
// the other, two at a time; the ramp is left as after the last step. `out` has room for `frames`
// rounded up to a multiple of 4.
void rampValues(nalu::core::LinearGainRamp& r, int frames, float* out) noexcept {
  if (r.count >= r.length) {
    const __m128 held = _mm_set1_ps(r.current);
    for (int k = 0; k < frames; k += 4) _mm_storeu_ps(out + k, held);
    return;
  }
  const V start = splat(r.start), step = splat(r.step), length = splat(static_cast<double>(r.length));
  const __m128 target = _mm_set1_ps(r.target);
  const std::uint64_t count = r.count;
  // Steps count + 1 and count + 2: whole numbers below 2^33, exact in double.
  V n = add(splat(static_cast<double>(count)), _mm_set_pd(2.0, 1.0));
  for (int k = 0; k < frames; k += 2) {
    const __m128 glided = _mm_cvtpd_ps(add(start, mul(n, step)));
    const __m128 ended = _mm_castsi128_ps(
        _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmpge_pd(n, length)), _MM_SHUFFLE(3, 3, 2, 0)));
    _mm_storel_pi(reinterpret_cast<__m64*>(out + k),
                  _mm_or_ps(_mm_and_ps(ended, target), _mm_andnot_ps(ended, glided)));
    n = add(n, splat(2.0));
  }
  const std::uint64_t end = count + static_cast<std::uint64_t>(frames);
  r.count = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, r.length));
  r.current = out[frames - 1];
}

// How many of the next kChunk steps of ramp r are taken while it glides (all but its last step).
int glidingSteps(const nalu::core::LinearGainRamp& r) noexcept {
  return r.count >= r.length ? 0 : static_cast<int>(std::min<std::uint32_t>(r.length - r.count - 1, kChunk));
}

// The Direct ramp's values for the frames of a chunk that retargets it before each frame, one step at
// a time (the rows past `frames`, up to a multiple of 8, hold its last value).
void directValues(nalu::core::LinearGainRamp& r, const Engine::Block& block, int first, int frames,
                  float* out) noexcept {
  for (int k = 0; k < frames; ++k) {
    r.setTarget(block.directTarget[first + k], block.directLength);
    out[k] = r.advance();
  }
  for (int k = frames; k % 8 != 0; ++k) out[k] = r.current;
}

// unitClamp of two values.
V unitClampPair(V x) noexcept {
  const V zero = _mm_setzero_pd();
  const V finite = _mm_cmple_pd(_mm_andnot_pd(load(packed::signBit), x), load(packed::largest));
  const V clamped =
      select(_mm_cmplt_pd(x, zero), zero, select(_mm_cmplt_pd(load(packed::one), x), load(packed::one), x));
  return both(finite, clamped);
}

// The pitch ratios 2^(cents / 1200) of the detune values d[0 .. frames), two at a time, from the
// Taylor table without fused operations: within 0.6 units in the last place of the exact value.
void glidingRatios(const float* d, int frames, double* ratio) noexcept {
  for (int k = 0; k < frames; k += 2) {
    const V detune = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + k))));
    const V x = _mm_div_pd(sub(mul(splat(200.0), unitClampPair(detune)), splat(100.0)), splat(1200.0));
    _mm_store_pd(ratio + k, horner(packed::exp2Taylor, x));
  }
}

}  // namespace

// The frames of a block on the two-lane path, in chunks: where ramps move, they are stepped for the
// whole chunk at once, and each frame takes its values before it is rendered.
void Engine::processNarrow(const Block& block, VoiceMeter* meter) noexcept {
  const bool direct = block.directTarget != nullptr;
  std::uint32_t rateChanged = 0;
  if (sampleRate != timingRate_) {
    timingRate_ = sampleRate;
    rateChanged = kTimingRamps[0] | kTimingRamps[1] | kTimingRamps[2] | kTimingRamps[3];
  }
  for (int first = 0; first < block.frames; first += kChunk) {
    const int frames = std::min(kChunk, block.frames - first);
    const double* inL = block.left + first;
    const double* inR = block.right + first;
    double* outL = block.outLeft + first;
    double* outR = block.outRight + first;
    const std::uint32_t moved = moving_ | (direct ? bit(kDirect) : 0u) | rateChanged;
    rateChanged = 0;
    if (moved == 0) {
      const float m = ramps[kMixRamp].current;
      const double width = static_cast<double>(ramps[kWidth].current);
      const double directLevel = static_cast<double>(ramps[kDirect].current);
      for (int k = 0; k < frames; ++k) {
        const StereoFrame y = render(inL[k], inR[k], block.stereoInput, meter, m, width, directLevel);
        outL[k] = y.left;
        outR[k] = y.right;
      }
      continue;
    }
    // Frames of the chunk on which each voice's detune glides.
    int gliding[4];
    for (int v = 0; v < 4; ++v) gliding[v] = glidingSteps(ramps[static_cast<std::size_t>(kVoiceBase[v] + 1)]);
    alignas(16) float values[24][kChunk];
    std::uint32_t stillMoving = 0;
    for (int i = 0; i < 24; ++i) {
      nalu::core::LinearGainRamp& r = ramps[static_cast<std::size_t>(i)];
      if (i == kDirect && direct)
        directValues(r, block, first, frames, values[i]);
      else
        rampValues(r, frames, values[i]);
      if (!r.finished()) stillMoving |= bit(i);
    }
    alignas(16) double ratios[4][kChunk];
    for (int v = 0; v < 4; ++v)
      glidingRatios(values[kVoiceBase[v] + 1], std::min(gliding[v], frames), ratios[v]);
    for (int k = 0; k < frames; ++k) {
      const auto value = [&values, k](int i) { return values[i][k]; };
      for (int v = 0; v < 4; ++v)
        if ((moved & kTimingRamps[v]) != 0) refreshTiming(v, k < gliding[v] ? &ratios[v][k] : nullptr, value);
      if ((moved & kGainRamps) != 0) refreshGains(value);
      const StereoFrame y = render(inL[k], inR[k], block.stereoInput, meter, value(kMixRamp),
                                   static_cast<double>(value(kWidth)), static_cast<double>(value(kDirect)));
      outL[k] = y.left;
      outR[k] = y.right;
    }
    moving_ = stillMoving;
  }
}

template <class Value>
void Engine::refreshTiming(int v, const double* glidingRatio, const Value& value) noexcept {
  const int b = kVoiceBase[v];
  const double delayMs = 5.0 + 95.0 * unitClamp(static_cast<double>(value(b)));
  const double delaySec = delayMs * 0.001;
  const float detune = value(b + 1);
  const double cents = 200.0 * unitClamp(static_cast<double>(detune)) - 100.0;
  // A detune at rest takes its ratio from the C library, as the formula states (once per value), so
  // that the sweep phases follow the formula bit for bit over any length of time. While it glides
  // the ratio changes every frame and comes from the Taylor table instead.
  const std::uint32_t detuneBits = std::bit_cast<std::uint32_t>(detune);
  if (glidingRatio != nullptr) {
    ratio_[v] = *glidingRatio;
    ratioValid_[v] = false;
  } else if (!ratioValid_[v] || detuneBits_[v] != detuneBits) {
    ratio_[v] = std::exp2(cents / 1200.0);
    detuneBits_[v] = detuneBits;
    ratioValid_[v] = true;
  }
  const double depth = std::min(std::abs(cents), 1.0) * std::min(1.8 * delaySec, 0.032);
  delaySeconds_[v] = delaySec;
  depth_[v] = depth;
  phaseStep_[v] = depth > 0.0000001 ? (1.0 - ratio_[v]) / (sampleRate * depth) : 0.0;
}

void Engine::readLinesOneByOne(const double* d0, const double* d1, double inL, double right, double* out0,
                               double* out1) noexcept {
  for (int v = 0; v < 4; ++v) {
    const double x[1] = {(v & 1) != 0 ? right : inL};
    if (d0[v] <= kCapacity) lines[2 * v].setDelay(d0[v]);
    if (d1[v] <= kCapacity) lines[2 * v + 1].setDelay(d1[v]);
    out0[v] = lines[2 * v].processFrame(x);
    out1[v] = lines[2 * v + 1].processFrame(x);
  }
}

template <class Value>
void Engine::refreshGains(const Value& value) noexcept {
  double pan[4], gain[4];
  for (int v = 0; v < 4; ++v) {
    const int b = kVoiceBase[v];
    pan[v] = static_cast<double>(value(b + 2));
    gain[v] = static_cast<double>(value(b + 3)) * static_cast<double>(value(kEnabledBase + v));
  }
  MIRRAVOX_UNROLL for (int h = 0; h < 4; h += 2) {
    const V p = _mm_set_pd(pan[h + 1], pan[h]);  // built in registers: no wide load of narrow stores
    const V z = mul(p, p);
    const V g = _mm_set_pd(gain[h + 1], gain[h]);
    _mm_store_pd(gain_ + h, g);
    _mm_store_pd(gainLeft_ + h, mul(horner(packed::panCos, z), g));
    _mm_store_pd(gainRight_ + h, mul(mul(horner(packed::panSin, z), p), g));
  }
  for (int v = 0; v < 4; ++v) {
    if (!(std::abs(pan[v]) <= 1.0)) {  // outside the polynomials' range
      gainLeft_[v] = std::cos(pan[v] * kPanScale) * gain[v];
      gainRight_[v] = std::sin(pan[v] * kPanScale) * gain[v];
    }
  }
}

StereoFrame Engine::render(double inL, double inR, bool stereoInput, VoiceMeter* meter, float m, double width,
                           double direct) noexcept {
  const V dry = _mm_unpacklo_pd(_mm_set_sd(inL), _mm_set_sd(inR));
  // 1. Smoothed parameters: the ramps have taken their step and what depends on them is derived
  //    (processNarrow); m, width and direct are the values of their ramps.
  const double md = static_cast<double>(m);

  // 2. Tap delays and Hann weights, voices 0-1 in the first register, 2-3 in the second. The
  //    second tap runs half a cycle behind the first, so its weight is the first one's complement.
  const V one = load(packed::one);
  const V half = load(packed::half);
  const V rate = splat(sampleRate);
  V phase[2], delay0[2], delay1[2], weight[2];
  MIRRAVOX_UNROLL for (int h = 0; h < 2; ++h) {
    const V t0 = _mm_loadu_pd(detunePhase.data() + 2 * h);
    const V t = add(t0, half);
    const V t1 = sub(t, both(_mm_cmpge_pd(t, one), one));
    const V depth = _mm_load_pd(depth_ + 2 * h);
    const V centre = _mm_load_pd(delaySeconds_ + 2 * h);
    delay0[h] = _mm_max_pd(one, mul(add(mul(sub(t0, half), depth), centre), rate));  // std::max(x, 1.0)
    delay1[h] = _mm_max_pd(one, mul(add(mul(sub(t1, half), depth), centre), rate));
    const V u = sub(t0, half);
    const V c = horner(packed::cosPi, mul(u, u));
    weight[h] = mul(c, c);
    phase[h] = t0;
  }

  // 3. The eight delay lines: voice v reads lines 2v (first tap) and 2v + 1 (second tap).
  //    Normally all of them are full and share their write position (they are written together
  //    since the last reset), and every tap is in reach: then the reads are computed two at a
  //    time. Otherwise (the first moments after a reset, a tap out of reach) line by line.
  const double right = stereoInput ? inR : inL;
  // In lock step: every write position the same (their OR equals their AND) and every line full
  // (filled never exceeds the capacity, so the bits of the capacity are set in all of them).
  std::uint64_t positionsOr = 0, positionsAnd = ~std::uint64_t{0}, filledAnd = ~std::uint64_t{0};
  MIRRAVOX_UNROLL for (const Line& line : lines) {
    positionsOr |= line.writeIndex;
    positionsAnd &= line.writeIndex;
    filledAnd &= line.filled;
  }
  const bool lockstep = positionsOr == positionsAnd && (filledAnd & Line::kCapacity) == Line::kCapacity;
  const std::uint64_t w = positionsOr;
  const V capacity = load(packed::capacity);
  const V inReach = both(both(_mm_cmplt_pd(delay0[0], capacity), _mm_cmplt_pd(delay0[1], capacity)),
                         both(_mm_cmplt_pd(delay1[0], capacity), _mm_cmplt_pd(delay1[1], capacity)));
  V y0[2], y1[2];
  if (lockstep && _mm_movemask_pd(inReach) == 3) {
    // Whole parts of the eight delays (tap 0 of voices 0-3, then tap 1), then the positions.
    const __m128i whole0 = _mm_unpacklo_epi64(_mm_cvttpd_epi32(delay0[0]), _mm_cvttpd_epi32(delay0[1]));
    const __m128i whole1 = _mm_unpacklo_epi64(_mm_cvttpd_epi32(delay1[0]), _mm_cvttpd_epi32(delay1[1]));
    const __m128i position = _mm_set1_epi32(static_cast<std::int32_t>(w));
    alignas(16) std::uint32_t start0[4], start1[4];
    const int wrapped = neighbourStarts(whole0, position, start0) | neighbourStarts(whole1, position, start1);
    // The delays as set (the lines never glide, so their glide counters stay 0).
    MIRRAVOX_UNROLL for (int h = 0; h < 2; ++h) {
      Line& a0 = lines[4 * h];      // tap 0 of voice 2h
      Line& a1 = lines[4 * h + 1];  // tap 1 of voice 2h
      Line& b0 = lines[4 * h + 2];  // tap 0 of voice 2h + 1
      Line& b1 = lines[4 * h + 3];  // tap 1 of voice 2h + 1
      _mm_storel_pd(&a0.delay, delay0[h]);
      _mm_storel_pd(&a0.glideTarget, delay0[h]);
      _mm_storeh_pd(&b0.delay, delay0[h]);
      _mm_storeh_pd(&b0.glideTarget, delay0[h]);
      _mm_storel_pd(&a1.delay, delay1[h]);
      _mm_storel_pd(&a1.glideTarget, delay1[h]);
      _mm_storeh_pd(&b1.delay, delay1[h]);
      _mm_storeh_pd(&b1.glideTarget, delay1[h]);
    }
    MIRRAVOX_UNROLL for (int h = 0; h < 2; ++h) {
      const int v = 2 * h;
      const double* a = lines[2 * v].buffer.data();      // tap 0 of voice v
      const double* b = lines[2 * v + 2].buffer.data();  // tap 0 of voice v + 1
      const double* c = lines[2 * v + 1].buffer.data();  // tap 1 of voice v
      const double* d = lines[2 * v + 3].buffer.data();  // tap 1 of voice v + 1
      V newer0, older0, newer1, older1;
      if (wrapped == 0) {
        neighbours(a, start0[v], b, start0[v + 1], newer0, older0);
        neighbours(c, start1[v], d, start1[v + 1], newer1, older1);
      } else {
        wrappedNeighbours(a, start0[v], b, start0[v + 1], newer0, older0);
        wrappedNeighbours(c, start1[v], d, start1[v + 1], newer1, older1);
      }
      y0[h] = interpolate(delay0[h], newer0, older0);
      y1[h] = interpolate(delay1[h], newer1, older1);
    }
    const std::uint64_t next = w + 1 == Line::kCapacity ? 0 : w + 1;
    MIRRAVOX_UNROLL for (int v = 0; v < 4; ++v) {
      const double x = (v & 1) != 0 ? right : inL;
      lines[2 * v].buffer[w] = x;
      lines[2 * v].writeIndex = next;
      lines[2 * v + 1].buffer[w] = x;
      lines[2 * v + 1].writeIndex = next;
    }
  } else {
    // A line that is out of reach keeps its previous delay.
    alignas(16) double d0[4], d1[4], out0[4], out1[4];
    _mm_store_pd(d0, delay0[0]);
    _mm_store_pd(d0 + 2, delay0[1]);
    _mm_store_pd(d1, delay1[0]);
    _mm_store_pd(d1 + 2, delay1[1]);
    readLinesOneByOne(d0, d1, inL, right, out0, out1);
    y0[0] = _mm_load_pd(out0);
    y0[1] = _mm_load_pd(out0 + 2);
    y1[0] = _mm_load_pd(out1);
    y1[1] = _mm_load_pd(out1 + 2);
  }

  // 4. Voice sums, sweep phases, meters and panning.
  V sum[2];
  MIRRAVOX_UNROLL for (int h = 0; h < 2; ++h) {
    sum[h] = add(mul(y0[h], weight[h]), mul(y1[h], sub(one, weight[h])));
    const V p = add(phase[h], _mm_load_pd(phaseStep_ + 2 * h));
    const V wrap = either(both(_mm_cmpge_pd(p, one), one),
                          both(_mm_cmplt_pd(p, _mm_setzero_pd()), load(packed::minusOne)));
    _mm_storeu_pd(detunePhase.data() + 2 * h, sub(p, wrap));
  }
  if (meter != nullptr) {
    const V amount = splat(md);
    const V limit = load(packed::four);
    const V largest = load(packed::largest);
    __m128 a[2];
    MIRRAVOX_UNROLL for (int h = 0; h < 2; ++h) {
      const V raw =
          _mm_andnot_pd(load(packed::signBit), mul(mul(_mm_load_pd(gain_ + 2 * h), sum[h]), amount));
      a[h] = _mm_cvtpd_ps(_mm_and_pd(_mm_cmple_pd(raw, largest), stdMin(raw, limit)));
    }
    const __m128 contribution = _mm_movelh_ps(a[0], a[1]);
    const __m128 held = _mm_mul_ps(_mm_loadu_ps(meter->level), _mm_set1_ps(meter->decay));
    const __m128 level = _mm_max_ps(contribution, held);  // std::max(held, contribution)
    _mm_storeu_ps(meter->level, _mm_andnot_ps(_mm_cmplt_ps(level, _mm_set1_ps(0.00001f)), level));
  }
  const V left = add(mul(_mm_load_pd(gainLeft_), sum[0]), mul(_mm_load_pd(gainLeft_ + 2), sum[1]));
  const V rightWet = add(mul(_mm_load_pd(gainRight_), sum[0]), mul(_mm_load_pd(gainRight_ + 2), sum[1]));
  const V wet = add(_mm_unpacklo_pd(left, rightWet), _mm_unpackhi_pd(left, rightWet));  // (wetL, wetR)

  // 5. Bypassed: the input as it came.
  if (m == 0.0f) return {inL, inR};

  // 6. Width, direct signal and bypass crossfade.
  const double wetL = _mm_cvtsd_f64(wet);
  const double wetR = _mm_cvtsd_f64(_mm_unpackhi_pd(wet, wet));
  const double mid = (wetL + wetR) * 0.5;
  const double side = (wetL - wetR) * width;
  const V processed = add(add(splat(mid), _mm_set_pd(-side, side)), mul(splat(direct), dry));
  const V out = crossfade(dry, processed, m, md);
  return {_mm_cvtsd_f64(out), _mm_cvtsd_f64(_mm_unpackhi_pd(out, out))};
}

// ---- The four-lane path: one voice per lane ----

// The stack is not always 32-byte aligned where these functions run (sanitizer frames, 64-bit
// Windows), so their vector loads and stores of locals are all unaligned ones; only the constants
// (static, aligned) are loaded aligned.
#define MIRRAVOX_WIDE __attribute__((target("avx2,fma")))
#define MIRRAVOX_WIDE_INLINE __attribute__((target("avx2,fma"), always_inline)) inline
#define MIRRAVOX_WIDE_LAMBDA __attribute__((target("avx2,fma"), always_inline))

namespace {

using W = __m256d;

MIRRAVOX_WIDE_INLINE W wsplat(double x) noexcept { return _mm256_set1_pd(x); }
MIRRAVOX_WIDE_INLINE W wload(const Lanes& p) noexcept { return _mm256_load_pd(p.v); }
MIRRAVOX_WIDE_INLINE W wadd(W a, W b) noexcept { return _mm256_add_pd(a, b); }
MIRRAVOX_WIDE_INLINE W wsub(W a, W b) noexcept { return _mm256_sub_pd(a, b); }
MIRRAVOX_WIDE_INLINE W wmul(W a, W b) noexcept { return _mm256_mul_pd(a, b); }
MIRRAVOX_WIDE_INLINE W wand(W a, W b) noexcept { return _mm256_and_pd(a, b); }
MIRRAVOX_WIDE_INLINE W wor(W a, W b) noexcept { return _mm256_or_pd(a, b); }
// mask ? a : b
MIRRAVOX_WIDE_INLINE W wselect(W mask, W a, W b) noexcept { return _mm256_blendv_pd(b, a, mask); }
// std::min(a, b) and std::max(a, b), including which operand wins on ties and NaN.
MIRRAVOX_WIDE_INLINE W wmin(W a, W b) noexcept { return _mm256_min_pd(b, a); }
MIRRAVOX_WIDE_INLINE W wmax(W a, W b) noexcept { return _mm256_max_pd(b, a); }
MIRRAVOX_WIDE_INLINE W wlt(W a, W b) noexcept { return _mm256_cmp_pd(a, b, _CMP_LT_OS); }
MIRRAVOX_WIDE_INLINE W wle(W a, W b) noexcept { return _mm256_cmp_pd(a, b, _CMP_LE_OS); }
MIRRAVOX_WIDE_INLINE W wgt(W a, W b) noexcept { return _mm256_cmp_pd(a, b, _CMP_GT_OS); }
MIRRAVOX_WIDE_INLINE W wge(W a, W b) noexcept { return _mm256_cmp_pd(a, b, _CMP_GE_OS); }
MIRRAVOX_WIDE_INLINE W weq(W a, W b) noexcept { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }

// Horner's scheme as in the two-lane path (separate multiply and add).
template <std::size_t I = 0, std::size_t N>
MIRRAVOX_WIDE_INLINE W whorner(const Lanes (&c)[N], W z, W r = _mm256_setzero_pd()) noexcept {
  if constexpr (I == 0)
    return whorner<1>(c, z, wload(c[0]));
  else if constexpr (I < N)
    return whorner<I + 1>(c, z, wadd(wmul(r, z), wload(c[I])));
  else
    return r;
}

// Horner's scheme with fused multiply-adds: one rounding per step.
template <std::size_t I = 0, std::size_t N>
MIRRAVOX_WIDE_INLINE W whornerFused(const Lanes (&c)[N], W z, W r = _mm256_setzero_pd()) noexcept {
  if constexpr (I == 0)
    return whornerFused<1>(c, z, wload(c[0]));
  else if constexpr (I < N)
    return whornerFused<I + 1>(c, z, _mm256_fmadd_pd(r, z, wload(c[I])));
  else
    return r;
}

// unitClamp in four lanes: non-finite values give 0.
MIRRAVOX_WIDE_INLINE W wunitClamp(W x) noexcept {
  const W zero = _mm256_setzero_pd();
  const W finite = wle(_mm256_andnot_pd(wload(packed::signBit), x), wload(packed::largest));
  const W clamped = wselect(wlt(x, zero), zero, wselect(wlt(wload(packed::one), x), wload(packed::one), x));
  return wand(finite, clamped);
}

// The interpolated reads of four taps at delays d in [1, capacity), as interpolate() does.
MIRRAVOX_WIDE_INLINE W winterpolate(W d, W newer, W older) noexcept {
  const W f = wsub(d, _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(d)));
  const W low = wadd(wmul(wsub(older, newer), f), newer);
  const W high = wadd(wmul(wsub(newer, older), wsub(wload(packed::one), f)), older);
  W y = wselect(wle(f, wload(packed::half)), low, high);
  y = wmin(wmax(y, wmin(newer, older)), wmax(newer, older));
  return wselect(weq(f, _mm256_setzero_pd()), newer, y);
}

// The neighbours of the four voices' taps in lines 2v + tap at start[v] (all present, no wrap).
MIRRAVOX_WIDE_INLINE void wneighbours(const Engine::Line* line, int tap, const std::uint32_t* start, W& newer,
                                      W& older) noexcept {
  // Voice v's tap in line 2v + tap: addressed from the first line, so that each line's place is a
  // constant displacement.
  const __m128d p0 = _mm_loadu_pd(line[tap].buffer.data() + start[0]);  // (older, newer) of voice 0
  const __m128d p1 = _mm_loadu_pd(line[2 + tap].buffer.data() + start[1]);
  const __m128d p2 = _mm_loadu_pd(line[4 + tap].buffer.data() + start[2]);
  const __m128d p3 = _mm_loadu_pd(line[6 + tap].buffer.data() + start[3]);
  const W a = _mm256_set_m128d(p2, p0);
  const W b = _mm256_set_m128d(p3, p1);
  newer = _mm256_unpackhi_pd(a, b);
  older = _mm256_unpacklo_pd(a, b);
}

// The same where a start may be 0xFFFFFFFF: the newer neighbour is slot 0, the older the last slot.
MIRRAVOX_WIDE_INLINE void wwrappedNeighbours(const double* const* line, const std::uint32_t* start, W& newer,
                                             W& older) noexcept {
  constexpr std::uint32_t last = Engine::Line::kCapacity - 1;
  alignas(32) double n[4], o[4];
  for (int v = 0; v < 4; ++v) {
    n[v] = line[v][start[v] + 1];
    o[v] = line[v][start[v] == ~0u ? last : start[v]];
  }
  newer = _mm256_loadu_pd(n);
  older = _mm256_loadu_pd(o);
}

}  // namespace

// One frame of a chunk on the four-lane path: what each pass leaves for the next, four voices each.
struct alignas(32) WideFrame {
  double centre[4], depth[4], phaseStep[4];   // timing (pass 0)
  double gain[4], gainLeft[4], gainRight[4];  // gains (pass 0)
  double width, direct;
  float m;
  bool inReach;
  double delay0[4], delay1[4], weight[4];  // taps (pass 1)
  double y0[4], y1[4];                     // reads (pass 2)
};

struct WideKernel {
  MIRRAVOX_WIDE static void settings(Engine& e, const Engine::Block& block, int first, int frames,
                                     bool rateChanged, WideFrame* chunk) noexcept;
  MIRRAVOX_WIDE static void process(Engine& e, const Engine::Block& block, VoiceMeter* meter) noexcept;
  MIRRAVOX_WIDE static void timing(Engine& e, const float (*values)[kChunk], const int* gliding, int frames,
                                   WideFrame* chunk) noexcept;
};

// The values of ramp r for the next `frames` steps, as LinearGainRamp::advance gives them one
// after the other (start + count x step in double, rounded once to float; the target from the
// last step on), four steps at a time; the ramp is left as after the last step. `out` has room for
// `frames` rounded up to a multiple of 8.
MIRRAVOX_WIDE_INLINE void wideRampValues(nalu::core::LinearGainRamp& r, int frames, float* out) noexcept {
  if (r.count >= r.length) {
    const __m256 held = _mm256_set1_ps(r.current);
    for (int k = 0; k < frames; k += 8) _mm256_storeu_ps(out + k, held);
    return;
  }
  const W start = wsplat(r.start);
  const W step = wsplat(r.step);
  const W length = wsplat(static_cast<double>(r.length));
  const __m128 target = _mm_set1_ps(r.target);
  const W four = wsplat(4.0);
  // Steps count + 1 .. count + 4: whole numbers below 2^33, exact in double.
  W n = wadd(wsplat(static_cast<double>(r.count)), _mm256_set_pd(4.0, 3.0, 2.0, 1.0));
  for (int k = 0; k < frames; k += 4) {
    const __m128 glided = _mm256_cvtpd_ps(wadd(start, wmul(n, step)));
    const __m128 ended = _mm256_cvtpd_ps(wand(wge(n, length), wload(packed::minusOne)));  // sign where ended
    _mm_storeu_ps(out + k, _mm_blendv_ps(glided, target, ended));
    n = wadd(n, four);
  }
  const std::uint64_t count = static_cast<std::uint64_t>(r.count) + static_cast<std::uint64_t>(frames);
  r.count = count < r.length ? static_cast<std::uint32_t>(count) : r.length;
  r.current = out[frames - 1];
}

// Four vectors of one value of voices 0-3 (one frame per lane) as four vectors of frames 0-3 (one
// voice per lane), stored in field f of the four frames at `to`.
MIRRAVOX_WIDE_INLINE void transposeInto(W a0, W a1, W a2, W a3, double (WideFrame::*f)[4],
                                        WideFrame* to) noexcept {
  const W t0 = _mm256_unpacklo_pd(a0, a1), t1 = _mm256_unpackhi_pd(a0, a1);
  const W t2 = _mm256_unpacklo_pd(a2, a3), t3 = _mm256_unpackhi_pd(a2, a3);
  _mm256_storeu_pd(to[0].*f, _mm256_permute2f128_pd(t0, t2, 0x20));
  _mm256_storeu_pd(to[1].*f, _mm256_permute2f128_pd(t1, t3, 0x20));
  _mm256_storeu_pd(to[2].*f, _mm256_permute2f128_pd(t0, t2, 0x31));
  _mm256_storeu_pd(to[3].*f, _mm256_permute2f128_pd(t1, t3, 0x31));
}

// Timing of the four voices for every frame of a chunk from the ramp values, as refreshTiming
// derives it, four frames at a time: first the centre delays, depths and exponents, then the
// ratios, then the phase steps. A detune at rest takes its ratio from the C library's exp2 (once per
// value: the sweep phases then follow the formula bit for bit for any length of time); on the frames
// where the detune glides (`gliding[v]` frames from the start) the ratio changes every frame and
// comes from a polynomial within 0.6 units in the last place, which lets the phases differ from the
// formula's by a few units in the last place at most.
void WideKernel::timing(Engine& e, const float (*values)[kChunk], const int* gliding, int frames,
                        WideFrame* chunk) noexcept {
  alignas(32) double exponent[4][kChunk], ratio[4][kChunk], depths[4][kChunk];
  for (int k = 0; k < frames; k += 4) {
    W centre[4];
    for (int v = 0; v < 4; ++v) {
      const int b = kVoiceBase[v];
      const W delayMs =
          wadd(wsplat(5.0), wmul(wsplat(95.0), wunitClamp(_mm256_cvtps_pd(_mm_load_ps(values[b] + k)))));
      centre[v] = wmul(delayMs, wsplat(0.001));
      const W cents = wsub(wmul(wsplat(200.0), wunitClamp(_mm256_cvtps_pd(_mm_load_ps(values[b + 1] + k)))),
                           wsplat(100.0));
      const W x = _mm256_div_pd(cents, wsplat(1200.0));
      _mm256_storeu_pd(exponent[v] + k, x);
      if (k < gliding[v]) _mm256_storeu_pd(ratio[v] + k, whornerFused(packed::exp2Taylor, x));
      const W magnitude = _mm256_andnot_pd(wload(packed::signBit), cents);
      _mm256_storeu_pd(depths[v] + k, wmul(wmin(magnitude, wload(packed::one)),
                                           wmin(wmul(wsplat(1.8), centre[v]), wsplat(0.032))));
    }
    transposeInto(centre[0], centre[1], centre[2], centre[3], &WideFrame::centre, chunk + k);
    transposeInto(_mm256_loadu_pd(depths[0] + k), _mm256_loadu_pd(depths[1] + k),
                  _mm256_loadu_pd(depths[2] + k), _mm256_loadu_pd(depths[3] + k), &WideFrame::depth,
                  chunk + k);
  }
  for (int v = 0; v < 4; ++v) {
    const float* detune = values[kVoiceBase[v] + 1];
    const int glide = std::min(gliding[v], frames);
    if (glide > 0) {
      e.ratio_[v] = ratio[v][glide - 1];
      e.ratioValid_[v] = false;  // not the C library's value
    }
    for (int k = glide; k < frames; ++k) {
      const std::uint32_t bits = std::bit_cast<std::uint32_t>(detune[k]);
      if (!e.ratioValid_[v] || e.detuneBits_[v] != bits) {
        e.ratio_[v] = std::exp2(exponent[v][k]);
        e.detuneBits_[v] = bits;
        e.ratioValid_[v] = true;
      }
      ratio[v][k] = e.ratio_[v];
    }
    for (int k = frames; k % 4 != 0; ++k) ratio[v][k] = e.ratio_[v];
  }
  const W rate = wsplat(e.sampleRate);
  for (int k = 0; k < frames; k += 4) {
    W step[4];
    for (int v = 0; v < 4; ++v) {
      const W depth = _mm256_loadu_pd(depths[v] + k);
      const W s = _mm256_div_pd(wsub(wload(packed::one), _mm256_loadu_pd(ratio[v] + k)), wmul(rate, depth));
      step[v] = wand(wgt(depth, wsplat(0.0000001)), s);
    }
    transposeInto(step[0], step[1], step[2], step[3], &WideFrame::phaseStep, chunk + k);
  }
}

// Gains of one voice for four frames at once, from the values of its pan, level and enabled ramps,
// as refreshGains derives them (up to the fused polynomials' rounding).
MIRRAVOX_WIDE_INLINE void wideGains(const float* panValue, const float* levelValue, const float* enabledValue,
                                    W& gain, W& gainLeft, W& gainRight) noexcept {
  const W p = _mm256_cvtps_pd(_mm_load_ps(panValue));
  gain = wmul(_mm256_cvtps_pd(_mm_load_ps(levelValue)), _mm256_cvtps_pd(_mm_load_ps(enabledValue)));
  const W z = wmul(p, p);
  gainLeft = wmul(whornerFused(packed::panCos, z), gain);
  gainRight = wmul(wmul(whornerFused(packed::panSin, z), p), gain);
  // Outside the polynomials' range: the C library.
  if (_mm256_movemask_pd(wle(_mm256_andnot_pd(wload(packed::signBit), p), wload(packed::one))) != 0xF) {
    alignas(32) double pan[4], g[4], left[4], right[4];
    _mm256_storeu_pd(pan, p);
    _mm256_storeu_pd(g, gain);
    _mm256_storeu_pd(left, gainLeft);
    _mm256_storeu_pd(right, gainRight);
    for (int k = 0; k < 4; ++k) {
      if (!(std::abs(pan[k]) <= 1.0)) {
        left[k] = std::cos(pan[k] * kPanScale) * g[k];
        right[k] = std::sin(pan[k] * kPanScale) * g[k];
      }
    }
    gainLeft = _mm256_loadu_pd(left);
    gainRight = _mm256_loadu_pd(right);
  }
}

// A value the engine keeps per voice (`engine`) and its field in the chunk's frames.
struct HeldValues {
  double (WideFrame::*field)[4];
  double* engine;
};

// The values of the chunk's last frame kept in the engine.
MIRRAVOX_WIDE_INLINE void keepLast(const HeldValues (&held)[3], const WideFrame* chunk, int frames) noexcept {
  MIRRAVOX_UNROLL for (const HeldValues& h : held) std::copy_n(chunk[frames - 1].*h.field, 4, h.engine);
}

// The values the engine keeps, for every frame of the chunk.
MIRRAVOX_WIDE_INLINE void holdForAll(const HeldValues (&held)[3], WideFrame* chunk, int frames) noexcept {
  const W a = _mm256_loadu_pd(held[0].engine), b = _mm256_loadu_pd(held[1].engine),
          c = _mm256_loadu_pd(held[2].engine);
  for (int k = 0; k < frames; ++k) {
    _mm256_storeu_pd(chunk[k].*held[0].field, a);
    _mm256_storeu_pd(chunk[k].*held[1].field, b);
    _mm256_storeu_pd(chunk[k].*held[2].field, c);
  }
}

// Pass 0 of a chunk: the smoothed parameters of each frame and what the voices derive from them.
// The ramps are stepped for the whole chunk at once; the derived values are computed again for
// every frame only where a ramp they depend on moved (or the sample rate changed), and the engine
// keeps those of the last frame.
void WideKernel::settings(Engine& e, const Engine::Block& block, int first, int frames, bool rateChanged,
                          WideFrame* chunk) noexcept {
  const std::uint32_t moving = e.moving_;
  constexpr std::uint32_t kTiming = kTimingRamps[0] | kTimingRamps[1] | kTimingRamps[2] | kTimingRamps[3];
  const bool timingMoved = rateChanged || (moving & kTiming) != 0;
  const bool gainsMoved = (moving & kGainRamps) != 0;
  const bool direct = block.directTarget != nullptr;
  const bool atRest = moving == 0 && !direct && !rateChanged;  // nothing is derived again

  // The values of every ramp at every frame, and on how many frames each voice's detune glides.
  alignas(32) float values[24][kChunk];
  int gliding[4] = {};
  if (!atRest) {
    for (int v = 0; v < 4; ++v)
      gliding[v] = glidingSteps(e.ramps[static_cast<std::size_t>(kVoiceBase[v] + 1)]);
    std::uint32_t stillMoving = 0;
    for (int i = 0; i < 24; ++i) {
      nalu::core::LinearGainRamp& r = e.ramps[static_cast<std::size_t>(i)];
      if (i == kDirect && direct)
        directValues(r, block, first, frames, values[i]);
      else
        wideRampValues(r, frames, values[i]);
      if (!r.finished()) stillMoving |= bit(i);
    }
    e.moving_ = stillMoving;
  }

  const HeldValues timingHeld[3] = {{&WideFrame::centre, e.delaySeconds_},
                                    {&WideFrame::depth, e.depth_},
                                    {&WideFrame::phaseStep, e.phaseStep_}};
  if (timingMoved) {
    timing(e, values, gliding, frames, chunk);
    keepLast(timingHeld, chunk, frames);
  } else {
    holdForAll(timingHeld, chunk, frames);
  }
  const HeldValues gainsHeld[3] = {{&WideFrame::gain, e.gain_},
                                   {&WideFrame::gainLeft, e.gainLeft_},
                                   {&WideFrame::gainRight, e.gainRight_}};
  if (gainsMoved) {
    for (int k = 0; k < frames; k += 4) {
      W gain[4], gainLeft[4], gainRight[4];
      for (int v = 0; v < 4; ++v) {
        const int b = kVoiceBase[v];
        wideGains(values[b + 2] + k, values[b + 3] + k, values[kEnabledBase + v] + k, gain[v], gainLeft[v],
                  gainRight[v]);
      }
      transposeInto(gain[0], gain[1], gain[2], gain[3], &WideFrame::gain, chunk + k);
      transposeInto(gainLeft[0], gainLeft[1], gainLeft[2], gainLeft[3], &WideFrame::gainLeft, chunk + k);
      transposeInto(gainRight[0], gainRight[1], gainRight[2], gainRight[3], &WideFrame::gainRight, chunk + k);
    }
    keepLast(gainsHeld, chunk, frames);
  } else {
    holdForAll(gainsHeld, chunk, frames);
  }

  // Mix, width and direct.
  if (atRest) {
    const float m = e.ramps[kMixRamp].current;
    const double width = static_cast<double>(e.ramps[kWidth].current);
    const double directLevel = static_cast<double>(e.ramps[kDirect].current);
    for (int k = 0; k < frames; ++k) {
      chunk[k].m = m;
      chunk[k].width = width;
      chunk[k].direct = directLevel;
    }
  } else {
    for (int k = 0; k < frames; ++k) {
      chunk[k].m = values[kMixRamp][k];
      chunk[k].width = static_cast<double>(values[kWidth][k]);
      chunk[k].direct = static_cast<double>(values[kDirect][k]);
    }
  }
}

StereoFrame Engine::tickAlone(double inL, double inR, bool stereoInput, VoiceMeter* meter) noexcept {
  double outL = 0.0, outR = 0.0;
  Block block;
  block.left = &inL;
  block.right = &inR;
  block.outLeft = &outL;
  block.outRight = &outR;
  block.frames = 1;
  block.stereoInput = stereoInput;
  process(block, meter);
  return {outL, outR};
}

void Engine::process(const Block& block, VoiceMeter* meter) noexcept {
  if (block.frames <= 0) return;
  if (path_ == Path::Avx2)
    WideKernel::process(*this, block, meter);
  else
    processNarrow(block, meter);
}

// The frames of a block, in chunks of up to kChunk frames, each chunk in three passes over its
// frames, so that the processor can work on several frames at once:
//   1. the smoothed parameters, the sweep phases (the one chain from frame to frame), the tap
//      delays and the Hann weights;
//   2. the tap reads and the writes of the input, frame by frame in order;
//   3. the voice sums, meters, panning, mix and crossfade.
// What the engine keeps from frame to frame (the phases, the lines' write position and delays, the
// meter levels) stays in registers and is written back at the end of the block, or before a frame
// that reads the lines one by one.
void WideKernel::process(Engine& e, const Engine::Block& block, VoiceMeter* meter) noexcept {
  using Line = Engine::Line;
  if (block.frames <= 0) return;
  const W one = wload(packed::one);
  const W half = wload(packed::half);
  const W capacity = wload(packed::capacity);
  const W rate = wsplat(e.sampleRate);
  bool rateChanged = false;
  if (e.sampleRate != e.timingRate_) {
    e.timingRate_ = e.sampleRate;
    rateChanged = true;
  }

  W phase = _mm256_loadu_pd(e.detunePhase.data());
  __m128 level = meter != nullptr ? _mm_loadu_ps(meter->level) : _mm_setzero_ps();
  const __m128 decay = _mm_set1_ps(meter != nullptr ? meter->decay : 1.0f);

  // The lines are in lock step when every write position is the same (their OR equals their AND)
  // and every line is full (filled never exceeds the capacity, so the bits of the capacity are set
  // in all of them).
  bool lockstep = false;
  std::uint64_t w = 0;
  const auto readPositions = [&]() MIRRAVOX_WIDE_LAMBDA {
    std::uint64_t positionsOr = 0, positionsAnd = ~std::uint64_t{0}, filledAnd = ~std::uint64_t{0};
    MIRRAVOX_UNROLL for (const Line& line : e.lines) {
      positionsOr |= line.writeIndex;
      positionsAnd &= line.writeIndex;
      filledAnd &= line.filled;
    }
    lockstep = positionsOr == positionsAnd && (filledAnd & Line::kCapacity) == Line::kCapacity;
    w = positionsOr;
  };
  readPositions();
  // The delays and write position of the lines after the last frame read in lock step, not yet
  // stored in the lines.
  const double* setDelay0 = nullptr;
  const double* setDelay1 = nullptr;
  const auto storeLines = [&]() MIRRAVOX_WIDE_LAMBDA {
    if (setDelay0 == nullptr) return;
    // The delays as set (the lines never glide, so their glide counters stay 0).
    MIRRAVOX_UNROLL for (int v = 0; v < 4; ++v) {
      e.lines[2 * v].delay = e.lines[2 * v].glideTarget = setDelay0[v];
      e.lines[2 * v + 1].delay = e.lines[2 * v + 1].glideTarget = setDelay1[v];
    }
    MIRRAVOX_UNROLL for (Line& line : e.lines) line.writeIndex = w;
    setDelay0 = setDelay1 = nullptr;
  };

  const double* tap0[4] = {e.lines[0].buffer.data(), e.lines[2].buffer.data(), e.lines[4].buffer.data(),
                           e.lines[6].buffer.data()};
  const double* tap1[4] = {e.lines[1].buffer.data(), e.lines[3].buffer.data(), e.lines[5].buffer.data(),
                           e.lines[7].buffer.data()};
  WideFrame chunk[kChunk];

  for (int first = 0; first < block.frames; first += kChunk) {
    const int frames = std::min(kChunk, block.frames - first);
    const double* inL = block.left + first;
    const double* inR = block.right + first;

    settings(e, block, first, frames, rateChanged, chunk);
    rateChanged = false;

    // Pass 1.
    for (int k = 0; k < frames; ++k) {
      WideFrame& f = chunk[k];
      const W depth = _mm256_loadu_pd(f.depth);
      const W centre = _mm256_loadu_pd(f.centre);
      const W t0 = phase;
      const W t = wadd(t0, half);
      const W t1 = wsub(t, wand(wge(t, one), one));
      const W delay0 = _mm256_max_pd(one, wmul(wadd(wmul(wsub(t0, half), depth), centre), rate));
      const W delay1 = _mm256_max_pd(one, wmul(wadd(wmul(wsub(t1, half), depth), centre), rate));
      _mm256_storeu_pd(f.delay0, delay0);
      _mm256_storeu_pd(f.delay1, delay1);
      f.inReach = _mm256_movemask_pd(wand(wlt(delay0, capacity), wlt(delay1, capacity))) == 0xF;
      const W u = wsub(t0, half);
      const W c = whorner(packed::cosPi, wmul(u, u));
      _mm256_storeu_pd(f.weight, wmul(c, c));
      const W p = wadd(t0, _mm256_loadu_pd(f.phaseStep));
      const W wrap = wor(wand(wge(p, one), one), wand(wlt(p, _mm256_setzero_pd()), wload(packed::minusOne)));
      phase = wsub(p, wrap);
    }

    // Pass 2.
    for (int k = 0; k < frames; ++k) {
      WideFrame& f = chunk[k];
      const double left = inL[k];
      const double right = block.stereoInput ? inR[k] : left;
      if (lockstep && f.inReach) {
        const W delay0 = _mm256_loadu_pd(f.delay0);
        const W delay1 = _mm256_loadu_pd(f.delay1);
        const __m128i position = _mm_set1_epi32(static_cast<std::int32_t>(w));
        alignas(16) std::uint32_t start0[4], start1[4];
        const int wrapped = neighbourStarts(_mm256_cvttpd_epi32(delay0), position, start0) |
                            neighbourStarts(_mm256_cvttpd_epi32(delay1), position, start1);
        W newer0, older0, newer1, older1;
        if (wrapped == 0) {
          wneighbours(e.lines.data(), 0, start0, newer0, older0);
          wneighbours(e.lines.data(), 1, start1, newer1, older1);
        } else {
          wwrappedNeighbours(tap0, start0, newer0, older0);
          wwrappedNeighbours(tap1, start1, newer1, older1);
        }
        _mm256_storeu_pd(f.y0, winterpolate(delay0, newer0, older0));
        _mm256_storeu_pd(f.y1, winterpolate(delay1, newer1, older1));
        MIRRAVOX_UNROLL for (int v = 0; v < 4; ++v) {
          const double x = (v & 1) != 0 ? right : left;
          e.lines[2 * v].buffer[w] = x;
          e.lines[2 * v + 1].buffer[w] = x;
        }
        w = w + 1 == Line::kCapacity ? 0 : w + 1;
        setDelay0 = f.delay0;
        setDelay1 = f.delay1;
      } else {
        // After a reset, or with a tap out of reach (its line keeps its previous delay).
        storeLines();
        e.readLinesOneByOne(f.delay0, f.delay1, left, right, f.y0, f.y1);
        readPositions();
      }
    }
    // The lines must hold the delays before the chunk's frames are reused.
    storeLines();

    // Pass 3.
    for (int k = 0; k < frames; ++k) {
      const WideFrame& f = chunk[k];
      const W weight = _mm256_loadu_pd(f.weight);
      const W sum = wadd(wmul(_mm256_loadu_pd(f.y0), weight), wmul(_mm256_loadu_pd(f.y1), wsub(one, weight)));
      const double md = static_cast<double>(f.m);
      if (meter != nullptr) {
        const W raw =
            _mm256_andnot_pd(wload(packed::signBit), wmul(wmul(_mm256_loadu_pd(f.gain), sum), wsplat(md)));
        const __m128 contribution =
            _mm256_cvtpd_ps(wand(wle(raw, wload(packed::largest)), wmin(raw, wload(packed::four))));
        const __m128 held = _mm_mul_ps(level, decay);
        const __m128 raised = _mm_max_ps(contribution, held);  // std::max(held, contribution)
        level = _mm_andnot_ps(_mm_cmplt_ps(raised, _mm_set1_ps(0.00001f)), raised);
      }
      // Summed as the two-lane path does: voices 0 + 2 and 1 + 3, then the two.
      const W left = wmul(_mm256_loadu_pd(f.gainLeft), sum);
      const W rightWet = wmul(_mm256_loadu_pd(f.gainRight), sum);
      const V l = _mm_add_pd(_mm256_castpd256_pd128(left), _mm256_extractf128_pd(left, 1));
      const V r = _mm_add_pd(_mm256_castpd256_pd128(rightWet), _mm256_extractf128_pd(rightWet, 1));
      const V wet = add(_mm_unpacklo_pd(l, r), _mm_unpackhi_pd(l, r));  // (wetL, wetR)

      double* outL = block.outLeft + first + k;
      double* outR = block.outRight + first + k;
      // Bypassed: the input as it came.
      if (f.m == 0.0f) {
        *outL = inL[k];
        *outR = inR[k];
        continue;
      }
      // Width, direct signal and bypass crossfade.
      const V dry = _mm_unpacklo_pd(_mm_set_sd(inL[k]), _mm_set_sd(inR[k]));
      const double wetL = _mm_cvtsd_f64(wet);
      const double wetR = _mm_cvtsd_f64(_mm_unpackhi_pd(wet, wet));
      const double mid = (wetL + wetR) * 0.5;
      const double side = (wetL - wetR) * f.width;
      const V processed = add(add(splat(mid), _mm_set_pd(-side, side)), mul(splat(f.direct), dry));
      const V out = crossfade(dry, processed, f.m, md);
      _mm_store_sd(outL, out);
      _mm_storeh_pd(outR, out);
    }
  }

  _mm256_storeu_pd(e.detunePhase.data(), phase);
  if (meter != nullptr) _mm_storeu_ps(meter->level, level);
}

}  // namespace mirravox
