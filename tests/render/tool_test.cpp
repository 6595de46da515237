// mirravox-render on generated files: its output against the processor driven
// directly, precision and block-size independence, bypass, mono output, component
// state files, the summary and every error case.
#include <cstring>

#include "hostkit/hostkit.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "render/module.h"
#include "render/presets.h"
#include "render_support.h"

namespace {

using namespace rendertest;
using namespace Steinberg;
using namespace Steinberg::Vst;

// Runs the built render tool as a child process on generated audio and checks its exit code, its
// messages and the files it writes. The reference for the sound is the plug-in's processor, loaded
// into the test process and fed the same input in a single call. Tests write their input into a
// scratch folder, run the tool there through the fixture and read the result back. That result is
// then held against the reference, a second render or the raw bytes of a state file.
fs::path toolPath() {
  std::string p = RENDER_TOOL;
#if defined(_WIN32)
  if (!p.empty() && p[0] == '/') p = "Z:" + p;  // a Unix path seen from Wine
#endif
  // The u8string makes the path take the bytes as UTF-8; on Windows a plain std::string would be
  // read in the active code page.
  return fs::path(std::u8string(p.begin(), p.end()));
}

fs::path bundlePath() {
  std::string p = RENDER_BUNDLE;
#if defined(_WIN32)
  if (!p.empty() && p[0] == '/') p = "Z:" + p;
#endif
  return fs::path(std::u8string(p.begin(), p.end()));
}

// The reverse of the conversion above: a path as UTF-8 bytes for the command line. On Windows
// run() turns them back into wide text.
std::string text(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// The processor alone, driven the plain way: the given component state, one
// process call for the whole input plus the tail, 64-bit samples.
Audio processorOutput(const Audio& in, const std::vector<unsigned char>& state, int outChannels) {
  Audio out;
  auto module = render::Module::load(bundlePath());
  IPluginFactory* factory = module->factory();
  TUID cid{};
  // A VST 3 factory can also list classes that are not processors, such as edit controllers, so
  // the category decides. There is no break: with several audio effects the last one would be
  // used.
  for (int32 k = 0; k < factory->countClasses(); ++k) {
    PClassInfo info{};
    if (factory->getClassInfo(k, &info) == kResultOk &&
        std::strcmp(info.category, kVstAudioEffectClass) == 0) {
      std::memcpy(cid, info.cid, sizeof cid);
    }
  }
  IComponent* component = nullptr;
  if (factory->createInstance(cid, IComponent_iid, reinterpret_cast<void**>(&component)) != kResultOk) {
    ADD_FAILURE() << "no processor";
    return out;
  }
  // The component is given a pointer to this local object, so it has to stay alive until
  // terminate() below.
  hostkit::HostApplication host;
  EXPECT_EQ(component->initialize(static_cast<IHostApplication*>(&host)), kResultOk);
  IAudioProcessor* processor = nullptr;
  component->queryInterface(IAudioProcessor_iid, reinterpret_cast<void**>(&processor));
  // This state is the only source of settings here, since the process call further down carries no
  // parameter changes.
  hostkit::MemoryStream stream(state);
  EXPECT_EQ(component->setState(&stream), kResultOk);
  // Any channel count other than 2 is announced as mono, while the buffers below follow the real
  // count. Callers must therefore pass only 1 or 2 channels.
  SpeakerArrangement inArr = in.channels == 2 ? SpeakerArr::kStereo : SpeakerArr::kMono;
  SpeakerArrangement outArr = outChannels == 2 ? SpeakerArr::kStereo : SpeakerArr::kMono;
  EXPECT_EQ(processor->setBusArrangements(&inArr, 1, &outArr, 1), kResultOk);
  // The largest block has to be declared before the tail length is asked for, so 0.8 s is
  // reserved. One second at 48000 Hz gives 48000 + 38400 = 86400 frames; a tail longer than the
  // reserve would make the single process call exceed the declared maximum.
  const int32 frames = static_cast<int32>(in.frames()) + 8 * in.sampleRate / 10;  // room for the tail
  ProcessSetup setup{kRealtime, kSample64, frames, static_cast<double>(in.sampleRate)};
  EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
  // VST 3 fixes this order: arrangement and setup while inactive, then setActive, then
  // setProcessing. The shutdown below undoes it in reverse.
  EXPECT_EQ(component->setActive(true), kResultOk);
  processor->setProcessing(true);
  const int32 total = static_cast<int32>(in.frames()) + static_cast<int32>(processor->getTailSamples());

  // The host interface wants one buffer per channel, whereas Audio is interleaved. Frames past the
  // end of the input stay zero, so the tail is produced from silence.
  std::vector<std::vector<double>> inBuffers(in.channels, std::vector<double>(total, 0.0));
  std::vector<std::vector<double>> outBuffers(outChannels, std::vector<double>(total, 0.0));
  for (std::int64_t j = 0; j < in.frames(); ++j) {
    for (int c = 0; c < in.channels; ++c) inBuffers[c][j] = in.at(j, c);
  }
  std::vector<double*> inPointers, outPointers;
  for (auto& b : inBuffers) inPointers.push_back(b.data());
  for (auto& b : outBuffers) outPointers.push_back(b.data());
  AudioBusBuffers inBus{};
  inBus.numChannels = in.channels;
  inBus.channelBuffers64 = inPointers.data();
  AudioBusBuffers outBus{};
  outBus.numChannels = outChannels;
  outBus.channelBuffers64 = outPointers.data();
  ProcessData data;
  data.symbolicSampleSize = kSample64;
  data.numSamples = total;
  // These count buses, not channels; the channel numbers are in the bus structures.
  data.numInputs = data.numOutputs = 1;
  data.inputs = &inBus;
  data.outputs = &outBus;
  EXPECT_EQ(processor->process(data), kResultOk);

  // Both interface pointers hold a reference of their own, one from createInstance and one from
  // queryInterface, so both are released. This has to happen before the module goes out of scope
  // at the return, because their code lives in it.
  processor->setProcessing(false);
  component->setActive(false);
  component->terminate();
  processor->release();
  component->release();

  out.channels = outChannels;
  out.sampleRate = in.sampleRate;
  out.samples.resize(static_cast<std::size_t>(total) * outChannels);
  for (int32 j = 0; j < total; ++j) {
    for (int c = 0; c < outChannels; ++c)
      out.samples[static_cast<std::size_t>(j) * outChannels + c] = outBuffers[c][j];
  }
  return out;
}

// Rounds every sample to float and widens it again, so that 64-bit results can be compared with
// what a 32-bit float file is able to hold.
Audio asFloat(Audio a) {
  for (double& v : a.samples) v = static_cast<float>(v);
  return a;
}

// GoogleTest builds a new fixture object for each test, so every test starts with an empty folder.
// The captured stdout and stderr also go there, but run() removes them before it returns.
class RenderTool : public ::testing::Test {
 protected:
  RunResult render(std::vector<std::string> args) { return run(toolPath(), args, dir.path); }
  std::string at(const std::string& name) const { return text(dir / name); }
  ScratchFolder dir;
};

TEST_F(RenderTool, PresetRenderMatchesTheProcessorDrivenDirectly) {
  struct Case {
    int channels, rate, preset;
    const char* precision;
    const char* block;
  };
  // Covers stereo and mono input, both precisions and three sample rates, with the tool working in
  // blocks while the reference uses one call.
  const Case cases[] = {
      {2, 48000, 3, "64", "512"}, {1, 44100, 12, "32", "100"}, {2, 96000, 16, "32", "4096"}};
  for (const Case& c : cases) {
    SCOPED_TRACE("preset " + std::to_string(c.preset) + ", " + std::to_string(c.channels) + " ch");
    const Audio in = testSignal(c.channels, c.rate, 1.0, static_cast<std::uint32_t>(c.preset));
    writeAudio(dir / "in.wav", in);
    const RunResult r = render({"--preset", std::to_string(c.preset), "--precision", c.precision, "--block",
                                c.block, at("in.wav"), at("out.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Audio tool = readAudio(dir / "out.wav");
    EXPECT_EQ(tool.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(tool.sampleRate, c.rate);

    const auto block = render::parameterBlock(render::presetValues(render::presetRows[c.preset]));
    // Two output channels are asked for even with mono input. maxDifference also compares the
    // shapes, so this checks the length of the tail the tool appends as well as the samples.
    const Audio own = asFloat(processorOutput(in, block, 2));
    // Neighbouring floats just below 0.5 are about 3e-8 apart, so 1e-6 leaves room for the
    // rounding that adds up in the 32-bit cases.
    EXPECT_LE(maxDifference(tool, own), 1e-6);
    // And it is a doubled signal, not the dry one.
    double change = 0;
    // The right output is compared with the last input channel, which is the right one for stereo
    // and the only one for mono.
    for (std::int64_t j = 0; j < in.frames(); ++j)
      change = std::max(change, std::fabs(tool.at(j, 1) - in.at(j, in.channels - 1)));
    EXPECT_GT(change, 0.01);
  }
}

TEST_F(RenderTool, SingleAndDoublePrecisionAndBlockSizesAgree) {
  for (int channels : {2, 1}) {
    SCOPED_TRACE(std::to_string(channels) + " ch");
    Audio in = testSignal(channels, 48000, 1.5, 7);
    // A double input together with --keep-format gives double output files, so differences finer
    // than a float sample can hold remain visible.
    in.format = SF_FORMAT_WAV | SF_FORMAT_DOUBLE;
    writeAudio(dir / "in.wav", in);
    // Precision and block size change together. The 72000 input frames make 1180 blocks of 61 with
    // 20 left over here, but 8 blocks of 8192 with 6464 left over in the second run, so the blocks
    // split the audio at different places.
    const RunResult a = render(
        {"--preset", "2", "--precision", "32", "--block", "61", "--keep-format", at("in.wav"), at("a.wav")});
    const RunResult b = render({"--preset", "2", "--precision", "64", "--block", "8192", "--keep-format",
                                at("in.wav"), at("b.wav")});
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    const Audio single = readAudio(dir / "a.wav"), twice = readAudio(dir / "b.wav");
    EXPECT_EQ(twice.format, SF_FORMAT_WAV | SF_FORMAT_DOUBLE);
    EXPECT_LE(maxDifference(single, twice), 1e-6);
    // Identical files would mean that --precision had no effect.
    EXPECT_GT(maxDifference(single, twice), 0.0) << "the 32-bit run should differ by its rounding";
  }
}

TEST_F(RenderTool, BypassPassesTheInputThrough) {
  const Audio in = testSignal(2, 48000, 0.5, 3);
  writeAudio(dir / "in.wav", in);
  const RunResult r = render({"--preset", "6", "--bypass", at("in.wav"), at("out.wav")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Audio out = readAudio(dir / "out.wav");
  // Without extra frames the tail check below would have nothing to look at and would pass for no
  // reason.
  ASSERT_GT(out.frames(), in.frames());
  double worst = 0, tail = 0;
  for (std::int64_t j = 0; j < out.frames(); ++j) {
    for (int c = 0; c < 2; ++c) {
      if (j < in.frames())
        worst = std::max(worst, std::fabs(out.at(j, c) - static_cast<float>(in.at(j, c))));
      else
        tail = std::max(tail, std::fabs(out.at(j, c)));
    }
  }
  // Exact equality is possible because the input was already stored as float: bypass has to hand
  // on those values without any arithmetic that rounds. The tail must be pure silence, with no
  // voice still sounding after the input ends.
  EXPECT_EQ(worst, 0.0);
  EXPECT_EQ(tail, 0.0);
}

TEST_F(RenderTool, MonoOutputIsTheAverageOfTheStereoOutput) {
  for (int channels : {2, 1}) {
    SCOPED_TRACE(std::to_string(channels) + " ch in");
    const Audio in = testSignal(channels, 48000, 0.5, 11);
    writeAudio(dir / "in.wav", in);
    ASSERT_EQ(render({"--preset", "9", at("in.wav"), at("stereo.wav")}).exitCode, 0);
    const RunResult r = render({"--preset", "9", "--mono-out", at("in.wav"), at("mono.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Audio stereo = readAudio(dir / "stereo.wav"), mono = readAudio(dir / "mono.wav");
    ASSERT_EQ(mono.channels, 1);
    ASSERT_EQ(mono.frames(), stereo.frames());
    // The stereo render is the reference: 0.4 on the left and 0.2 on the right must give 0.3. Its
    // samples were rounded to float before being averaged here, hence a small tolerance instead of
    // equality.
    double worst = 0;
    for (std::int64_t j = 0; j < mono.frames(); ++j) {
      worst = std::max(worst, std::fabs(mono.at(j, 0) - 0.5 * (stereo.at(j, 0) + stereo.at(j, 1))));
    }
    EXPECT_LE(worst, 1e-6);
  }
}

std::vector<unsigned char> bytes(const fs::path& p) {
  const std::string s = readText(p);
  return std::vector<unsigned char>(s.begin(), s.end());
}

// Values follow a 4-byte tag as little-endian floats, so index 3 sits in bytes 16 to 19. Shifting
// the bytes together gives the same result on any machine. The index is not checked; the caller
// first asserts a size of 96, which leaves room for indices 0 to 22.
float floatAt(const std::vector<unsigned char>& block, int index) {
  std::uint32_t bits = 0;
  for (int k = 0; k < 4; ++k) bits |= static_cast<std::uint32_t>(block[4 + 4 * index + k]) << (8 * k);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

TEST_F(RenderTool, StateFilesRoundTrip) {
  // Settings saved without rendering anything.
  RunResult r = render({"--preset", "5", "--set", "Voice 1 Delay=33", "--set", "direct = 80 %", "--set",
                        "Voice 4 Enabled=on", "--save-state", at("a.state")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<unsigned char> a = bytes(dir / "a.state");
  ASSERT_EQ(a.size(), 96u);
  EXPECT_EQ(std::string(a.begin(), a.begin() + 4), "MXB3");
  // The file holds values scaled to 0..1. Voice 1 Delay runs from 5 to 100 ms, so 33 ms is stored
  // as 28 / 95, about 0.295.
  EXPECT_EQ(floatAt(a, render::kVoiceBase[0]), static_cast<float>((33 - 5) / 95.0));
  EXPECT_EQ(floatAt(a, render::kDirect), 0.8f);
  EXPECT_EQ(floatAt(a, render::kVoiceEnabled + 3), 1.0f);
  EXPECT_EQ(floatAt(a, render::kVoiceEnabled + 2), 0.0f);  // from the preset
  // Not set on the command line, so it has to come from the preset: -4 on a scale from -100 to 100
  // is stored as 96 / 200 = 0.48.
  EXPECT_EQ(floatAt(a, render::kVoiceBase[1] + 1), static_cast<float>((-4 + 100) / 200.0));

  // Loaded and saved again: the same bytes; the listing shows the loaded values.
  r = render({"--state", at("a.state"), "--save-state", at("b.state"), "--list-params"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The whole file is compared, tag included, so loading and saving again may not change a single
  // bit.
  EXPECT_EQ(bytes(dir / "b.state"), a);
  // The last column is the current value, turned back from the stored fraction: 0.295 * 95 + 5
  // gives 33.
  EXPECT_NE(r.out.find("Voice 1 Delay     ms    5.00 .. 100.00     20.00     33.00"), std::string::npos)
      << r.out;

  // Rendering from the state file equals rendering from the same settings.
  const Audio in = testSignal(2, 48000, 0.5, 5);
  writeAudio(dir / "in.wav", in);
  r = render({"--state", at("a.state"), "--save-state", at("c.state"), at("in.wav"), at("from-state.wav")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Saving the state in the same run as a render must give the loaded settings, unaffected by the
  // processing.
  EXPECT_EQ(bytes(dir / "c.state"), a);
  r = render({"--preset", "5", "--set", "Voice 1 Delay=33", "--set", "Direct=80", "--set",
              "Voice 4 Enabled=1", at("in.wav"), at("from-settings.wav")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Exact equality holds only if both ways lead to the same parameter values. The settings are
  // also spelled differently from the first run ("Direct=80" for "direct = 80 %", "1" for "on"),
  // so those spellings must mean the same.
  EXPECT_EQ(maxDifference(readAudio(dir / "from-state.wav"), readAudio(dir / "from-settings.wav")), 0.0);

  // A two-voice state block of an older project renders as a host would load it.
  std::vector<unsigned char> old = {'M', 'X', 'B', '1'};
  // The old block is its tag plus the first 11 values of the new one, 4 + 44 = 48 bytes.
  old.insert(old.end(), a.begin() + 4, a.begin() + 4 + 11 * 4);
  std::ofstream(dir / "old.state", std::ios::binary)
      .write(reinterpret_cast<const char*>(old.data()), old.size());
  r = render({"--state", at("old.state"), "--save-state", at("old-now.state")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<unsigned char> now = bytes(dir / "old-now.state");
  ASSERT_EQ(now.size(), 96u);
  // Only the bytes of those 11 values are compared. The tag is left out, and so are the values the
  // old block did not contain.
  EXPECT_EQ(std::vector<unsigned char>(now.begin() + 4, now.begin() + 48),
            std::vector<unsigned char>(a.begin() + 4, a.begin() + 48));
}

TEST_F(RenderTool, SummaryReportsTimingLevelsAndVoiceMeters) {
  // Six seconds: long enough for a progress bar, which must stay off when stderr is a file.
  const Audio in = testSignal(2, 48000, 6.0, 9);
  writeAudio(dir / "in.wav", in);
  const RunResult r = render({"--preset", "5", at("in.wav"), at("out.wav")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const char* part : {"real-time factor", "levels in  peak", "levels out peak", "RMS", "tail 117 ms",
                           "preset 5 \"Rap - Tight Double\"", "meter readings"}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
  }
  // Preset 5 plays voices 1 and 2 only.
  const std::size_t v = r.out.find("voice peak");
  ASSERT_NE(v, std::string::npos) << r.out;
  // Cuts out the rest of this one line, so that a "-inf" elsewhere in the summary cannot affect
  // the checks. If no newline follows, substr simply takes everything to the end.
  const std::string meters = r.out.substr(v, r.out.find('\n', v) - v);
  EXPECT_EQ(meters.find("1: -inf"), std::string::npos) << meters;
  EXPECT_EQ(meters.find("2: -inf"), std::string::npos) << meters;
  EXPECT_NE(meters.find("3: -inf"), std::string::npos) << meters;
  EXPECT_NE(meters.find("4: -inf"), std::string::npos) << meters;
}

TEST_F(RenderTool, SettingsAcceptUnitsAndSwitchWordsAndWarnWhenClamped) {
  // No audio files are given: listing the parameters is enough to see how the settings were read.
  // "voice3enabled" shows that titles match without regard to case and spaces.
  const RunResult r = render({"--set", "Voice 2 Delay=25ms", "--set", "voice3enabled=off", "--set",
                              "Stereo Width=250", "--set", "Voice 1 Pan=-35", "--list-params"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The last column of a parameter's line (notes in parentheses aside).
  auto current = [&](const std::string& title) {
    // The spaces around the title tie the match to a row of the listing and keep a longer word
    // from matching.
    const std::size_t at = r.out.find("  " + title + " ");
    if (at == std::string::npos) return std::string("missing");
    std::istringstream words(r.out.substr(at, r.out.find('\n', at) - at));
    std::string word, last;
    while (words >> word) {
      // Skips only a word that itself starts with a parenthesis, so a trailing note has to be a
      // single word for this to find the value.
      if (word[0] != '(') last = word;
    }
    return last;
  };
  EXPECT_EQ(current("Voice 2 Delay"), "25.00") << r.out;
  EXPECT_EQ(current("Voice 3 Enabled"), "0.00") << r.out;
  // 250 is cut to the upper limit of 200. The run still succeeds, and the change is reported on
  // stderr only.
  EXPECT_EQ(current("Stereo Width"), "200.00") << r.out;
  EXPECT_EQ(current("Voice 1 Pan"), "-35.00") << r.out;
  EXPECT_NE(r.err.find("warning: Stereo Width=250 is outside"), std::string::npos) << r.err;
}

TEST_F(RenderTool, ErrorsExitWithOneLineAndLeaveNoFile) {
  const Audio in = testSignal(2, 48000, 0.2);
  writeAudio(dir / "in.wav", in);
  Audio six = testSignal(2, 48000, 0.1);
  // testSignal keeps phases for two channels only, so the six-channel file is made by relabelling:
  // 4800 frames of 2 are 9600 samples, and three times that is again 4800 frames of 6. The added
  // samples are zero, which is fine because only the channel count matters.
  six.channels = 6;
  six.samples.resize(six.samples.size() * 3);
  writeAudio(dir / "six.wav", six);
  Audio slow = testSignal(1, 7000, 0.2);
  writeAudio(dir / "slow.wav", slow);
  // These streams are temporaries that close at the end of their statement, so the files are
  // complete before the tool runs.
  std::ofstream(dir / "text.wav") << "not audio at all\n";
  std::ofstream(dir / "junk.state", std::ios::binary) << "MXB9 and then some more bytes";
  std::ofstream(dir / "fake-module.so") << "not a module\n";

  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const std::string input = at("in.wav"), out = at("out.wav");
  // Each message is a fragment that must occur in the error line. The case with both --preset and
  // --state names a junk state file on purpose: the conflict has to be reported, not the file's
  // content.
  const std::vector<Case> cases = {
      {{at("missing.wav"), out}, "does not exist"},
      {{at("text.wav"), out}, "cannot read"},
      {{at("six.wav"), out}, "has 6 channels"},
      {{at("slow.wav"), out}, "sample rate 7000 Hz"},
      {{"--preset", "17", input, out}, "unknown preset '17'"},
      {{"--preset", "Bagpipes", input, out}, "unknown preset 'Bagpipes'"},
      {{"--preset", "Lead Vocal", input, out}, "fits several presets"},
      {{"--set", "Voice 9 Delay=20", input, out}, "unknown parameter 'Voice 9 Delay'"},
      {{"--set", "Voice 1 Delay=twenty", input, out}, "'twenty' for 'Voice 1 Delay' does not parse"},
      {{"--set", "Voice 1 Pan=L 70", input, out}, "does not parse"},
      {{"--set", "Voice 1 Delay", input, out}, "TITLE=VALUE"},
      {{"--state", at("junk.state"), input, out}, "refused the state"},
      {{"--state", at("missing.state"), input, out}, "state file"},
      {{"--bundle", at("nowhere.vst3"), input, out}, "no plug-in bundle"},
      {{"--bundle", at("fake-module.so"), input, out}, "cannot load"},
      {{input, at("out.mp3")}, "cannot tell the output format"},
      {{"--block", "0", input, out}, "--block"},
      {{"--precision", "16", input, out}, "--precision"},
      {{"--preset", "1", "--state", at("junk.state"), input, out}, "give one of them"},
      {{input}, "missing the output file"},
      {{"--frobnicate", input, out}, "unknown option"},
  };
  // Taken after the inputs are written. The list includes names that start with a dot, so a
  // leftover temporary file would show up too.
  const std::vector<std::string> before = dir.names();
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    const RunResult r = render(c.args);
    // A crash also counts as nonzero here; the required message prefix below is what tells it from
    // a proper error exit.
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("mirravox-render: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(dir.names(), before) << "a file was left behind";
  }

  // A failed render leaves an existing output as it was.
  std::ofstream(dir / "keep.wav") << "old";
  // Two kinds of failure, a wrong option and an input that is refused; in both the old content
  // must survive.
  EXPECT_NE(render({"--preset", "99", input, at("keep.wav")}).exitCode, 0);
  EXPECT_NE(render({at("slow.wav"), at("keep.wav")}).exitCode, 0);
  EXPECT_EQ(readText(dir / "keep.wav"), "old");
}

#if !defined(_WIN32)
// Ctrl-C in the middle of a render: exit code 130, a one-line message, and neither
// the output nor its temporary file left behind. The input comes through a pipe
// that is fed halfway, so the render is reliably in progress when the signal comes.
TEST_F(RenderTool, InterruptedRenderLeavesNoFile) {
  const Audio in = testSignal(2, 48000, 2.0, 13);
  writeAudio(dir / "whole.wav", in);
  // The complete file with its header, so the half sent later announces more audio than it
  // delivers.
  const std::string whole = readText(dir / "whole.wav");
  ASSERT_EQ(mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
  const std::vector<std::string> before = dir.names();

  // The tool has to be started first: opening a pipe for writing without blocking fails until some
  // process has it open for reading. The loop below retries every 10 ms, for about 20 seconds at
  // most.
  const Child child = start(toolPath(), {"--preset", "4", at("pipe.wav"), at("out.wav")}, dir.path);
  // Opened without blocking, so a tool that never reads cannot hang the test.
  signal(SIGPIPE, SIG_IGN);
  int pipe = -1;
  for (int k = 0; k < 2000 && pipe < 0; ++k) {
    pipe = open((dir / "pipe.wav").c_str(), O_WRONLY | O_NONBLOCK);
    if (pipe < 0) usleep(10000);
  }
  ASSERT_GE(pipe, 0) << "the tool did not open its input";
  // Back to blocking mode for the write. Half the file is about 384 kB, more than a pipe usually
  // buffers, and a non-blocking write would stop short and fail the size check.
  fcntl(pipe, F_SETFL, fcntl(pipe, F_GETFL) & ~O_NONBLOCK);
  ASSERT_EQ(write(pipe, whole.data(), whole.size() / 2), static_cast<ssize_t>(whole.size() / 2));
  bool writing = false;
  for (int k = 0; k < 2000 && !writing; ++k) {
    // The unfinished output carries the final name with a dot in front and a suffix behind. Its
    // appearance shows that the render has begun.
    for (const std::string& name : dir.names()) writing = writing || name.rfind(".out.wav.", 0) == 0;
    if (!writing) usleep(10000);
  }
  EXPECT_TRUE(writing) << "no temporary output appeared";
  // The signal goes out while the pipe is still open. Closing it first would signal the end of the
  // input, and the tool might finish by itself.
  kill(child.pid, SIGINT);
  close(pipe);
  const RunResult r = finish(child);
  // 130 is 128 plus 2, the number of SIGINT. finish() reports -1 for a process killed by a signal,
  // so this also shows that the tool handled the signal and exited by itself.
  EXPECT_EQ(r.exitCode, 130);
  EXPECT_EQ(r.err, "mirravox-render: interrupted\n");
  EXPECT_EQ(dir.names(), before);
}
#endif

}  // namespace
