// The four-voice doubling engine: one stereo frame in, one stereo frame out.
// Thread contract: audio thread only (prepare and setTarget from wherever the caller owns the
// engine exclusively). No allocation, no locks; the whole engine is one fixed-size value of
// about 1.5 MB, so keep it inside a heap object, never on a stack.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/delay.h"
#include "dsp/ramp.h"

namespace mirravox {

// Held per-voice levels for the editor's meters (linear amplitude 0..4) and their per-sample decay.
struct VoiceMeter {
  float level[4] = {0, 0, 0, 0};
  float decay = 1.0f;
};

struct StereoFrame {
  double left;
  double right;
};

// Ramp 23 is the effect amount: 1 = processed, 0 = bypassed. Ramps 0..22 follow the parameter
// with the same index.
inline constexpr int kMixRamp = 23;

class Engine {
 public:
  using Line = nalu::core::FractionalFeedbackDelay<24576, 1>;

  // The engine's state, open to inspection. The engine writes all lines together; while they are
  // full and share their write position it reads them two taps at a time, otherwise (after a
  // reset, or lines changed from outside) line by line, with the same results.
  std::array<Line, 8> lines;  // voice v owns lines 2v and 2v + 1
  std::array<nalu::core::LinearGainRamp, 24> ramps;
  std::array<double, 4> detunePhase{0.0, 0.23, 0.47, 0.71};
  double sampleRate = 48000.0;

  // How the frame is computed: two voices at a time in SSE2 registers (every x86-64 processor), or
  // all four at once with AVX2 and FMA. Both give the same results within rounding.
  enum class Path : std::uint8_t { Sse2, Avx2 };

  Engine() noexcept;

  // Whether this processor and its operating system run the four-lane path.
  static bool avx2Supported() noexcept;
  // The widest path prepare() may choose from now on (tests and benchmarks lower it to compare the
  // two); Avx2 by default. Not for the audio thread.
  static void limitPath(Path widest) noexcept;
  static Path pathLimit() noexcept;

  // Activation: takes the sample rate, restores the initial sweep phases and resets all eight lines,
  // and chooses the path: the widest the processor runs, within limitPath. The ramps keep their
  // values.
  void prepare(double rate) noexcept;
  // The path chosen at the last prepare.
  Path path() const noexcept { return path_; }

  // Moves ramp 0..23 (LinearGainRamp::setTarget). This is the only way a ramp may be changed from
  // outside: the engine keeps what it derives from the ramp values until a ramp is moved here (or
  // prepare is called). Other indices are ignored.
  void setTarget(int ramp, float value, std::uint32_t length) noexcept;

  // Renders one frame, as a run of one frame (see process, which costs far less per frame on runs
  // of many). The input samples must be finite (the caller replaces others by 0); `stereoInput`
  // false means both halves carry the same mono sample. `meter` may be null.
  StereoFrame tick(StereoFrame input, bool stereoInput, VoiceMeter* meter) noexcept {
    return tickAlone(input.left, input.right, stereoInput, meter);
  }

  // A run of frames, as the processor renders the stretch between two parameter changes.
  struct Block {
    const double* left = nullptr;   // input, finite samples
    const double* right = nullptr;  // the same array as `left` for a mono input
    double* outLeft = nullptr;
    double* outRight = nullptr;
    int frames = 0;
    bool stereoInput = true;
    // When not null: per frame, a new target for the Direct ramp (ramp 8), set with
    // `directLength` before that frame (setTarget ignores a NaN, which thus means no change).
    const float* directTarget = nullptr;
    std::uint32_t directLength = 0;
  };
  // Renders block.frames frames: the same outputs, meters and state, bit for bit, as calling
  // setTarget(8, directTarget[k], directLength) and tick for each frame k in turn. The four-lane
  // path keeps the engine's running state in registers for the whole run.
  void process(const Block& block, VoiceMeter* meter) noexcept;

 private:
  friend struct WideKernel;  // the four-lane path, compiled for AVX2 and FMA

  // tick as a block of one frame, with the input as two scalars.
  StereoFrame tickAlone(double left, double right, bool stereoInput, VoiceMeter* meter) noexcept;
  // The two-lane path: process, and one frame whose ramps have taken their step.
  void processNarrow(const Block& block, VoiceMeter* meter) noexcept;
  StereoFrame render(double left, double right, bool stereoInput, VoiceMeter* meter, float m, double width,
                     double direct) noexcept;
  // What a voice's timing and the gains derive from the ramp values value(i). While the voice's
  // detune glides, `glidingRatio` points to its pitch ratio (otherwise null).
  template <class Value>
  void refreshTiming(int voice, const double* glidingRatio, const Value& value) noexcept;
  template <class Value>
  void refreshGains(const Value& value) noexcept;
  // The taps of all eight lines read one line at a time (after a reset, or a tap out of reach): a
  // line whose delay d0/d1 is out of reach keeps its previous delay.
  void readLinesOneByOne(const double* d0, const double* d1, double left, double right, double* out0,
                         double* out1) noexcept;

  Path path_ = Path::Sse2;

  // Ramps that may have moved since the values below were derived from them.
  std::uint32_t moving_ = 0xFFFFFFu;
  double timingRate_ = 0.0;  // sample rate the timing values below were derived at

  // Per voice, derived from the smoothed parameters.
  alignas(16) double delaySeconds_[4] = {};  // centre delay
  alignas(16) double depth_[4] = {};         // sweep depth in seconds
  alignas(16) double phaseStep_[4] = {};     // sweep phase increment per sample (0 without sweep)
  alignas(16) double gain_[4] = {};          // level x enabled
  alignas(16) double gainLeft_[4] = {};      // cos(pan) x gain
  alignas(16) double gainRight_[4] = {};     // sin(pan) x gain
  double ratio_[4] = {1.0, 1.0, 1.0, 1.0};   // pitch ratio of the detune
  std::uint32_t detuneBits_[4] = {};         // detune value the ratio belongs to
  bool ratioValid_[4] = {};
};

}  // namespace mirravox
