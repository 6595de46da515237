// A plain, step-by-step voice engine with the same fields and calls as mirravox::Engine: every
// value is computed afresh each frame with the standard library's cos, sin and exp2, in the order
// the formulas are written. Tests compare the optimised engine against it.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "dsp/engine.h"

namespace mirravox::reference {

class ReferenceEngine {
 public:
  std::array<Engine::Line, 8> lines;
  std::array<nalu::core::LinearGainRamp, 24> ramps;
  std::array<double, 4> detunePhase{0.0, 0.23, 0.47, 0.71};
  double sampleRate = 48000.0;

  // Clears the delay lines and restarts the phases but leaves the ramps alone, so gains and glides
  // carry on across a rate change.
  void prepare(double rate) {
    sampleRate = rate;
    detunePhase = {0.0, 0.23, 0.47, 0.71};
    for (auto& line : lines) line.reset();
  }

  void setTarget(int ramp, float value, std::uint32_t length) {
    if (ramp >= 0 && ramp < 24) ramps[static_cast<std::size_t>(ramp)].setTarget(value, length);
  }

  // Each call advances all 24 ramps once and runs all eight lines, even when the mix is 0, so
  // delay history and phases stay current for when the wet signal returns.
  StereoFrame tick(StereoFrame input, bool stereoInput, VoiceMeter* meter) {
    static constexpr int base[4] = {0, 4, 11, 15};
    double P[23];
    for (int i = 0; i < 23; ++i) P[i] = static_cast<double>(ramps[i].advance());
    const float m = ramps[23].advance();
    const double md = static_cast<double>(m);

    double wetL = 0.0, wetR = 0.0;
    for (int v = 0; v < 4; ++v) {
      const int b = base[v];
      const double c = clamp01(P[b]);
      const double delayMs = 5.0 + 95.0 * c;
      const double delaySec = delayMs * 0.001;
      const double cd = clamp01(P[b + 1]);
      const double cents = 200.0 * cd - 100.0;
      const double ratio = std::exp2(cents / 1200.0);
      const double x = (stereoInput && v % 2 == 1) ? input.right : input.left;
      // Within 1 cent of unison the sweep shrinks towards zero. Its width is at most 1.8 times the
      // delay, so half of it never reaches back past zero: at 5 ms it spans 9 ms, from 0.5 to 9.5
      // ms.
      const double depth = std::min(std::abs(cents), 1.0) * std::min(1.8 * delaySec, 0.032);
      double sum = 0.0;
      for (int k = 0; k < 2; ++k) {
        auto& line = lines[static_cast<std::size_t>(2 * v + k)];
        // The two reads sit half a cycle apart and their weights add up to 1. A read has weight 0
        // at phase 0, which hides its delay jump when the phase wraps.
        double t = detunePhase[v] + 0.5 * k;
        if (t >= 1.0) t -= 1.0;
        const double weight = 0.5 - 0.5 * std::cos(2.0 * 3.141592653589793 * t);
        const double D = std::max(((t - 0.5) * depth + delaySec) * sampleRate, 1.0);
        if (std::isfinite(D) && D <= 24576.0) line.setDelay(D);
        const double in[1] = {x};
        const double y = line.processFrame(in);
        sum = sum + y * weight;
      }
      // This slope changes the delay by 1 - ratio samples per frame, so the read moves at the
      // wanted pitch ratio. Raising the pitch makes it negative, hence the wrap at both ends. At
      // unison the depth is 0, and the guard avoids dividing by it.
      if (depth > 0.0000001) detunePhase[v] = detunePhase[v] + (1.0 - ratio) / (sampleRate * depth);
      if (detunePhase[v] >= 1.0)
        detunePhase[v] -= 1.0;
      else if (detunePhase[v] < 0.0)
        detunePhase[v] += 1.0;
      const double gain = P[b + 3] * P[19 + v];
      if (meter != nullptr) {
        // A peak holds and then decays; a non-finite value counts as silence, so it cannot stick
        // in the meter.
        double a = std::abs(gain * sum * md);
        a = std::isfinite(a) ? std::min(a, 4.0) : 0.0;
        const float held = meter->level[v] * meter->decay;
        float level = static_cast<float>(std::max(static_cast<double>(held), a));
        if (level < 0.00001f) level = 0.0f;
        meter->level[v] = level;
      }
      const double theta = P[b + 2] * 1.570796326794897;
      wetL += std::cos(theta) * gain * sum;
      wetR += std::sin(theta) * gain * sum;
    }
    if (m == 0.0f) return input;

    const double w = P[9];
    const double g = P[8];
    const double mid = (wetL + wetR) * 0.5;
    // The side is not halved, so a width of 0.5 returns wetL and wetR unchanged, and 0 gives mono.
    const double side = (wetL - wetR) * w;
    const double L = mid + side + g * input.left;
    const double R = mid - side + g * input.right;
    return {crossfade(input.left, L, m, md), crossfade(input.right, R, m, md)};
  }

 private:
  // The finite check comes first because clamp would pass a NaN through; infinities also become 0,
  // not an end of the range.
  static double clamp01(double x) { return std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : 0.0; }

  static double crossfade(double d, double p, float m, double md) {
    // With opposite signs p - d could overflow, so the weighted sum is used. With equal signs the
    // difference form is bounded by p, so rounding cannot overshoot it: d 0.2, p 0.6 and m 0.25
    // give 0.3.
    if ((d <= 0.0 && p >= 0.0) || (d >= 0.0 && p <= 0.0)) return p * md + (1.0 - md) * d;
    if (m == 1.0f) return p;
    const double q = (p - d) * md + d;
    return p > d ? std::min(q, p) : std::max(q, p);
  }
};

}  // namespace mirravox::reference
