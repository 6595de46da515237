// The editor's painters and timer, driven natively: what a frame draws (recorded
// through the drawing interface), how the voice meters are smoothed, and which
// regions a timer tick repaints.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "controller/fakes.h"
#include "editor/editor.h"
#include "editor/headless_window.h"
#include "recording_graphics.h"

namespace mirravox::test {
namespace {

namespace ui = vantel::ui;
using ui::test::Drawn;
using ui::test::RecordingGraphics;

std::uint64_t clockNow = 1'000'000;
std::uint64_t fakeClock() noexcept { return clockNow; }

using QuietWindow = HeadlessWindow;

// openQuiet gets no window from its caller, so the fixture leaves one here before attaching. The
// fixture keeps ownership.
QuietWindow* current = nullptr;
EditorWindow* openQuiet(Editor& editor, void*) noexcept {
  current->open(editor);
  return current;
}
void releaseNothing(Editor&) noexcept {}
const EditorPlatform quietPlatform{"test", openQuiet, releaseNothing};

class Painting : public ::testing::Test {
 protected:
  // The order matters: current has to be set before attached(), which opens the window through
  // openQuiet. The parent is just an address to pass; openQuiet ignores it.
  Painting() {
    clockNow = 1'000'000;
    editor = new Editor(*c, quietPlatform);
    editor->clock = fakeClock;
    window = std::make_unique<QuietWindow>();
    current = window.get();
    int parent = 0;
    EXPECT_EQ(editor->attached(&parent, "test"), Steinberg::kResultOk);
  }
  // This body runs before the members are destroyed, so the editor is released while the window
  // and the controller still exist.
  ~Painting() override {
    editor->release();
    current = nullptr;
  }

  // The knob's value arcs (pen width 2.5 or 3; the track is width 2).
  static std::vector<const Drawn*> valueArcs(const RecordingGraphics& g) {
    std::vector<const Drawn*> arcs;
    for (const Drawn* d : g.all(Drawn::Op::Arc))
      if (d->pen.width != 2) arcs.push_back(d);
    return arcs;
  }
  static bool drewText(const RecordingGraphics& g, const std::wstring& text) {
    for (const Drawn* d : g.all(Drawn::Op::Text))
      if (d->text == text) return true;
    return false;
  }

