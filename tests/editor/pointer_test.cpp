// Pointer input: knob drags, voice drags, clicks on toggles and buttons, double-click
// reset, the wheel, hover and help, and the edit gestures the host sees from all of
// them.
#include <cmath>
#include <string>

#include "editor/fixture.h"

namespace mirravox::test {
namespace {

using Steinberg::kResultFalse;

// Checks only the kind and the parameter of a call. The value is compared separately with a
// tolerance, because drag arithmetic is not exact, while comparing with P(...) would demand an
// exact match.
bool isPerform(const Call& c, int index) { return c.what == "perform" && c.id == idOf(index); }

// ---- Knob drags ----

struct KnobCase {
  int dy;  // pointer offset, design units (negative is up)
  bool shift;
  double value;
};

// A full unit of pointer travel is worth 0.005, or 0.001 with Shift, and going up raises the
// value. From 0.5, 40 up gives 0.5 + 40 * 0.005 = 0.7, and with Shift 0.5 + 40 * 0.001 = 0.54. 101
// up would reach 1.005 and 120 down would reach -0.1, so these two rows check the clamp at both
// ends.
TEST(EditorKnobDrag, ValueFollowsTheVerticalDistanceFromTheStart) {
  const KnobCase cases[] = {
      {-40, false, 0.7},  {-40, true, 0.54},  {40, false, 0.3},  {40, true, 0.46},
      {-101, false, 1.0}, {-400, false, 1.0}, {120, false, 0.0}, {0, false, 0.5},
  };
  for (const KnobCase& c : cases) {
    SCOPED_TRACE("dy " + std::to_string(c.dy) + (c.shift ? " with Shift" : ""));
    EditorRig rig;
    rig.controller->values[Direct] = 0.5;
    rig.down(kDirectX, kKnobY);
    EXPECT_EQ(rig.editor->dragParam, Direct);
    EXPECT_TRUE(rig.window.held);
    rig.move(kDirectX + 37, kKnobY + c.dy, c.shift);  // only the vertical distance counts
    EXPECT_NEAR(rig.controller->values[Direct], c.value, 1e-12);
    rig.up();
    const std::vector<Call> calls = rig.take();
    // One move gives exactly begin, perform, end. This holds for the row with dy 0 too: a move
    // that leaves the value where it was is still sent to the host.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], B(Direct));
    EXPECT_TRUE(isPerform(calls[1], Direct));
    EXPECT_NEAR(calls[1].value, c.value, 1e-12);
    EXPECT_EQ(calls[2], E(Direct));
    EXPECT_FALSE(rig.window.held);
    // An undo step is recorded only if the value at the end differs from the one at the start, so
    // the row that stays at 0.5 leaves the history empty although its gesture was complete.
    EXPECT_EQ(rig.controller->history.size(), c.value == 0.5 ? 0u : 1u);
  }
}

// Several moves between one press and one release must share a single begin and end, and the undo
// step must span from the value at the press to the value at the release, skipping the positions
// in between.
TEST_F(EditorTest, KnobDragIsOneGestureAndOneUndoStepWhateverThePath) {
  controller->values[Direct] = 0.5;
  down(kDirectX, kKnobY);
  move(kDirectX, kKnobY - 40);
  move(kDirectX, kKnobY - 300);  // past the top
  move(kDirectX, kKnobY - 40);   // back: measured from the start, nothing accumulates
  EXPECT_NEAR(controller->values[Direct], 0.7, 1e-12);
  // Shift changes the rate for the whole distance from the start, not just for travel after it is
  // pressed. The pointer has not moved since the last check, yet the value goes from 0.7 to 0.5 +
  // 40 * 0.001 = 0.54.
  move(kDirectX, kKnobY - 40, true);
  EXPECT_NEAR(controller->values[Direct], 0.54, 1e-12);
  up();
  const auto counts = gestureCounts(take());
  EXPECT_EQ(counts.size(), 1u);
  // The pair holds the number of begins first and the number of ends second.
  EXPECT_EQ(counts.at(Direct), std::make_pair(1, 1));
  ASSERT_EQ(controller->history.size(), 1u);
  EXPECT_EQ(controller->history[0].before[Direct], 0.5);
  EXPECT_NEAR(controller->history[0].after[Direct], 0.54, 1e-12);
  EXPECT_EQ(editor->focus, Direct);
  EXPECT_GE(window.focusTaken, 1);
}

TEST_F(EditorTest, VoiceCellsOfTheOpenPanelDragLikeKnobs) {
  // With animation off, toggle() opens the panel at once, so the cells can be hit by the very next
  // press without advancing the clock.
  editor->animate = false;
  editor->toggle();
  controller->values[Voice3Delay] = 0.25;
  down(100, 300);
  move(100, 280);
  up();
  // 20 units up at 0.005 each add 0.1 to the starting 0.25, the same rate as for the knobs.
  EXPECT_NEAR(controller->values[Voice3Delay], 0.35, 1e-12);
  EXPECT_EQ(gestureCounts(take()).at(Voice3Delay), std::make_pair(1, 1));
}

// The first press cannot know that a second one will follow, so it opens and closes a knob gesture
// of its own. As the pointer does not move, that gesture carries no perform. The second press then
// sends a complete edit to the default value.
TEST_F(EditorTest, DoubleClickOnAKnobResetsItAfterTheFirstClicksDrag) {
  controller->values[Direct] = 0.3;
  click(kDirectX, kKnobY);
  click(kDirectX, kKnobY, true);
  EXPECT_EQ(controller->values[Direct], defaults[Direct]);
  EXPECT_EQ(take(),
            (std::vector<Call>{B(Direct), E(Direct), B(Direct), P(Direct, defaults[Direct]), E(Direct)}));
  ASSERT_EQ(controller->history.size(), 1u);  // the empty drag records nothing
  // The reset is undone to 0.3, the value before the double-click, because the first click changed
  // nothing.
  EXPECT_EQ(controller->history[0].before[Direct], 0.3);
}

// ---- Clicks on toggles and buttons ----

TEST_F(EditorTest, EnableCellClicksSwitchAndADoubleClickSwitchesOnce) {
  editor->animate = false;
  editor->toggle();
  const int x = 10, y = 240;  // voice 2's enable cell
  // Guards the coordinates: if the layout moves the cell, the test stops here instead of failing
  // later for a misleading reason.
  ASSERT_EQ(editor->hit(x, y), Voice2Enabled);
  click(x, y);
  EXPECT_EQ(controller->values[Voice2Enabled], 0.0);
  EXPECT_EQ(editor->focus, Voice2Enabled);
  // Two separate clicks switch twice, from 1 to 0 and back to 1. The press flagged as a
  // double-click further down must not switch, so that pair ends at 0 after a single edit.
  click(x, y);
  EXPECT_EQ(controller->values[Voice2Enabled], 1.0);
  // Empties the call log, so that the comparison at the end sees the double-click alone.
  take();
  click(x, y);
  click(x, y, true);
  EXPECT_EQ(controller->values[Voice2Enabled], 0.0);
  std::vector<Call> once;
  addEdit(once, Voice2Enabled, 0.0);
  EXPECT_EQ(take(), once);
}

// The second press of a double-click is ignored completely: the bypass value, the call log and the
// stored toggle time all stay as the first press left them, at 4321 and not 4400.
TEST_F(EditorTest, PowerClickTogglesBypassOncePerDoubleClick) {
  ticks = 4321;
  click(kPowerX, kFooterY);
  EXPECT_EQ(controller->values[Bypass], 1.0);
  EXPECT_EQ(editor->powerToggleTime, 4321u);
  EXPECT_EQ(editor->focus, Bypass);
  ticks = 4400;
  click(kPowerX, kFooterY, true);
  EXPECT_EQ(controller->values[Bypass], 1.0);
  EXPECT_EQ(editor->powerToggleTime, 4321u);
  std::vector<Call> once;
  addEdit(once, Bypass, 1.0);
  EXPECT_EQ(take(), once);
}

TEST_F(EditorTest, AdvancedOpensThePanelOncePerDoubleClick) {
  ticks = 3000;
  click(kAdvancedX, kFooterY);
  EXPECT_TRUE(editor->detailOpen);
  EXPECT_EQ(editor->panelToggleTime, 3000u);
  EXPECT_EQ(editor->focus, Editor::kAdvanced);
  click(kAdvancedX, kFooterY, true);
  EXPECT_TRUE(editor->detailOpen);
  EXPECT_EQ(editor->panelToggleTime, 3000u);
  // Opening the panel is a matter of the view alone, so the host must see no edit.
  EXPECT_TRUE(take().empty());
}

// Here the press flagged as a double-click counts as a click of its own, unlike on Power and
// Advanced, where it is swallowed. The browser therefore opens on the first press and closes on
// the second.
TEST_F(EditorTest, SecondClickOfADoubleClickOnPresetBrowserClosesItAgain) {
  click(kPresetsX, kPresetsY);
  EXPECT_TRUE(editor->presetsOpen);
  EXPECT_EQ(editor->focus, Editor::kPresetBrowser);
  click(kPresetsX, kPresetsY, true);
  EXPECT_FALSE(editor->presetsOpen);
}

// ---- Voice drags ----

struct VoiceCase {
  const char* name;
  bool open, shift;
  int dx, dy;
  double pan, level;
};

// Horizontally 560 units span the pan range around x = 324, so pan is (x - 324) / 560 + 0.5. Level
// is (floor - y) / (floor - 81), with the floor at 272 when the panel is closed and 148 when it is
// open. Moving from (520, 81) by (20, 19) gives x - 324 = 216 and y = 100, hence levels 172 / 191
// and 48 / 67. Shift divides the movement by five: 4 across and 3.8 down, to y = 84.8.
TEST(EditorVoiceDrag, MovesPanAndLevelByThePointerOffset) {
  // Voice 2 starts at pan 0.85, level 1.0, that is at (520, 81) in both panel states.
  // The pointer grabs it 2 right and 4 below its centre; the voice keeps that offset.
  const VoiceCase cases[] = {
      {"closed", false, false, 20, 19, 216.0 / 560.0 + 0.5, 172.0 / 191.0},
      {"closed, fine", false, true, 20, 19, 200.0 / 560.0 + 0.5, (272.0 - 84.8) / 191.0},
      {"open", true, false, 20, 19, 216.0 / 560.0 + 0.5, 48.0 / 67.0},
      {"open, fine", true, true, 20, 19, 200.0 / 560.0 + 0.5, (148.0 - 84.8) / 67.0},
      {"far left and up", false, false, -1000, -1000, 0.0, 1.0},
      {"far right and down", false, false, 1000, 1000, 1.0, 0.0},
      {"open, below the floor", true, false, -40, 100, 156.0 / 560.0 + 0.5, 0.0},
  };
  for (const VoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    EditorRig rig;
    if (c.open) {
      rig.editor->animate = false;
      rig.editor->toggle();
    }
    rig.down(kVoice2X + 2, kVoice2Y + 4);
    // voiceDrag counts voices from zero, so 1 is voice 2, and -1 means that no voice is being
    // dragged.
    ASSERT_EQ(rig.editor->voiceDrag, 1);
    // Pressing opens both gestures, pan before level, without writing a value. The voice must not
    // jump to the pointer, which sits off its centre here.
    EXPECT_EQ(rig.take(), (std::vector<Call>{B(Voice2Pan), B(Voice2Level)}));
    rig.move(kVoice2X + 2 + c.dx, kVoice2Y + 4 + c.dy, c.shift);
    const std::vector<Call> calls = rig.take();
    ASSERT_EQ(calls.size(), 2u);  // pan first, then level
    EXPECT_TRUE(isPerform(calls[0], Voice2Pan));
    EXPECT_TRUE(isPerform(calls[1], Voice2Level));
    EXPECT_NEAR(rig.controller->values[Voice2Pan], c.pan, 1e-9);
    EXPECT_NEAR(rig.controller->values[Voice2Level], c.level, 1e-6);
    rig.up();
    EXPECT_EQ(rig.take(), (std::vector<Call>{E(Voice2Pan), E(Voice2Level)}));
    EXPECT_EQ(rig.editor->voiceDrag, -1);
    EXPECT_FALSE(rig.window.held);
    ASSERT_EQ(rig.controller->history.size(), 1u);
    // In the row that goes far up, the level starts at 1.0 and is clamped to 1.0 again, so pan is
    // the only parameter in its undo step. In the other rows both values change.
    EXPECT_EQ(rig.controller->history[0].changed.count(), c.dy == -1000 ? 1u : 2u);
  }
}

TEST_F(EditorTest, HorizontalVoiceDragWritesTheLevelBackExactly) {
  // Values the geometry cannot reproduce: only a copy of the start value is exact.
  const double level = 0.123456789, pan = 0.777777;
  controller->values[Voice2Level] = level;
  controller->values[Voice2Pan] = pan;
  const DesignPoint p = editor->voicePoint(1, 0.0);
  // Truncation can put the pointer a fraction of a unit off the voice's centre. That does no harm,
  // because a drag keeps the offset at which the voice was grabbed.
  const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
  down(x, y);
  move(x + 30, y);  // horizontal only
  move(x - 50, y);
  up();
  std::vector<Call> calls = take();
  // Two begins, two moves with a pan and a level perform each, and two ends make eight. The levels
  // of the two moves are therefore at indexes 3 and 5.
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls[3], P(Voice2Level, level));
  EXPECT_EQ(calls[5], P(Voice2Level, level));
  EXPECT_EQ(controller->values[Voice2Level], level);
}

// The counterpart for the other axis. Pan is sent first in each move, so its two performs are at
// indexes 2 and 4. Turning x back into a pan would round 0.777777, and a purely vertical drag
// would then shift it slightly.
TEST_F(EditorTest, VerticalVoiceDragWritesThePanBackExactly) {
  const double pan = 0.777777;
  controller->values[Voice2Pan] = pan;
  controller->values[Voice2Level] = 0.3;
  const DesignPoint p = editor->voicePoint(1, 0.0);
  const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
  down(x, y);
  move(x, y + 20);
  move(x, y - 10);
  up();
  const std::vector<Call> calls = take();
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls[2], P(Voice2Pan, pan));
  EXPECT_EQ(calls[4], P(Voice2Pan, pan));
  EXPECT_EQ(controller->values[Voice2Pan], pan);
}

