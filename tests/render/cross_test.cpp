// The Linux and the Windows builds of mirravox-render, each loading its own module,
// render the same input to the same samples (both compute in double; only the
// system maths libraries may round differently). The Windows program runs under
// Wine; without a Windows build the test is skipped.
#include <cstdlib>

#include "render_support.h"

namespace {

using namespace rendertest;

fs::path fromText(const std::string& p) { return fs::path(std::u8string(p.begin(), p.end())); }
std::string text(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}
// The Unix root is drive Z: for Windows programs under Wine.
std::string winePath(const fs::path& p) { return "Z:" + text(fs::absolute(p)); }

TEST(RenderLinuxWindows, BothBuildsRenderTheSameSamples) {
  const char* windowsTool = std::getenv("MIRRAVOX_WINDOWS_RENDER");
  if (!windowsTool || !*windowsTool || !fs::exists(fromText(windowsTool))) {
    GTEST_SKIP() << "no Windows build of mirravox-render (MIRRAVOX_WINDOWS_RENDER="
                 << (windowsTool ? windowsTool : "") << ")";
  }
  ScratchFolder dir;
  struct Case {
    int channels, rate;
    std::vector<std::string> settings;
  };
  const Case cases[] = {
      {2, 48000, {"--preset", "2", "--precision", "64"}},
      {1, 44100, {"--preset", "16", "--set", "Voice 1 Detune=37", "--precision", "32", "--block", "300"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " ch, " + std::to_string(c.rate) + " Hz");
    Audio in = testSignal(c.channels, c.rate, 1.5, 21);
    in.format = SF_FORMAT_WAV | SF_FORMAT_DOUBLE;
    writeAudio(dir / "in.wav", in);

    std::vector<std::string> linux = c.settings;
    linux.insert(linux.end(), {"--keep-format", text(dir / "in.wav"), text(dir / "linux.wav")});
    const RunResult a = run(fromText(RENDER_TOOL), linux, dir.path);
    ASSERT_EQ(a.exitCode, 0) << a.err;

    std::vector<std::string> windows = {windowsTool};
    windows.insert(windows.end(), c.settings.begin(), c.settings.end());
    windows.insert(windows.end(), {"--keep-format", winePath(dir / "in.wav"), winePath(dir / "windows.wav")});
    const RunResult b = run(fromText(WINE_RUN), windows, dir.path);
    ASSERT_EQ(b.exitCode, 0) << b.err << b.out;

    const Audio fromLinux = readAudio(dir / "linux.wav"), fromWindows = readAudio(dir / "windows.wav");
    EXPECT_EQ(fromWindows.format, SF_FORMAT_WAV | SF_FORMAT_DOUBLE);
    EXPECT_GT(fromLinux.frames(), in.frames());
    EXPECT_LE(maxDifference(fromLinux, fromWindows), 1e-6);
  }
}

}  // namespace