  Made c;
  Editor* editor = nullptr;
  std::unique_ptr<QuietWindow> window;
};

TEST_F(Painting, KnobArcsCoverTheValueRange) {
  struct Case {
    int id;
    double value;
    int segments;
    float from, to;  // degrees covered by the value arc
  };
  // The range runs from 138 over 264 degrees to 402, with the centre at 270. Pan at 0.25 gives 138
  // + 0.25 * 264 = 204 and is drawn from there to 270; Direct at 0.5 is not bipolar and runs from
  // 138 to 270. An arc that is drawn has 22 segments whatever its length: 66 degrees make steps of
  // 3, 132 steps of 6.
  const Case cases[] = {
      {Voice1Pan, 0.5, 0, 0, 0},        // centred: the track only
      {Voice1Pan, 0.25, 22, 204, 270},  // bipolar: from the value to the centre
      {Voice1Detune, 0.75, 22, 270, 336}, {Voice1Level, 0.0, 0, 0, 0},
      {Voice1Level, 1.0, 22, 138, 402},   {Direct, 0.5, 22, 138, 270},
  };
  for (const Case& k : cases) {
    c->values[k.id] = k.value;
    RecordingGraphics g;
    editor->knob(g, k.id, clockNow, 0);
    const auto arcs = valueArcs(g);
    ASSERT_EQ(arcs.size(), static_cast<std::size_t>(k.segments)) << k.id << " at " << k.value;
    const auto track = g.all(Drawn::Op::Arc).front();
    EXPECT_EQ(track->start, 138);
    EXPECT_EQ(track->sweep, 264);
    if (arcs.empty()) continue;
    EXPECT_NEAR(arcs.front()->start, k.from, 1e-3);
    // The last segment also reaches 0.4 too far, which is taken off before comparing with the
    // value.
    EXPECT_NEAR(arcs.back()->start + arcs.back()->sweep - 0.4f, k.to, 1e-3);
    for (std::size_t i = 1; i < arcs.size(); ++i)  // each segment overlaps the next by 0.4 degrees
      EXPECT_NEAR(arcs[i - 1]->start + arcs[i - 1]->sweep - 0.4f, arcs[i]->start, 1e-3);
  }
}

TEST_F(Painting, KnobShowsNameAndValueAndItsFocus) {
  c->values[StereoWidth] = 0.5;
  RecordingGraphics g;
  editor->knob(g, StereoWidth, clockNow, 0);
  EXPECT_TRUE(drewText(g, L"Stereo Width"));
  EXPECT_TRUE(g.all(Drawn::Op::Rect).empty()) << "no focus frame without the system focus";

  window->focused = true;
  RecordingGraphics focused;
  editor->knob(focused, StereoWidth, clockNow, 0);
  // StereoWidth is the focused control from the start; its frame appears once the window has the
  // system focus too. It is the left half of the knob area, {0, 284, 324, 102}, inset by 2.
  ASSERT_EQ(focused.all(Drawn::Op::Rect).size(), 1u);
  EXPECT_EQ(focused.all(Drawn::Op::Rect)[0]->rect, (ui::RectF{2, 286, 320, 98}));

  // Without the readout face the value falls back to the system face, bold.
  RecordingGraphics plain;
  plain.readout = false;
  editor->knob(plain, StereoWidth, clockNow, 0);
  const auto texts = plain.all(Drawn::Op::Text);
  EXPECT_EQ(texts.back()->style.face, ui::TextStyle::Face::System);
  EXPECT_TRUE(texts.back()->style.bold);
  EXPECT_EQ(texts.back()->colour, palette::Paper);
}

TEST_F(Painting, CellOutlineAndFace) {
  ui::bifrost::Transition off;
  struct Case {
    bool on, focused;
    int outlines;
    ui::Argb colour;
  };
  // Focus wins over the lit state where both apply: one outline in the focus colour, not two.
  const Case cases[] = {{false, false, 0, 0},
                        {true, false, 1, palette::OnRing},
                        {true, true, 1, palette::FocusRing},
                        {false, true, 1, palette::FocusRing}};
  for (const Case& k : cases) {
    RecordingGraphics g;
    Editor::cell(g, {10, 10, 50, 40}, k.on, k.focused, off, true);
    const auto outlines = g.all(Drawn::Op::Rect);
    ASSERT_EQ(outlines.size(), static_cast<std::size_t>(k.outlines));
    if (k.outlines) {
      EXPECT_EQ(outlines[0]->pen.brush.colour, k.colour);
    }
    EXPECT_TRUE(g.all(Drawn::Op::Pixels).empty());
  }
  // A lit face needs more than 2 units each way.
  ui::bifrost::Transition lit;
  lit.amount = 1;
  RecordingGraphics thin;
  Editor::cell(thin, {0, 0, 2, 40}, false, false, lit, false);
  EXPECT_EQ(thin.all(Drawn::Op::FillRect).size(), 1u);  // the ground only
}

TEST_F(Painting, VoicePointsAndDisabledVoices) {
  // Pan 0 to 1 spans x 44 to 604, and level 0 to 1 goes up from y 272 to 81. StereoWidth 0.5
  // leaves the pans as set.
  c->values[Voice1Pan] = 0.5;
  c->values[Voice1Level] = 1.0;
  c->values[Voice1Enabled] = 1.0;
  c->values[Voice2Pan] = 0.0;
  c->values[Voice2Level] = 0.0;
  c->values[Voice2Enabled] = 0.0;
  for (int v : {Voice3Enabled, Voice4Enabled}) c->values[v] = 0.0;
  c->values[StereoWidth] = 0.5;
  RecordingGraphics g;
  editor->graph(g, 0, 0, clockNow);
  // Dots: voice 1 at (324, 81) opaque-ish, voice 2 (disabled) at (44, 272) with alpha 68.
  std::vector<const Drawn*> dots;
  // A box 8 wide marks a dot. Its corner is 4 left of and above the point, so (324, 81) gives
  // (320, 77). Disabled voices have dots too, which makes four.
  for (const Drawn* d : g.all(Drawn::Op::FillEllipse))
    if (d->rect.w == 8) dots.push_back(d);
  ASSERT_EQ(dots.size(), 4u);
  EXPECT_EQ(dots[0]->rect, (ui::RectF{320, 77, 8, 8}));
  EXPECT_EQ(dots[0]->brush.colour >> 24, 255u);
  EXPECT_EQ(dots[1]->rect, (ui::RectF{40, 268, 8, 8}));
  EXPECT_EQ(dots[1]->brush.colour >> 24, 68u);
  // Only voice 1 has a ribbon and strands; the disabled rings are dashed.
  EXPECT_EQ(g.all(Drawn::Op::FillPath).size(), 1u);
  EXPECT_EQ(g.all(Drawn::Op::Curve).size(), 5u);
  int dashed = 0;
  for (const Drawn* d : g.all(Drawn::Op::Ellipse)) dashed += d->pen.dashed;
  EXPECT_EQ(dashed, 3);
  // A voice exactly on the centre line has its label on the right.
  EXPECT_TRUE(drewText(g, L"1"));
  for (const Drawn* d : g.all(Drawn::Op::Text)) {
    if (d->text == L"1") {
      // The label starts 7 right of the point at 324, and its 14 high box is centred on y 81.
      EXPECT_EQ(d->rect, (ui::RectF{331, 74, 15, 14}));
    }
  }

  // Panel open: the field ends at 160 and a level-0 point sits at 148.
  RecordingGraphics open;
  // The third argument is how far the panel is open, 1 for fully. The lowest point stays 12 above
  // the field's bottom: 284 - 12 = 272 when closed, 160 - 12 = 148 when open.
  editor->graph(open, 0, 1, clockNow);
  for (const Drawn* d : open.all(Drawn::Op::FillEllipse)) {
    if (d->rect.w == 8 && d->rect.x == 40) {
      EXPECT_EQ(d->rect.y + 4, 148);
    }
  }
}

TEST_F(Painting, WidthMarkerFollowsStereoWidth) {
  c->values[Voice2Enabled] = 1.0;
  c->values[Voice2Pan] = 0.75;
  // Width 0.5 leaves a pan where it is set, so there is nothing to mark. At 1.0 the distance from
  // the centre doubles: pan 0.75 is at 464, 140 from 324, and moves to 324 + 280 = 604. The marker
  // is 6 wide, hence the 3 in the check.
  for (const auto& [width, markers] : std::vector<std::pair<double, std::size_t>>{{0.5, 0}, {1.0, 1}}) {
    c->values[StereoWidth] = width;
    for (int v : {Voice1Enabled, Voice3Enabled, Voice4Enabled}) c->values[v] = 0.0;
    RecordingGraphics g;
    editor->graph(g, 0, 0, clockNow);
    std::vector<const Drawn*> found;
    for (const Drawn* d : g.all(Drawn::Op::Ellipse))
      if (d->rect.w == 6) found.push_back(d);
    ASSERT_EQ(found.size(), markers) << width;
    if (markers) {
      EXPECT_EQ(found[0]->rect.x + 3, 604);
    }
  }
}

TEST_F(Painting, MeterSmoothingAttackReleaseAndStaleness) {
  c->values[Voice1Enabled] = 1.0;
  c->values[Bypass] = 0.0;
  c->levelsTime = clockNow;
  c->voiceLevels = {0.1f, 0, 0, 0};  // -20 dB: target 0.6
  EXPECT_TRUE(editor->updateVisual(clockNow));
  // With no earlier update to measure from, the step is a fixed 20 ms: 0.6 * (1 - 0.057) is about
  // 0.566.
  const float first = editor->visuals[0].level;
  EXPECT_NEAR(first, 0.6f * (1 - std::exp(-20.0f / 7.0f)), 1e-6);  // first update counts 20 ms
  // 7 ms is one attack time constant: the gap to 0.6 shrinks by a factor of e, from 0.034 to
  // 0.013, which gives about 0.587.
  clockNow += 7;
  c->levelsTime = clockNow;
  editor->updateVisual(clockNow);
  EXPECT_NEAR(editor->visuals[0].level, first + (0.6f - first) * (1 - std::exp(-1.0f)), 1e-6);

  // Meters older than 124 ms count as silence: the level releases with 29 ms.
  clockNow += 125;
  const float before = editor->visuals[0].level;
  editor->updateVisual(clockNow);
  EXPECT_NEAR(editor->visuals[0].level, before * std::exp(-100.0f / 29.0f), 1e-6);
  // A meter time in the future is silence too.
  c->levelsTime = clockNow + 5;
  c->voiceLevels = {1.0f, 0, 0, 0};
  clockNow += 1;
  editor->updateVisual(clockNow);
  EXPECT_LT(editor->visuals[0].level, before);

  // Disabling the voice clears it at once.
  c->values[Voice1Enabled] = 0.0;
  // No 29 ms release here: the level drops to 0 in one update, and the update time is cleared with
  // it.
  editor->updateVisual(clockNow);
  EXPECT_EQ(editor->visuals[0].level, 0);
  EXPECT_EQ(editor->visuals[0].updated, 0u);
}

TEST_F(Painting, OnsetFlashes) {
  c->values[Voice1Enabled] = 1.0;
  c->values[Bypass] = 0.0;
  const auto feed = [&](float level) {
    c->levelsTime = clockNow;
    c->voiceLevels = {level, 0, 0, 0};
    editor->updateVisual(clockNow);
  };
  // The quiet reading comes first because a flash answers a jump between two updates; the steady
  // loud reading at the end of the test starts none.
  feed(0.001f);
  feed(0.1f);  // onset: target 0 -> 0.6
  ASSERT_TRUE(editor->visuals[0].flashOn);
  const std::uint64_t started = editor->visuals[0].flashStart;
  // 0.9 * 0.6 + 0.45 = 0.99, just under the cap of 1.
  EXPECT_NEAR(editor->visuals[0].flash, std::min(1.0f, 0.9f * 0.6f + 0.45f), 1e-6);
  clockNow += 50;
  feed(0.001f);
  feed(0.1f);  // a second onset 50 ms later starts no new flash
  EXPECT_EQ(editor->visuals[0].flashStart, started);
  clockNow += 145;  // 195 ms after the start: over
  feed(0.1f);
  EXPECT_FALSE(editor->visuals[0].flashOn);
}

TEST_F(Painting, FooterHintTimingAndNotes) {
  editor->hover = Bypass;
  editor->helpTarget = Bypass;
  editor->helpTime = clockNow;
  const auto footerTexts = [&](std::uint64_t at) {
    RecordingGraphics g;
    editor->paintFrame(g, {0, 386, 648, 38}, at, false);
    return g;
  };
  // Before 500 ms of rest the footer has a short hint, from then on a title and a description.
  EXPECT_TRUE(drewText(footerTexts(clockNow + 499), L"Bypass processing"));
  EXPECT_TRUE(drewText(footerTexts(clockNow + 500), L"Power / Bypass"));
  EXPECT_TRUE(drewText(footerTexts(clockNow + 500), L"Pass the original signal unchanged."));

  editor->note = L"Factory preset loaded";
  editor->noteTime = clockNow;
  // A note covers the hint for 2700 ms, although the rest is long past 500 by then. When the note
  // ends the hint is back without any new event.
  EXPECT_TRUE(drewText(footerTexts(clockNow + 2699), L"Factory preset loaded"));
  EXPECT_FALSE(drewText(footerTexts(clockNow + 2699), L"Power / Bypass"));
  EXPECT_FALSE(drewText(footerTexts(clockNow + 2700), L"Factory preset loaded"));
  EXPECT_TRUE(drewText(footerTexts(clockNow + 2700), L"Power / Bypass"));
}

TEST_F(Painting, FrameDrawsOnlyWhatMeetsTheClip) {
  RecordingGraphics header;
  // This clip ends at 51, where the field begins. Sharing an edge is not meeting, so the field's
  // text stays out.
  editor->paintFrame(header, {0, 0, 648, 51}, clockNow, false);
  EXPECT_TRUE(drewText(header, L"Pelluvan")) << "no logo: the brand text";
  EXPECT_TRUE(drewText(header, L"R A V O X"));
  EXPECT_FALSE(drewText(header, L"Stereo Width"));
  EXPECT_FALSE(drewText(header, L"DRAG VOICES  /  PAN + LEVEL"));

  RecordingGraphics lower;
  editor->paintFrame(lower, {0, 300, 648, 10}, clockNow, false);
  EXPECT_TRUE(drewText(lower, L"Stereo Width"));
  EXPECT_FALSE(drewText(lower, L"R A V O X"));
  EXPECT_FALSE(drewText(lower, L"VOICE EDITOR"));

  // The same strip now falls in the panel, which takes 160 to 386 when open.
  editor->detailOpen = true;
  RecordingGraphics panel;
  editor->paintFrame(panel, {0, 300, 648, 10}, clockNow, false);
  EXPECT_TRUE(drewText(panel, L"VOICE EDITOR"));
  EXPECT_TRUE(drewText(panel, L"04"));
}

// ---- The timer's repaint decision ----

class Ticks : public Painting {
 protected:
  // Compares with the state the previous tick left behind, so each call is also the baseline for
  // the next one. Nothing is painted.
  Editor::Repaint tick(bool visualChanged = false) {
    return editor->decideRepaint({c->values, clockNow, visualChanged});
  }
  // Looks for exactly this box in the list; a larger region around it does not count.
  static bool covers(const Editor::Repaint& r, const Box& b) {
    for (int i = 0; i < r.count; ++i)
      if (r.regions[i] == b) return true;
    return false;
  }
  // The field ends at 284, the knobs at 386 and the footer at 424. The open panel covers the knobs
  // and the field from 160 down.
  const Box field{0, 51, 648, 233}, knobs{0, 284, 648, 102}, panel{0, 160, 648, 226}, foot{0, 386, 648, 38};
};

TEST_F(Ticks, FirstTickRepaintsEverythingThenOnlyWhatChanged) {
  editor->animate = false;
  EXPECT_TRUE(tick().whole);
  clockNow += 65;
  Editor::Repaint quiet = tick();
  EXPECT_FALSE(quiet.whole);
  EXPECT_EQ(quiet.count, 0);

  struct Case {
    int index;
    double value;
    bool field, lower, footer;
  };
  // Earlier changes stay in place: the tick after each one has already taken it in, so the next
  // reports its own change alone. With the panel closed, a pan shows in the field and not below
  // it.
  const Case cases[] = {
      {Direct, 0.3, false, true, false},
      {Voice1Pan, 0.2, true, false, false},
      {Bypass, 1.0, true, false, true},
  };
  for (const Case& k : cases) {
    c->values[k.index] = k.value;
    clockNow += 65;
    const Editor::Repaint r = tick();
    EXPECT_FALSE(r.whole);
    EXPECT_EQ(covers(r, field), k.field) << k.index;
    EXPECT_EQ(covers(r, knobs), k.lower) << k.index;
    EXPECT_EQ(covers(r, foot), k.footer) << k.index;
  }
}

TEST_F(Ticks, AnimationsRepaintTheFieldEveryTickAndPanelEditsTheLowerArea) {
  tick();
  // animate is left on here, so the field is repainted although no value changed.
  clockNow += 20;
  Editor::Repaint r = tick();
  EXPECT_TRUE(covers(r, field));
  EXPECT_FALSE(covers(r, knobs));
  editor->detailOpen = true;  // open without animation
  c->values[Voice1Pan] = 0.3;
  clockNow += 20;
  r = tick();
  // The open panel shortens the field to 51 to 160, 109 high. The pan edit repaints both areas.
  EXPECT_TRUE(covers(r, (Box{0, 51, 648, 109})));
  EXPECT_TRUE(covers(r, panel));
}

TEST_F(Ticks, HelpBubbleShowsAndHidesWithWholeRepaints) {
  editor->animate = false;
  tick();
  editor->helpTarget = Direct;
  editor->helpTime = clockNow;
  // One tick short of showing. Whole repaints come when the bubble appears and when it goes, not
  // while it stays.
  clockNow += 499;
  EXPECT_FALSE(tick().whole);
  clockNow += 1;
  EXPECT_TRUE(tick().whole);  // shown
  clockNow += 65;
  EXPECT_FALSE(tick().whole);
  editor->helpTarget = -1;
  editor->helpTime = 0;
  clockNow += 65;
  EXPECT_TRUE(tick().whole);  // hidden
}

TEST_F(Ticks, NoteRepaintsTheFooterWhenItAppearsAndExpires) {
  editor->animate = false;
  tick();
  editor->note = L"Edit undone";
  editor->noteTime = clockNow;
  clockNow += 1;
  EXPECT_TRUE(covers(tick(), foot));
  clockNow += 65;
  EXPECT_FALSE(covers(tick(), foot));
  clockNow = editor->noteTime + 2700;
  EXPECT_TRUE(covers(tick(), foot));
}

TEST_F(Ticks, RegionPixelsWidenLeftAndRightOnly) {
  int l, t, r, b;
  Editor::regionPixels({0, 386, 648, 38}, 648, 424, l, t, r, b);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(t, 386);
  EXPECT_EQ(r, 648);
  EXPECT_EQ(b, 424);
  // At twice the size, x 184 becomes 368 and the right edge 635 becomes 1270; both move out by 2,
  // to 366 and 1272. Top and bottom stay at 47 * 2 = 94 and 385 * 2 = 770. The full-width footer
  // above is kept within 0 to 648.
  Editor::regionPixels({184, 47, 451, 338}, 1296, 848, l, t, r, b);
  EXPECT_EQ(l, 366);
  EXPECT_EQ(t, 94);
  EXPECT_EQ(r, 1272);
  EXPECT_EQ(b, 770);
}

TEST_F(Ticks, HiddenWindowSendsNoMeterRequests) {
  auto* peer = new FakePeer;
  auto* host = new hostkit::HostApplication;
  ASSERT_EQ(c->initialize(host), Steinberg::kResultOk);
  ASSERT_EQ(c->connect(peer), Steinberg::kResultOk);
  // The argument tells whether the window is visible. Hidden, the tick neither notifies the peer
  // nor issues a ticket; visible, it does each once.
  editor->tickEditor(false);
  EXPECT_EQ(peer->notified, 0);
  EXPECT_EQ(c->issuedTicket, 0);
  editor->tickEditor(true);
  EXPECT_EQ(peer->notified, 1);
  EXPECT_EQ(c->issuedTicket, 1);
  EXPECT_GE(window->invalidations, 1);
  // The peer is disconnected before terminate(), and the test gives up its own references last, so
  // both objects outlive the controller's use of them.
  c->disconnect(peer);
  c->terminate();
  peer->release();
  host->release();
}

}  // namespace
}  // namespace mirravox::test