// Voices have no reset by double-click. The flagged press opens the two gestures like any other,
// and since the pointer does not move, nothing is written between their begins and ends.
TEST_F(EditorTest, DoubleClickOnAVoiceStartsADragToo) {
  down(kVoice2X, kVoice2Y, true);
  EXPECT_EQ(editor->voiceDrag, 1);
  EXPECT_EQ(take(), (std::vector<Call>{B(Voice2Pan), B(Voice2Level)}));
  up();
  EXPECT_EQ(take(), (std::vector<Call>{E(Voice2Pan), E(Voice2Level)}));
}

// A press that hits neither a control nor a voice must not take the capture or move the focus,
// which stays on the control that has it in a new editor.
TEST_F(EditorTest, ClickOnEmptyFieldDoesNothing) {
  down(300, 200);
  up();
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(editor->voiceDrag, -1);
  EXPECT_EQ(editor->focus, StereoWidth);
  EXPECT_EQ(window.captures, 0);
}

// ---- The grab highlight ----

TEST_F(EditorTest, GrabEasesInAndOutAndTurnsBackSmoothly) {
  // The highlight fades in over 280 ms along the smoothstep curve 3t² - 2t³. At 1070, t is 70 /
  // 280 = 0.25, which gives 0.1875 - 0.03125 = 0.15625.
  editor->retarget(0, true, 1000);
  EXPECT_EQ(editor->grabValue(0, 1000), 0.0f);
  // A time before the start must count as no progress. Times are unsigned, so a plain subtraction
  // would wrap round to a huge elapsed time and show the highlight at full strength.
  EXPECT_EQ(editor->grabValue(0, 999), 0.0f);
  EXPECT_FLOAT_EQ(editor->grabValue(0, 1070), 0.15625f);  // smoothstep(0.25)
  EXPECT_FLOAT_EQ(editor->grabValue(0, 1140), 0.5f);
  EXPECT_FLOAT_EQ(editor->grabValue(0, 1210), 0.84375f);
  EXPECT_EQ(editor->grabValue(0, 1280), 1.0f);
  EXPECT_EQ(editor->grabValue(0, 90000), 1.0f);

  // Reversed half way: it starts from where it was, over the fade-out's 240 ms.
  editor->retarget(0, false, 1140);
  // Turning back stores the value reached at that moment as the new starting point. At 1200, a
  // quarter of the 240 ms has passed, so the value has fallen by 0.15625 of the way from 0.5 to 0.
  EXPECT_FLOAT_EQ(editor->grab[0].from, 0.5f);
  EXPECT_FLOAT_EQ(editor->grabValue(0, 1140), 0.5f);
  // One millisecond after the turn the value must still be next to 0.5. A fade-out that began at
  // full strength would jump here.
  EXPECT_NEAR(editor->grabValue(0, 1141), 0.5f, 0.001f);
  EXPECT_FLOAT_EQ(editor->grabValue(0, 1200), 0.5f - 0.5f * 0.15625f);
  EXPECT_FLOAT_EQ(editor->grabValue(0, 1260), 0.25f);
  EXPECT_EQ(editor->grabValue(0, 1380), 0.0f);

  // Without animations the highlight is at its target at once.
  editor->retarget(1, true, 2000);
  editor->animate = false;
  EXPECT_EQ(editor->grabValue(1, 2000), 1.0f);
  // With animation on, this moment lies in the middle of the fade-out and gives about 0.42. With
  // it off, the target 0 applies although the fade has not run its time.
  EXPECT_EQ(editor->grabValue(0, 1200), 0.0f);
}

