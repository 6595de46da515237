// The LV2 UI binary in a real X11 parent window, loaded and instantiated as an LV2 host
// does (ui_host.h), driven by XTEST pointer input and the host's port events.
#include <gtest/gtest.h>
#include <lv2/options/options.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "lv2/ports.h"
#include "lv2ui/ui_host.h"
#include "params/params.h"
#include "presets/factory_presets.h"

namespace mirravox::test {
namespace {

constexpr int kW = Editor::kWidth, kH = Editor::kHeight;

// A parameter's port and port value, as the plug-in's ports carry them.
std::uint32_t port(int index) { return lv2::controlPort(index); }
float value(int index, double normalizedValue) {
  const double p = plain(index, normalizedValue);
  return index == Bypass ? lv2::enabledFromBypass(p) : static_cast<float>(p);
}

// The last value written to a port; NaN when none was.
float lastWrite(const std::vector<PortWrite>& writes, std::uint32_t p) {
  float found = NAN;
  for (const PortWrite& w : writes)
    if (w.port == p) found = w.value;
  return found;
}

// The pixels of a design box out of a whole window's pixels (window at the default size).
std::vector<std::uint32_t> region(const std::vector<std::uint32_t>& all, const Box& b) {
  std::vector<std::uint32_t> out;
  if (all.size() != static_cast<std::size_t>(kW) * kH) return out;
  for (int y = static_cast<int>(b.y); y < static_cast<int>(b.y + b.h); ++y)
    for (int x = static_cast<int>(b.x); x < static_cast<int>(b.x + b.w); ++x)
      out.push_back(all[static_cast<std::size_t>(y) * kW + static_cast<std::size_t>(x)]);
  return out;
}

// The largest difference of one colour channel between two equally long pixel runs.
int channelDistance(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  int most = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    for (int shift : {0, 8, 16})
      most = std::max(most, std::abs(static_cast<int>((a[i] >> shift) & 0xFF) -
                                     static_cast<int>((b[i] >> shift) & 0xFF)));
  return a.size() == b.size() ? most : 255;
}

class Lv2UiTest : public ::testing::Test {
 protected:
  ~Lv2UiTest() override {
    if (x11.ok()) x11.button(1, false);  // a test that stopped half way leaves no button down
    ui.close();
    EXPECT_TRUE(x11.children().empty()) << "the UI's window outlived it";
  }

  void open(const Lv2UiHost::Offer& offer = {}) {
    ASSERT_TRUE(x11.ok());
    ASSERT_NE(uiDescriptor(), nullptr) << "the UI binary did not load: " << MIRRAVOX_UI_BINARY;
    ASSERT_TRUE(ui.open(offer));
    ASSERT_NE(ui.window(), 0u);
    ui.run(120);  // mapped and painted
    ASSERT_TRUE(x11.geometry(ui.window()).viewable);
  }
  void take() {
    ui.writes.clear();
    ui.touches.clear();
  }
  void move(int x, int y) {
    x11.move(ui.window(), x, y);
    ui.run(40);
  }
  void press(int x, int y) {
    x11.move(ui.window(), x, y);
    x11.button(1, true);
    ui.run(40);
  }
  void release() {
    x11.button(1, false);
    ui.run(40);
  }
  void click(int x, int y) {
    press(x, y);
    release();
  }
  // Opens the preset browser and clicks one of its items once the panel has opened.
  void browserItem(int item) {
    click(564, 25);
    ui.run(400);
    const Box b = presetLayout()->presetBounds(item);
    click(static_cast<int>(b.x + b.w / 2), static_cast<int>(b.y + b.h / 2));
    ui.run(60);
  }
  // An editor that is never shown, for the browser's layout.
  Editor* presetLayout() {
    if (!layout) layout = new Editor(*layoutController);
    return layout;
  }
  std::vector<std::uint32_t> picture() {
    x11.move(x11.parent, 990, 690);  // the pointer away from the editor: no hover
    ui.run(300);
    return x11.pixels(ui.window(), kW, kH);
  }