TEST_F(EditorTest, ReleasedVoiceFadesOutWhileHidingDropsTheHighlightAtOnce) {
  ticks = 1000;
  down(kVoice2X, kVoice2Y);
  EXPECT_TRUE(editor->grab[1].on);
  ticks = 1140;
  up();
  EXPECT_FALSE(editor->grab[1].on);
  // Released 140 ms into the 280 ms fade-in, the highlight stands at one half, and 120 ms later,
  // half way through the fade-out, at one quarter.
  EXPECT_FLOAT_EQ(editor->grabValue(1, 1140), 0.5f);
  EXPECT_FLOAT_EQ(editor->grabValue(1, 1260), 0.25f);

  ticks = 2000;
  down(kVoice2X, kVoice2Y);
  ticks = 2100;
  // A hidden view has no use for a fade, so the highlight is gone at the same tick as the call and
  // its start time is reset to 0.
  hidden();
  EXPECT_EQ(editor->grabValue(1, 2100), 0.0f);
  EXPECT_EQ(editor->grab[1].start, 0u);
}

// However a drag ends, with the pointer leaving during it, with the release outside or
// after it: the knob's lit face goes with the drag, the voice's highlight fades out in
// 240 ms, hover and help are clear once the pointer is gone, and a value the host sets
// afterwards reaches the knob strip on the next tick.
TEST_F(EditorTest, DragsEndAndHighlightsFadeWhereverThePointerLeaves) {
  // The three orders in which the leave notice and the button release can arrive. They take
  // different paths through the editor but must end in the same state.
  enum class Leave { During, AtRelease, After };
  const struct {
    const char* what;
    bool voice;
    Leave leave;
  } cases[] = {
      {"knob, left during the drag", false, Leave::During},
      {"knob, released outside", false, Leave::AtRelease},
      {"knob, left after the release", false, Leave::After},
      {"voice, left during the drag", true, Leave::During},
      {"voice, released outside", true, Leave::AtRelease},
      {"voice, left after the release", true, Leave::After},
  };
  // Raised by 0.1 in every case, so the host sets a new value each time. Repeating a value might
  // call for no repaint and make the last check meaningless.
  double hostValue = 0.1;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    ticks += 1000;
    const std::uint64_t start = ticks;
    if (k.voice) {
      // The voice cases before this one moved the voice, so it is put back where the press at the
      // fixed coordinates can find it.
      controller->values[Voice2Pan] = 0.85;
      controller->values[Voice2Level] = 1.0;
      down(kVoice2X, kVoice2Y);
      move(kVoice2X + 10, kVoice2Y + 10);
    } else {
      down(kDirectX, kKnobY);
      move(kDirectX, kKnobY + 30);
    }
    // 400 ms is longer than the 280 ms fade-in, so a voice's highlight is at full strength on
    // release and needs the complete 240 ms to fade out.
    ticks = start + 400;
    const auto leave = [&] { deliver([](Editor& e) { e.pointerLeave(); }); };
    if (k.leave != Leave::After) move(700, kKnobY + 30);  // outside the editor
    if (k.leave == Leave::During) leave();
    up();
    if (k.leave == Leave::AtRelease) leave();
    if (k.leave == Leave::After) {
      // The last argument says that the button is no longer down, so this is plain hovering
      // outside and not part of the drag.
      move(700, kKnobY + 30, false, false);
      leave();
    }
    EXPECT_EQ(editor->dragParam, -1);
    EXPECT_EQ(editor->voiceDrag, -1);
    EXPECT_FALSE(window.held);
    EXPECT_EQ(editor->hover, -1);
    EXPECT_EQ(editor->helpTarget, -1);
    EXPECT_EQ(editor->helpVoice, -1);
    EXPECT_FALSE(editor->tracking);
    EXPECT_EQ(editor->grabValue(1, ticks + 240), 0.0f);
    const auto counts = gestureCounts(take());
    for (const auto& [index, bothEnds] : counts) EXPECT_EQ(bothEnds.first, bothEnds.second) << index;

    // This tick handles what the drag left to repaint. The list is cleared only afterwards, so
    // that the regions found below come from the host's new value.
    tick();
    window.regions.clear();
    hostValue += 0.1;
    controller->setParamNormalized(PARAM_ID_BASE + Direct, hostValue);
    ticks += 20;
    tick();
    ASSERT_FALSE(window.regions.empty()) << "the host's value was not repainted";
    const auto& r = window.regions.back();
    EXPECT_LE(r[1], 284);
    EXPECT_GE(r[3], 386);  // the knob strip, with the Direct readout, is in it
  }
}

// ---- Wheel ----

TEST_F(EditorTest, WheelAdjustsTheFocusedControlNotTheOneUnderThePointer) {
  move(kDirectX, kKnobY);  // hovering Direct; the focus is still Stereo Width
  EXPECT_TRUE(editor->wheelMessage(120));
  // A wheel message is worth 0.0002 per unit, so 120 adds 0.024. The next one of -240 takes off
  // 0.048, which leaves the value 0.024 below the start.
  EXPECT_NEAR(controller->values[StereoWidth], 0.5 + 120 * 0.0002, 1e-12);
  EXPECT_TRUE(editor->wheelMessage(-240));
  EXPECT_NEAR(controller->values[StereoWidth], 0.5 - 120 * 0.0002, 1e-12);
  std::vector<Call> calls = take();
  ASSERT_EQ(calls.size(), 6u);
  // Each wheel message is a complete gesture with its own begin, perform and end. Nothing is kept
  // open while waiting for further notches.
  EXPECT_EQ(gestureCounts(calls).at(StereoWidth), std::make_pair(2, 2));
  EXPECT_EQ(controller->values[Direct], defaults[Direct]);

  EXPECT_EQ(editor->onWheel(1.0f), kResultOk);
  // The host's wheel call uses a step of its own: 1.0 adds 0.025, not the 0.024 that a message of
  // 120 gives.
  EXPECT_NEAR(controller->values[StereoWidth], 0.5 - 120 * 0.0002 + 0.025, 1e-9);
  EXPECT_EQ(take().size(), 3u);
  // Wheel steps are not merged for undo: two messages and one host call leave three entries.
  EXPECT_EQ(controller->history.size(), 3u);
}