  X11Host x11{1000, 700};
  Lv2UiHost ui{x11};
  Controller* layoutController = new Controller;
  Editor* layout = nullptr;

 public:
  void TearDown() override {
    if (layout) layout->release();
    layoutController->release();
  }
};

TEST_F(Lv2UiTest, InstantiatesOnlyWithAParentAndForOurPlugin) {
  ASSERT_TRUE(x11.ok());
  ASSERT_NE(uiDescriptor(), nullptr);
  EXPECT_STREQ(uiDescriptor()->URI, "urn:vestran:mirravox#ui");
  struct Case {
    const char* what;
    Lv2UiHost::Offer offer;
  };
  Lv2UiHost::Offer noParent, otherPlugin;
  noParent.parent = false;
  otherPlugin.pluginUri = "urn:vestran:other";
  for (const Case& c : {Case{"no parent", noParent}, Case{"another plug-in", otherPlugin}}) {
    EXPECT_FALSE(ui.open(c.offer)) << c.what;
    EXPECT_TRUE(x11.children().empty()) << c.what;
  }

  open();
  EXPECT_EQ(x11.children(), std::vector<xcb_window_t>{ui.window()}) << "the widget is the child window";
  const auto g = x11.geometry(ui.window());
  EXPECT_EQ(g.width, kW);
  EXPECT_EQ(g.height, kH);
  ASSERT_FALSE(ui.sizes.empty());
  EXPECT_EQ(ui.sizes.front(), std::make_pair(kW, kH)) << "the host hears the size the UI opens at";
  EXPECT_EQ(ui.idleAnswer, 0);
  // Without the optional features the UI still opens (the idle interface is called all the
  // same, as suil's wrappers do).
  Lv2UiHost::Offer bare;
  bare.resize = bare.touch = bare.idle = false;
  bare.instance = nullptr;
  ui.close();
  open(bare);
}

TEST_F(Lv2UiTest, TheHostsScaleFactorSetsTheSize) {
  Lv2UiHost::Offer twice;
  twice.scale = 2;
  twice.instance = nullptr;
  open(twice);
  const auto g = x11.geometry(ui.window());
  EXPECT_EQ(g.width, 2 * kW);
  EXPECT_EQ(g.height, 2 * kH);
  EXPECT_EQ(ui.sizes.back(), std::make_pair(2 * kW, 2 * kH));
}

// A host that changes its scale factor while the UI is open (the options interface)
// resizes it as a VST 3 host's content scale factor does; what the UI cannot take
// changes nothing.
TEST_F(Lv2UiTest, AChangedScaleFactorResizesTheOpenUi) {
  Lv2UiHost::Offer once;
  once.scale = 1;
  once.instance = nullptr;
  open(once);
  const auto expectSize = [&](int w, const char* what) {
    ui.run(40);
    EXPECT_EQ(x11.geometry(ui.window()).width, w) << what;
    EXPECT_EQ(x11.geometry(ui.window()).height, SizeRules::heightFor(w)) << what;
    ASSERT_FALSE(ui.sizes.empty());
    EXPECT_EQ(ui.sizes.back(), std::make_pair(w, SizeRules::heightFor(w))) << what << ": the host is told";
  };
  EXPECT_EQ(ui.setOption(2), LV2_OPTIONS_SUCCESS);
  expectSize(2 * kW, "twice");
  struct Refused {
    const char* what;
    float value;
    const char* key;
    std::int64_t status;
  };
  const Refused refused[] = {
      {"zero", 0, LV2_UI__scaleFactor, LV2_OPTIONS_ERR_BAD_VALUE},
      {"not a number", NAN, LV2_UI__scaleFactor, LV2_OPTIONS_ERR_BAD_VALUE},
      {"far too large", 100, LV2_UI__scaleFactor, LV2_OPTIONS_ERR_BAD_VALUE},
      {"another option", 1, LV2_UI__updateRate, LV2_OPTIONS_ERR_BAD_KEY},
  };
  for (const Refused& r : refused) {
    EXPECT_EQ(ui.setOption(r.value, r.key), r.status) << r.what;
    expectSize(2 * kW, r.what);
  }
  EXPECT_EQ(ui.setOption(1.5f), LV2_OPTIONS_SUCCESS);
  expectSize(SizeRules::at(1.5).defaultWidth, "one and a half");
}

TEST_F(Lv2UiTest, KnobDragWritesItsPortWithOneTouchPair) {
  open();
  take();
  press(162, 335);
  move(162, 315);
  move(162, 295);
  release();
  const std::vector<Touch> touches = {{port(StereoWidth), true}, {port(StereoWidth), false}};
  EXPECT_EQ(ui.touches, touches);
  ASSERT_EQ(ui.writes.size(), 2u);
  EXPECT_EQ(ui.writes[0], (PortWrite{port(StereoWidth), value(StereoWidth, 0.6)}));
  EXPECT_EQ(ui.writes[1], (PortWrite{port(StereoWidth), value(StereoWidth, 0.7)}));
}

TEST_F(Lv2UiTest, VoiceDragWritesPanAndLevelWithATouchPairEach) {
  open();
  take();
  press(520, 81);  // voice 2 at its default place
  move(540, 100);
  release();
  const std::vector<Touch> touches = {{port(Voice2Pan), true},
                                      {port(Voice2Level), true},
                                      {port(Voice2Pan), false},
                                      {port(Voice2Level), false}};
  EXPECT_EQ(ui.touches, touches);
  EXPECT_EQ(lastWrite(ui.writes, port(Voice2Pan)), value(Voice2Pan, 216.0 / 560.0 + 0.5));
  EXPECT_EQ(lastWrite(ui.writes, port(Voice2Level)), value(Voice2Level, 172.0 / 191.0));
  for (const PortWrite& w : ui.writes) EXPECT_TRUE(w.port == port(Voice2Pan) || w.port == port(Voice2Level));
}

// A host that closes the UI in the middle of a drag still hears the drag's touches end:
// otherwise it would keep the port grabbed (and go on recording automation in touch mode).
TEST_F(Lv2UiTest, ClosingDuringADragReleasesEveryTouch) {
  struct Case {
    const char* what;
    int x, y;
    std::vector<std::uint32_t> ports;
  };
  const Case cases[] = {{"knob", 162, 335, {port(StereoWidth)}},
                        {"voice", 520, 81, {port(Voice2Pan), port(Voice2Level)}}};
  for (const Case& c : cases) {
    open();
    take();
    press(c.x, c.y);
    move(c.x + 20, c.y - 20);
    ASSERT_EQ(ui.touches.size(), c.ports.size()) << c.what;
    ui.close();
    x11.button(1, false);
    for (std::uint32_t p : c.ports) {
      const auto grabs = std::count(ui.touches.begin(), ui.touches.end(), Touch{p, true});
      const auto releases = std::count(ui.touches.begin(), ui.touches.end(), Touch{p, false});
      EXPECT_EQ(grabs, 1) << c.what << ", port " << p;
      EXPECT_EQ(releases, 1) << c.what << ", port " << p;
    }
    EXPECT_EQ(ui.touches.back().grabbed, false) << c.what;
  }
}

// Port events from the host move the knob and the voice as a UI opened at those values
// draws them.
TEST_F(Lv2UiTest, PortEventsMoveTheReadoutAndTheVoiceOnTheNextTick) {
  const Box knob = Editor::bounds(StereoWidth), field = Editor::voiceField;  // voice 2 to (324, 176.5)
  const auto moved = [&] {
    ui.send(port(StereoWidth), value(StereoWidth, 0.85));
    ui.send(port(Voice2Pan), value(Voice2Pan, 0.5));
    ui.send(port(Voice2Level), value(Voice2Level, 0.5));
  };
  open();
  const std::vector<std::uint32_t> before = picture();
  take();
  moved();
  ui.run(50);  // two ticks at most
  const std::vector<std::uint32_t> after = x11.pixels(ui.window(), kW, kH);
  EXPECT_TRUE(ui.writes.empty()) << "the host's values are not written back";
  EXPECT_TRUE(ui.touches.empty());
  ASSERT_FALSE(region(before, knob).empty());
  EXPECT_NE(region(after, knob), region(before, knob));
  EXPECT_NE(region(after, field), region(before, field));

  ui.close();
  ASSERT_TRUE(ui.open());
  moved();
  const std::vector<std::uint32_t> reference = picture();
  EXPECT_EQ(region(after, knob), region(reference, knob)) << "the knob and its readout";
  // The field's ground drifts with the animation clock (a step of a channel at most
  // shows through the dot's edge); the dot itself is opaque.
  const Box newDot{323, 175, 3, 3}, oldDot{519, 80, 3, 3};
  EXPECT_LE(channelDistance(region(after, newDot), region(reference, newDot)), 2)
      << "voice 2 at its new place";
  EXPECT_GT(channelDistance(region(after, newDot), region(before, newDot)), 40);
  EXPECT_GT(channelDistance(region(after, oldDot), region(before, oldDot)), 40)
      << "voice 2 gone from its old place";
}

// Port events the UI cannot use change nothing: ports it does not have, buffers of
// another size or format, values that are not finite. The knob keeps its readout and
// nothing is written back; a proper event then moves it.
TEST_F(Lv2UiTest, PortEventsItCannotUseChangeNothing) {
  const Box knob = Editor::bounds(StereoWidth);
  open();
  const std::vector<std::uint32_t> before = picture();
  take();
  const float width = value(StereoWidth, 0.85);
  const double wide = 170.0;
  const float nan = NAN, inf = INFINITY;
  for (std::uint32_t p : {lv2::kAudioInLeft, lv2::kAudioOutRight, lv2::kPortCount, 0xFFFFFFFFu})
    ui.send(p, width);
  ui.send(port(StereoWidth), sizeof wide, 0, &wide);     // a double
  ui.send(port(StereoWidth), sizeof width, 1, &width);   // another format (an atom type)
  ui.send(port(StereoWidth), sizeof width, 0, nullptr);  // no buffer
  ui.send(port(StereoWidth), 0, 0, &width);              // no size
  for (float odd : {nan, inf, -inf}) {
    ui.send(port(StereoWidth), odd);
    ui.send(lv2::meterPort(1), odd);
  }
  ui.run(50);
  EXPECT_TRUE(ui.writes.empty());
  EXPECT_TRUE(ui.touches.empty());
  EXPECT_EQ(region(picture(), knob), region(before, knob));
  ui.send(port(StereoWidth), width);
  EXPECT_NE(region(picture(), knob), region(before, knob));
}

// A host that echoes every written value (as Ardour does: single-precision plain values,
// some only after the next write) neither moves the voice back nor breaks the undo
// history; undo, redo and a factory preset go through the ports.
TEST_F(Lv2UiTest, UndoRedoAndAFactoryPresetWritePortsWhileTheHostEchoes) {
  ui.echo = true;
  ui.echoLag = 6;  // 60 ms: each move's echo comes after the next move's write
  open();
  const double pan = 216.0 / 560.0 + 0.5, level = 172.0 / 191.0;
  take();
  press(520, 81);  // voice 2 at its default place
  move(530, 90);
  move(540, 100);
  release();
  ui.run(100);
  EXPECT_EQ(lastWrite(ui.writes, port(Voice2Pan)), value(Voice2Pan, pan));
  EXPECT_EQ(lastWrite(ui.writes, port(Voice2Level)), value(Voice2Level, level));

  // Factory preset 1: every parameter it changes (Bypass never) is written, each in a
  // touch pair.
  const ParamValues& preset = factoryPresets[1].values;
  ParamValues now = defaults;
  now[Voice2Pan] = pan;
  now[Voice2Level] = level;
  take();
  browserItem(1);
  int changed = 0;
  for (int i = 0; i < kParamCount; ++i) {
    const float written = lastWrite(ui.writes, port(i));
    if (i == Bypass ||
        std::fabs(preset[static_cast<std::size_t>(i)] - now[static_cast<std::size_t>(i)]) < 1e-7) {
      EXPECT_TRUE(std::isnan(written)) << "parameter " << i;
      continue;
    }
    ++changed;
    EXPECT_EQ(written, value(i, preset[static_cast<std::size_t>(i)])) << "parameter " << i;
  }
  ASSERT_GT(changed, 0);
  EXPECT_EQ(ui.touches.size(), 2u * static_cast<unsigned>(changed));

  // Undo: the preset's changes go back; undo again: the drag goes back; redo: it comes again.
  const int n = kFactoryPresetCount;
  take();
  browserItem(n + 2);
  for (int i = 0; i < kParamCount; ++i) {
    const float written = lastWrite(ui.writes, port(i));
    if (!std::isnan(written)) {
      EXPECT_EQ(written, value(i, now[static_cast<std::size_t>(i)])) << "parameter " << i;
    }
  }
  EXPECT_EQ(ui.writes.size(), static_cast<std::size_t>(changed));
  take();
  browserItem(n + 2);
  const std::vector<PortWrite> back = {{port(Voice2Pan), value(Voice2Pan, defaults[Voice2Pan])},
                                       {port(Voice2Level), value(Voice2Level, defaults[Voice2Level])}};
  EXPECT_EQ(ui.writes, back) << "the echoed drag is still one undo step";
  take();
  browserItem(n + 3);
  const std::vector<PortWrite> again = {{port(Voice2Pan), value(Voice2Pan, pan)},
                                        {port(Voice2Level), value(Voice2Level, level)}};
  EXPECT_EQ(ui.writes, again);
  const std::vector<Touch> touches = {{port(Voice2Pan), true},
                                      {port(Voice2Pan), false},
                                      {port(Voice2Level), true},
                                      {port(Voice2Level), false}};
  EXPECT_EQ(ui.touches, touches);
}

// A value the host sets during a drag is a host change: the drag's undo step leaves the
// parameter alone, as it does in VST 3 hosts.
TEST_F(Lv2UiTest, AHostChangeDuringADragIsNotUndone) {
  open();
  press(162, 335);
  move(162, 295);
  ui.send(port(StereoWidth), value(StereoWidth, 0.25));
  ui.run(40);
  release();
  take();
  browserItem(kFactoryPresetCount + 2);
  EXPECT_TRUE(std::isnan(lastWrite(ui.writes, port(StereoWidth))));
}

TEST_F(Lv2UiTest, TheGripResizesThroughTheHostAndAReopenedUiKeepsTheSize) {
  static const int instanceA = 0, instanceB = 0;  // two plug-in instances of this test alone
  Lv2UiHost::Offer first, other;
  first.instance = &instanceA;
  other.instance = &instanceB;
  open(first);
  ui.sizes.clear();
  press(640, 415);
  move(740, 480);
  release();
  ASSERT_FALSE(ui.sizes.empty());
  const auto [w, h] = ui.sizes.back();
  EXPECT_GT(w, kW);
  EXPECT_EQ(h, SizeRules::heightFor(w));
  EXPECT_EQ(x11.geometry(ui.window()).width, w);
  EXPECT_EQ(x11.geometry(ui.window()).height, h);

  ui.close();
  open(first);
  EXPECT_EQ(x11.geometry(ui.window()).width, w) << "the same instance opens at the chosen size";
  ui.close();
  open(other);
  EXPECT_EQ(x11.geometry(ui.window()).width, kW) << "another instance opens at the default size";

  // The host's resize goes through the UI's resize interface, kept to the ratio.
  EXPECT_EQ(ui.resizeUi(810, 600), 0);
  ui.run(40);
  EXPECT_EQ(x11.geometry(ui.window()).width, 810);
  EXPECT_EQ(x11.geometry(ui.window()).height, SizeRules::heightFor(810));
}

}  // namespace
}  // namespace mirravox::test