// The return value tells the caller whether the wheel was used. On a button it is refused and can
// be passed on. With a menu or the browser open it is accepted but changes nothing, even though
// the focus is on a knob that would otherwise respond.
TEST_F(EditorTest, WheelIsLeftAloneOnButtonsAndSwallowedByMenusAndTheBrowser) {
  editor->focus = Bypass;
  EXPECT_FALSE(editor->wheelMessage(120));
  EXPECT_EQ(editor->onWheel(1.0f), kResultFalse);
  editor->focus = Voice1Enabled;
  EXPECT_FALSE(editor->wheelMessage(120));
  editor->focus = StereoWidth;

  editor->showMenu(StereoWidth, 12, 386);
  EXPECT_TRUE(editor->wheelMessage(120));
  // The menu is closed first, so that the browser alone has to account for the next result.
  editor->closeMenu();
  editor->togglePresets();
  EXPECT_TRUE(editor->wheelMessage(120));
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(controller->values[StereoWidth], 0.5);
}

TEST(EditorWheel, HostWheelNeedsAWindow) {
  // The rig is built without attaching the editor to a window, and in that state the host's wheel
  // must be refused without an edit.
  EditorRig rig(false);
  EXPECT_EQ(rig.editor->onWheel(1.0f), kResultFalse);
  EXPECT_TRUE(rig.take().empty());
}

// ---- Hover and help ----

TEST_F(EditorTest, HoverAndHelpRestartOnlyWhenThePointerReachesSomethingElse) {
  ticks = 2000;
  move(kWidthX, kKnobY);
  EXPECT_EQ(editor->hover, StereoWidth);
  EXPECT_EQ(editor->hoverTime, 2000u);
  EXPECT_EQ(editor->helpTarget, StereoWidth);
  EXPECT_EQ(editor->helpTime, 2000u);
  EXPECT_TRUE(editor->tracking);
  ticks = 2100;
  // Still inside the same knob, so neither time may restart. Leave tracking is already active and
  // must not be requested again.
  move(kWidthX + 10, kKnobY);
  EXPECT_EQ(editor->hoverTime, 2000u);
  EXPECT_EQ(editor->helpTime, 2000u);
  EXPECT_EQ(window.trackRequests, 1);

  ticks = 2200;
  move(kVoice2X, kVoice2Y);
  // A voice is not a control that can be hovered. It has help of its own through helpVoice, so
  // hover and helpTarget are cleared while the help time starts afresh.
  EXPECT_EQ(editor->hover, -1);
  EXPECT_EQ(editor->helpTarget, -1);
  EXPECT_EQ(editor->helpVoice, 1);
  EXPECT_EQ(editor->helpTime, 2200u);
  ticks = 2300;
  move(kVoice2X + 1, kVoice2Y + 1);
  EXPECT_EQ(editor->helpTime, 2200u);
  ticks = 2400;
  move(300, 200);
  EXPECT_EQ(editor->helpVoice, -1);
  // A help time of 0 means that no help is pending.
  EXPECT_EQ(editor->helpTime, 0u);

  ticks = 2500;
  move(kDirectX, kKnobY);
  EXPECT_EQ(editor->helpTarget, Direct);
  EXPECT_EQ(editor->helpTime, 2500u);

  deliver([](Editor& e) { e.pointerLeave(); });
  EXPECT_EQ(editor->hover, -1);
  EXPECT_EQ(editor->helpTarget, -1);
  EXPECT_EQ(editor->helpTime, 0u);
  EXPECT_FALSE(editor->tracking);
  move(kDirectX, kKnobY);
  // Leaving ends the tracking, so the next move has to request it again. Without this, the editor
  // would not learn of the second leave.
  EXPECT_EQ(window.trackRequests, 2);
}

TEST_F(EditorTest, HelpStaysClearedDuringADragAndLeaveTrackingIsRetried) {
  // If the request fails, tracking stays false, and so every move asks again until one succeeds.
  window.trackWorks = false;
  move(kWidthX, kKnobY);
  move(kWidthX, kKnobY);
  EXPECT_EQ(window.trackRequests, 2);
  EXPECT_FALSE(editor->tracking);

  down(kDirectX, kKnobY);
  EXPECT_EQ(editor->helpTarget, -1);
  move(kWidthX, kKnobY);
  // During the drag of Direct, hover still follows the pointer to another knob, but help stays off
  // for knobs and voices alike.
  EXPECT_EQ(editor->hover, StereoWidth);
  EXPECT_EQ(editor->helpTarget, -1);
  move(kVoice2X, kVoice2Y);
  EXPECT_EQ(editor->helpVoice, -1);
  up();
}

// ---- Every way a drag ends closes its gestures exactly once ----

struct Exit {
  const char* name;
  // Brings the drag to its end. It runs while the gestures are open and the pointer is captured.
  void (*act)(EditorRig&);
  bool voiceOnly = false;
  bool keepsCapture = false;  // the grip's own drag holds the capture afterwards
  // The editor no longer exists after such an exit, so its fields must not be read and no further
  // events may be sent to it.
  bool releasesView = false;
};

const Exit exits[] = {
    {"pointer up", [](EditorRig& r) { r.up(); }},
    {"capture lost",
     [](EditorRig& r) {
       // The window has already lost the capture when it reports the fact, so the flag is cleared
       // before the call.
       r.window.held = false;
       r.captureLost();
     }},
    {"cancel mode", [](EditorRig& r) { r.cancelMode(); }},
    {"window focus lost", [](EditorRig& r) { r.focusLost(); }},
    {"view focus lost", [](EditorRig& r) { EXPECT_EQ(r.editor->onFocus(false), kResultOk); }},
    {"hidden", [](EditorRig& r) { r.hidden(); }},
    {"hidden at a tick", [](EditorRig& r) { r.tick(false); }},
    {"window destroyed", [](EditorRig& r) { r.window.close(); }},
    {"removed", [](EditorRig& r) { EXPECT_EQ(r.editor->removed(), kResultOk); }},
    {"advanced toggle", [](EditorRig& r) { r.deliver([](Editor& e) { e.toggle(); }); }},
    {"preset browser", [](EditorRig& r) { r.deliver([](Editor& e) { e.togglePresets(); }); }},
    {"value menu", [](EditorRig& r) { r.deliver([](Editor& e) { e.showMenu(StereoWidth, 12, 386); }); }},
    {"resize grip",
     [](EditorRig& r) {
       // The point lies on the resize grip, and the last two numbers are the pointer's screen
       // position, from which the grip measures. The press must close the old gestures before the
       // resize takes over the capture.
       r.downAt(Editor::Pointer{630, 400, true, false, 900, 700});
     },
     false, true},
    {"state load, then a move",
     [](EditorRig& r) {
       // The values loaded are the current ones, so it is the load itself that has to end the
       // drag, not a difference in a value.
       r.loadState(r.controller->values);
       r.move(kWidthX, 100);
     }},
    {"state load, then a tick",
     [](EditorRig& r) {
       r.loadState(r.controller->values);
       r.tick();
     }},
    {"view released", [](EditorRig& r) { r.releaseView(); }, false, false, true},
    {"move without the button", [](EditorRig& r) { r.move(kVoice2X, 200, false, false); }, true},
    {"capture stolen, then a move",
     [](EditorRig& r) {
       // The capture disappears without any notice, so the editor can find out only by checking
       // when the next move arrives.
       r.window.held = false;
       r.move(kVoice2X, 200);
     },
     true},
};

// Starts a knob drag on Direct or a voice drag on voice 2 and moves it once; returns
// the calls that must end it.
std::vector<Call> startDrag(EditorRig& rig, bool voice) {
  // Both branches empty the call log after the move, so what a test reads afterwards is the end of
  // the drag alone. The pairs {1, 0} confirm that every gesture has begun and none has ended yet.
  // The ends returned are in the order the editor must send them, pan before level.
  if (voice) {
    rig.down(kVoice2X, kVoice2Y);
    rig.move(kVoice2X + 20, kVoice2Y + 19);
    EXPECT_EQ(gestureCounts(rig.take()),
              (std::map<int, std::pair<int, int>>{{Voice2Pan, {1, 0}}, {Voice2Level, {1, 0}}}));
    return {E(Voice2Pan), E(Voice2Level)};
  }
  rig.down(kDirectX, kKnobY);
  rig.move(kDirectX, kKnobY - 40);
  EXPECT_EQ(gestureCounts(rig.take()), (std::map<int, std::pair<int, int>>{{Direct, {1, 0}}}));
  return {E(Direct)};
}

TEST(EditorDragExits, EveryExitClosesTheOpenGesturesExactlyOnce) {
  for (bool voice : {false, true}) {
    for (const Exit& exit : exits) {
      if (exit.voiceOnly && !voice) continue;
      SCOPED_TRACE(std::string(voice ? "voice drag, " : "knob drag, ") + exit.name);
      EditorRig rig;
      auto* frame = new FakeFrame;  // makes the resize grip live
      rig.editor->setFrame(frame);
      // The editor holds its own reference to the frame after setFrame, so the test gives up the
      // one it got from new.
      frame->release();
      const std::vector<Call> ends = startDrag(rig, voice);

      exit.act(rig);
      EXPECT_EQ(rig.take(), ends);
      EXPECT_EQ(rig.controller->editDepth, 0);
      if (exit.releasesView) {
        // Back at the count the rig noted, which shows that the editor gave up its hold on the
        // controller when it went.
        EXPECT_EQ(rig.controller->refCount(), rig.controllerRefs);
        continue;
      }
      Editor& e = *rig.editor;
      EXPECT_EQ(e.dragParam, -1);
      EXPECT_EQ(e.voiceDrag, -1);
      EXPECT_EQ(e.voiceGestures, 0u);
      EXPECT_EQ(rig.window.held, exit.keepsCapture);

      // Whatever else arrives afterwards closes nothing more.
      rig.move(kWidthX, 100);
      rig.up();
      rig.captureLost();
      rig.cancelMode();
      rig.focusLost();
      rig.hidden();
      rig.tick();
      // Comes last because it closes the window. For the exits that have closed it already, this
      // is also a check that a further call is harmless.
      e.removed();
      EXPECT_TRUE(rig.take().empty());
    }
  }
}

// A drag works from a value taken at the press. If it went on after a load, the next move would
// overwrite the loaded state, so a load has to end the drag, whether a tick or a move comes next.
TEST(EditorDragExits, StateLoadDuringADragKeepsTheLoadedValues) {
  for (bool voice : {false, true}) {
    for (bool byTick : {false, true}) {
      SCOPED_TRACE(std::string(voice ? "voice" : "knob") + (byTick ? ", tick" : ", move"));
      EditorRig rig;
      const std::vector<Call> ends = startDrag(rig, voice);
      ParamValues loaded = rig.controller->values;
      // These differ from what the drag has written, so a later write from the pointer would show
      // in the final comparison.
      loaded[Direct] = 0.25;
      loaded[Voice2Pan] = 0.125;
      loaded[Voice2Level] = 0.5;
      rig.loadState(loaded);
      if (byTick) rig.tick();
      rig.move(kDirectX, 150);
      rig.move(kDirectX, 120);
      rig.up();
      EXPECT_EQ(rig.take(), ends);
      EXPECT_EQ(rig.controller->values, floatExact(loaded));
      // The load replaced what the drag had changed, so the interrupted drag must not leave an
      // undo step behind.
      EXPECT_TRUE(rig.controller->history.empty());
      EXPECT_EQ(rig.controller->editDepth, 0);
    }
  }
}

// ---- Drags that cannot start, and hosts that interfere while they start ----

TEST_F(EditorTest, KnobDragWithoutTheCaptureClosesItsGestureAtOnce) {
  // A knob's gesture begins before the capture is requested, so a failure has to close it again,
  // which gives a begin and an end with no value between them.
  window.captureWorks = false;
  controller->values[Direct] = 0.5;
  down(kDirectX, kKnobY);
  EXPECT_EQ(editor->dragParam, -1);
  move(kDirectX, kKnobY - 40);
  up();
  EXPECT_EQ(take(), (std::vector<Call>{B(Direct), E(Direct)}));
  EXPECT_EQ(controller->values[Direct], 0.5);
  EXPECT_EQ(controller->editDepth, 0);
}

TEST_F(EditorTest, VoiceDragWithoutTheCaptureNeverStarts) {
  // For a voice the capture is taken first. When that fails, no gesture has begun, so the host
  // sees nothing at all and the highlight stays off.
  window.captureWorks = false;
  down(kVoice2X, kVoice2Y);
  EXPECT_EQ(editor->voiceDrag, -1);
  EXPECT_FALSE(editor->grab[1].on);
  move(kVoice2X + 20, kVoice2Y + 19);
  up();
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(controller->values[Voice2Pan], defaults[Voice2Pan]);
}

struct StartHook {
  const char* name;
  bool voice;
  int index;                // the beginEdit that runs the host code
  int action;               // what the host does there (below)
  std::vector<Call> calls;  // everything the host sees, pointer down to up
};

enum : int { kStealCapture, kLoadState, kRemove, kRemoveAndRelease, kReleaseOnly };

TEST(EditorHostReentry, HostCodeInsideBeginEditLeavesNoGestureOpen) {
  // Host code in the pan's begin stops the start before the level begins, except when it merely
  // releases the view: then the level's begin still follows and both are closed. Host code in the
  // level's begin comes too late for that, so both gestures need their ends.
  const StartHook cases[] = {
      {"knob, state load", false, Direct, kLoadState, {B(Direct), E(Direct)}},
      {"knob, removed", false, Direct, kRemove, {B(Direct), E(Direct)}},
      {"knob, removed and released", false, Direct, kRemoveAndRelease, {B(Direct), E(Direct)}},
      {"knob, released", false, Direct, kReleaseOnly, {B(Direct), E(Direct)}},
      {"pan, capture taken", true, Voice2Pan, kStealCapture, {B(Voice2Pan), E(Voice2Pan)}},
      {"pan, state load", true, Voice2Pan, kLoadState, {B(Voice2Pan), E(Voice2Pan)}},
      {"pan, removed", true, Voice2Pan, kRemove, {B(Voice2Pan), E(Voice2Pan)}},
      {"pan, removed and released", true, Voice2Pan, kRemoveAndRelease, {B(Voice2Pan), E(Voice2Pan)}},
      {"pan, released",
       true,
       Voice2Pan,
       kReleaseOnly,
       {B(Voice2Pan), B(Voice2Level), E(Voice2Pan), E(Voice2Level)}},
      {"level, capture taken",
       true,
       Voice2Level,
       kStealCapture,
       {B(Voice2Pan), B(Voice2Level), E(Voice2Pan), E(Voice2Level)}},
      {"level, state load",
       true,
       Voice2Level,
       kLoadState,
       {B(Voice2Pan), B(Voice2Level), E(Voice2Pan), E(Voice2Level)}},
      {"level, removed and released",
       true,
       Voice2Level,
       kRemoveAndRelease,
       {B(Voice2Pan), B(Voice2Level), E(Voice2Pan), E(Voice2Level)}},
  };
  for (const StartHook& c : cases) {
    SCOPED_TRACE(c.name);
    EditorRig rig;
    rig.handler->onBegin = HookedHandler::Hook{idOf(c.index), [&rig, &c] {
                                                 switch (c.action) {
                                                   case kStealCapture:
                                                     // Takes the capture without notifying the editor,
                                                     // which must check for itself once beginEdit
                                                     // returns.
                                                     rig.window.held = false;
                                                     break;
                                                   case kLoadState:
                                                     rig.loadState(rig.controller->values);
                                                     break;
                                                   case kRemove:
                                                     rig.editor->removed();
                                                     break;
                                                   case kRemoveAndRelease:
                                                     rig.editor->removed();
                                                     rig.releaseView();
                                                     break;
                                                   case kReleaseOnly:
                                                     rig.releaseView();
                                                     break;
                                                 }
                                               }};
    if (c.voice) {
      rig.down(kVoice2X, kVoice2Y);
    } else {
      rig.down(kDirectX, kKnobY);
    }
    // After a release the rig no longer has an editor, so only the things that outlive it can be
    // checked.
    if (rig.editor) {
      EXPECT_EQ(rig.editor->dragParam, -1);
      EXPECT_EQ(rig.editor->voiceDrag, -1);
      EXPECT_FALSE(rig.window.held);
      // These moves would write values if any part of the drag had survived. The exact comparison
      // of calls below would show them.
      rig.move(kVoice2X + 20, kVoice2Y + 19);
      rig.move(kDirectX, kKnobY - 40);
      rig.up();
    } else {
      EXPECT_EQ(rig.controller->refCount(), rig.controllerRefs);
      EXPECT_EQ(rig.window.closes, 1);
      EXPECT_GE(rig.releases, 1);
    }
    EXPECT_EQ(rig.take(), c.calls);
    EXPECT_EQ(rig.controller->editDepth, 0);
  }
}

// A move writes pan and then level, and the host can act between the two. Once it has ended the
// drag there, the level must not be written, while both gestures still get their ends.
TEST(EditorHostReentry, HostCodeInsideThePanEditStopsTheVoiceDragBeforeTheLevel) {
  for (int action : {kStealCapture, kLoadState, kRemove}) {
    SCOPED_TRACE(action == kStealCapture ? "capture taken" : action == kLoadState ? "state load" : "removed");
    EditorRig rig;
    rig.down(kVoice2X, kVoice2Y);
    rig.take();
    bool fired = false;
    rig.handler->onPerform = [&](ParamID id, double) {
      // The guard lets the host code run once, on the first pan edit, and leaves other calls
      // alone.
      if (fired || id != idOf(Voice2Pan)) return;
      fired = true;
      if (action == kStealCapture) rig.window.held = false;
      if (action == kLoadState) rig.loadState(rig.controller->values);
      if (action == kRemove) rig.editor->removed();
    };
    rig.move(kVoice2X + 20, kVoice2Y + 19);
    const std::vector<Call> calls = rig.take();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_TRUE(isPerform(calls[0], Voice2Pan));
    EXPECT_EQ(calls[1], E(Voice2Pan));
    EXPECT_EQ(calls[2], E(Voice2Level));
    // A completed move would have set the level to 172 / 191. Keeping the default shows that the
    // second half of the move was dropped.
    EXPECT_EQ(rig.controller->values[Voice2Level], defaults[Voice2Level]);
    EXPECT_EQ(rig.editor->voiceDrag, -1);
    EXPECT_EQ(rig.controller->editDepth, 0);
    rig.move(kVoice2X + 40, kVoice2Y + 40);
    rig.up();
    EXPECT_TRUE(rig.take().empty());
  }
}

TEST(EditorHostReentry, StateLoadInsideAKnobEditEndsTheDragAtOnce) {
  EditorRig rig;
  rig.controller->values[Direct] = 0.5;
  rig.down(kDirectX, kKnobY);
  rig.take();
  ParamValues loaded = rig.controller->values;
  loaded[Direct] = 0.25;
  bool fired = false;
  rig.handler->onPerform = [&](ParamID, double) {
    // The flag is set before the load runs, so an edit reported from inside the load could not
    // start another one.
    if (!std::exchange(fired, true)) rig.loadState(loaded);
  };
  rig.move(kDirectX, kKnobY - 40);
  const std::vector<Call> calls = rig.take();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(isPerform(calls[0], Direct));
  EXPECT_EQ(calls[1], E(Direct));
  EXPECT_EQ(rig.editor->dragParam, -1);
  EXPECT_FALSE(rig.window.held);
  // The move was heading for 0.7. The loaded value must win over the edit during which it arrived.
  EXPECT_EQ(rig.controller->values[Direct], 0.25);
}

TEST(EditorHostReentry, HostThatClosesTheViewInsideEndEditGetsEveryEndOnce) {
  for (bool voice : {false, true}) {
    for (bool release : {false, true}) {
      SCOPED_TRACE(std::string(voice ? "voice" : "knob") +
                   (release ? ", removed and released" : ", removed"));
      EditorRig rig;
      const std::vector<Call> ends = startDrag(rig, voice);
      // The hook is tied to the first gesture to end. In a voice drag, removed() therefore runs
      // while the level's gesture is still open, and neither the inner nor the outer path may
      // leave it out or close it twice.
      rig.handler->onEnd = HookedHandler::Hook{ends.front().id, [&rig, release] {
                                                 rig.editor->removed();
                                                 if (release) rig.releaseView();
                                               }};
      rig.up();
      EXPECT_EQ(rig.take(), ends);
      EXPECT_EQ(rig.window.closes, 1);
      EXPECT_EQ(rig.controller->editDepth, 0);
      if (release) {
        // Without the release the rig still owns the editor and the editor its reference to the
        // controller, so the count is compared only in the other case.
        EXPECT_EQ(rig.controller->refCount(), rig.controllerRefs);
      }
    }
  }
}

// Ending the drag is part of removed(), so a host that calls it again from the pan's endEdit
// enters it a second time with the window still there. Both calls must succeed, with two ends sent
// in order and one window closed.
TEST_F(EditorTest, RemovedAgainFromInsideItsOwnGestureEndClosesTheWindowOnce) {
  const std::vector<Call> ends = startDrag(*this, true);
  handler->onEnd = HookedHandler::Hook{idOf(Voice2Pan), [this] { EXPECT_EQ(editor->removed(), kResultOk); }};
  EXPECT_EQ(editor->removed(), kResultOk);
  EXPECT_EQ(take(), ends);
  EXPECT_EQ(window.closes, 1);
  EXPECT_EQ(editor->window, nullptr);
  EXPECT_EQ(controller->editDepth, 0);
}

}  // namespace
}  // namespace mirravox::test
