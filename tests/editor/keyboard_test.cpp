// Keyboard input: focus traversal and the footer hint that follows it, value steps,
// Home, Return, Escape, the menu key, and the host's onKeyDown with its key codes.
#include <functional>
#include <string>

#include "editor/fixture.h"
#include "editor/keycodes.h"

namespace mirravox::test {
namespace {

using Steinberg::kResultFalse;
using namespace vstkey;

// Ids for which Tab arms the footer help. On any other control the traversal test expects the help
// cleared: target -1 and time 0.
bool hasHint(int id) { return id == Bypass || id == Editor::kAdvanced || id == Editor::kPresetBrowser; }

// Runs both directions on one editor. Each list has five stops and ends on StereoWidth, so the
// Shift pass starts where the plain pass finished.
TEST_F(EditorTest, TabWalksTheBasicOrderAndArmsTheFooterHint) {
  const int forward[] = {Direct, Editor::kAdvanced, Bypass, Editor::kPresetBrowser, StereoWidth};
  const int backward[] = {Editor::kPresetBrowser, Bypass, Editor::kAdvanced, Direct, StereoWidth};
  for (bool shift : {false, true}) {
    ASSERT_EQ(editor->focus, StereoWidth);
    for (int expected : shift ? backward : forward) {
      // A new time before every press: helpTime can then match only if this very step armed the
      // hint, not an earlier one.
      ticks += 100;
      const int before = window.invalidations;
      EXPECT_TRUE(editor->key(vk::Tab, shift));
      EXPECT_EQ(editor->focus, expected);
      // Compared with the count before the press, since one key may invalidate more than once.
      EXPECT_GT(window.invalidations, before);
      if (hasHint(expected)) {
        EXPECT_EQ(editor->helpTarget, expected);
        EXPECT_EQ(editor->helpVoice, -1);
        EXPECT_EQ(editor->helpTime, ticks);
      } else {
        EXPECT_EQ(editor->helpTarget, -1);
        EXPECT_EQ(editor->helpTime, 0u);
      }
    }
  }
  // Moving the focus must not reach the host as a parameter edit.
  EXPECT_TRUE(take().empty());
}

TEST_F(EditorTest, TabOntoTheControlWhoseHintIsPendingKeepsItsClock) {
  ticks = 2000;
  move(kPowerX, kFooterY);  // hovering the power button: its help is pending since 2000
  ASSERT_EQ(editor->helpTarget, Bypass);
  // Writing the field places the focus without arming a hint, so the help pending from the hover
  // survives until Tab. Bypass follows kAdvanced in the forward order.
  editor->focus = Editor::kAdvanced;
  ticks = 2300;
  editor->key(vk::Tab, false);
  EXPECT_EQ(editor->focus, Bypass);
  EXPECT_EQ(editor->helpTime, 2000u);

  // A voice's help is replaced by the focused control's hint.
  move(kVoice2X, kVoice2Y);
  // Voices count from 0 here, so voice 2 is 1 and -1 means that no voice is the help target.
  ASSERT_EQ(editor->helpVoice, 1);
  editor->focus = Editor::kAdvanced;
  ticks = 2600;
  editor->key(vk::Tab, false);
  EXPECT_EQ(editor->helpTarget, Bypass);
  EXPECT_EQ(editor->helpVoice, -1);
  // Bypass had been the target earlier, but the voice's help came between, so the clock starts
  // afresh at 2600 instead of keeping 2000.
  EXPECT_EQ(editor->helpTime, 2600u);
}

// Opening the panel with toggle() moves the focus to kAdvanced. Two Tabs then reach
// kPresetBrowser, which is entry 0 of detailOrder and the starting point for both loops.
TEST_F(EditorTest, TabWalksTheDetailOrderWhileThePanelIsOpen) {
  editor->toggle();
  ASSERT_EQ(editor->focus, Editor::kAdvanced);
  editor->key(vk::Tab, false);
  EXPECT_EQ(editor->focus, Bypass);
  editor->key(vk::Tab, false);
  ASSERT_EQ(editor->focus, Editor::kPresetBrowser);
  for (std::size_t i = 1; i <= Editor::detailOrder.size(); ++i) {
    editor->key(vk::Tab, false);
    // The modulo covers the wrap: the last step, i equal to the size, expects entry 0 again.
    EXPECT_EQ(editor->focus, Editor::detailOrder[i % Editor::detailOrder.size()]) << "step " << i;
  }
  // The condition compares before it decrements, so the body sees size - 1 down to 0. A test for i
  // >= 0 would never fail with an unsigned index.
  for (std::size_t i = Editor::detailOrder.size(); i-- > 0;) {
    editor->key(vk::Tab, true);
    EXPECT_EQ(editor->focus, Editor::detailOrder[i]) << "back to entry " << i;
  }
  EXPECT_EQ(editor->focus, Editor::kPresetBrowser);
}

TEST_F(EditorTest, TabFromAControlOutsideTheOrderGoesToPresetBrowser) {
  // A voice cell keeps the focus when the panel goes away under it.
  editor->detailOpen = true;
  click(203, 233);  // voice 2 detune
  ASSERT_EQ(editor->focus, Voice2Detune);
  // Clearing the flag directly leaves the focus on the hidden cell. Closing with Escape would have
  // moved it to kAdvanced.
  editor->detailOpen = false;
  ticks = 7000;
  EXPECT_TRUE(editor->key(vk::Tab, false));
  EXPECT_EQ(editor->focus, Editor::kPresetBrowser);
  EXPECT_EQ(editor->helpTarget, Editor::kPresetBrowser);
  EXPECT_EQ(editor->helpTime, 7000u);

  // The knobs are not in the open panel's order either.
  editor->detailOpen = true;
  editor->focus = Direct;
  // With Shift the fallback is the same control, not the last entry of the order.
  EXPECT_TRUE(editor->key(vk::Tab, true));
  EXPECT_EQ(editor->focus, Editor::kPresetBrowser);
}

struct StepCase {
  const char* name;
  int key;
  bool shift;
  int focus;
  // Normalized values before and after a single press.
  double from, to;
};

// A plain arrow moves the value by 0.025 and Shift reduces that to 0.005, so 0.5 becomes 0.525 or
// 0.505. Results are held within 0 to 1, and Home goes to the parameter's default. Even a press at
// a limit, which changes nothing, sends the complete gesture.
TEST(EditorKeys, StepsAndHomeAreOneGestureEach) {
  const StepCase cases[] = {
      {"up", vk::Up, false, StereoWidth, 0.5, 0.525},
      {"fine up", vk::Up, true, StereoWidth, 0.5, 0.505},
      {"right", vk::Right, false, StereoWidth, 0.5, 0.525},
      {"down", vk::Down, false, StereoWidth, 0.5, 0.475},
      {"fine down", vk::Down, true, StereoWidth, 0.5, 0.495},
      {"left", vk::Left, false, StereoWidth, 0.5, 0.475},
      {"up at the top", vk::Up, false, StereoWidth, 1.0, 1.0},
      {"down at the bottom", vk::Down, true, StereoWidth, 0.0, 0.0},
      {"home on Direct", vk::Home, false, Direct, 0.5, 1.0},
      {"home on a voice cell", vk::Home, false, Voice3Detune, 0.9, defaults[Voice3Detune]},
      {"up on a voice cell", vk::Up, false, Voice4Level, 0.25, 0.275},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A rig per case keeps values, focus and recorded calls from leaking into the next one.
    EditorRig rig;
    rig.editor->focus = c.focus;
    rig.controller->values[c.focus] = c.from;
    const int before = rig.window.invalidations;
    EXPECT_TRUE(rig.editor->key(c.key, c.shift));
    EXPECT_NEAR(rig.controller->values[c.focus], c.to, 1e-12);
    const std::vector<Call> calls = rig.take();
    // An assertion rather than an expectation, because the lines below index three entries.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], B(c.focus));
    // The middle call is checked by value with a tolerance, since the stepped double need not
    // equal the literal exactly. The begin and end calls carry no such value and are compared
    // whole.
    EXPECT_NEAR(calls[1].value, c.to, 1e-12);
    EXPECT_EQ(calls[2], E(c.focus));
    EXPECT_GT(rig.window.invalidations, before);
  }
}

// A false result is what lets the host use the key. Buttons and toggles have no steps, default or
// value menu, knobs have nothing for Return to switch, and Escape needs something open. Shift
// makes no difference to that.
TEST_F(EditorTest, KeysThatDoNotApplyAreLeftToTheHost) {
  struct Case {
    int focus, key;
  };
  const Case cases[] = {
      {Bypass, vk::Home},
      {Bypass, vk::Up},
      {Voice1Enabled, vk::Down},
      {Editor::kAdvanced, vk::Left},
      {StereoWidth, vk::Return},
      {Direct, vk::Return},
      {StereoWidth, vk::Escape},
      {Bypass, vk::Apps},
      {Editor::kPresetBrowser, vk::Apps},
      {StereoWidth, vk::Space},
      {StereoWidth, 0},
      {StereoWidth, 'A'},
  };
  for (const Case& c : cases) {
    editor->focus = c.focus;
    EXPECT_FALSE(editor->key(c.key, false)) << "key " << c.key << " on " << c.focus;
    EXPECT_FALSE(editor->key(c.key, true)) << "key " << c.key << " with Shift on " << c.focus;
    EXPECT_EQ(editor->focus, c.focus);
  }
  EXPECT_TRUE(take().empty());
  EXPECT_FALSE(editor->detailOpen);
  EXPECT_EQ(editor->menuControl, -1);
}

TEST_F(EditorTest, ReturnSwitchesButtonsAndToggles) {
  ticks = 5555;
  editor->focus = Bypass;
  EXPECT_TRUE(editor->key(vk::Return, false));
  EXPECT_EQ(controller->values[Bypass], 1.0);
  // The switch also stamps the current tick.
  EXPECT_EQ(editor->powerToggleTime, 5555u);
  std::vector<Call> expected;
  addEdit(expected, Bypass, 1.0);
  EXPECT_EQ(take(), expected);

  editor->focus = Voice3Enabled;
  EXPECT_TRUE(editor->key(vk::Return, false));
  EXPECT_EQ(controller->values[Voice3Enabled], 0.0);
  EXPECT_TRUE(editor->key(vk::Return, false));
  EXPECT_EQ(controller->values[Voice3Enabled], 1.0);
  // take() empties the record, so this counts only the two presses on Voice3Enabled: three calls
  // for each gesture.
  EXPECT_EQ(take().size(), 6u);

  editor->focus = Editor::kAdvanced;
  EXPECT_TRUE(editor->key(vk::Return, false));
  EXPECT_TRUE(editor->detailOpen);
  EXPECT_EQ(editor->panelToggleTime, 5555u);

  editor->focus = Editor::kPresetBrowser;
  EXPECT_TRUE(editor->key(vk::Return, false));
  EXPECT_TRUE(editor->presetsOpen);
}

TEST_F(EditorTest, EscapeClosesAnOpenPanelOnly) {
  EXPECT_FALSE(editor->key(vk::Escape, false));
  editor->toggle();
  // This cell disappears with the panel, which is why Escape has to hand the focus to kAdvanced.
  editor->focus = Voice1Delay;
  ticks = 8000;
  EXPECT_TRUE(editor->key(vk::Escape, false));
  EXPECT_FALSE(editor->detailOpen);
  EXPECT_EQ(editor->focus, Editor::kAdvanced);
  EXPECT_EQ(editor->panelToggleTime, 8000u);
  // With the panel closed again the same key goes back to the host.
  EXPECT_FALSE(editor->key(vk::Escape, false));
}

TEST_F(EditorTest, MenuKeyOpensTheValueMenuBelowTheFocusedControl) {
  EXPECT_TRUE(editor->key(vk::Apps, false));
  EXPECT_EQ(editor->menuControl, StereoWidth);
  // The strip's left edge is 0 and its last row 385, which gives the anchor (12, 386). A height of
  // 68 would end at 454, so the top is pulled up to 348 and the menu ends at 416.
  EXPECT_EQ(editor->menuRect, (Box{12, 348, 170, 68}));  // at (12, 386), kept inside the view
  EXPECT_EQ(editor->focus, StereoWidth);
  editor->closeMenu();

  editor->detailOpen = true;
  editor->focus = Voice1Detune;
  EXPECT_TRUE(editor->key(vk::Apps, false));
  EXPECT_EQ(editor->menuControl, Voice1Detune);
  // The cell's left edge is 203, so x is 203 + 12 = 215. Here the menu fits and y needs no
  // correction.
  EXPECT_EQ(editor->menuRect, (Box{215, 233, 170, 68}));
  EXPECT_TRUE(take().empty());
}

TEST_F(EditorTest, OpenMenuSwallowsKeysUntilEscapeReturnOrTab) {
  controller->values[StereoWidth] = 0.5;
  ASSERT_TRUE(editor->key(vk::Apps, false));
  // The braced list must have a single element type for the loop to deduce it, hence int{'A'}
  // instead of a plain char.
  for (int k : {vk::Up, vk::Down, vk::Home, vk::Left, int{'A'}, vk::Apps}) {
    EXPECT_TRUE(editor->key(k, false)) << k;
  }
  EXPECT_EQ(editor->menuControl, StereoWidth);
  EXPECT_EQ(editor->focus, StereoWidth);
  EXPECT_TRUE(take().empty());
  // Space is the exception: it is refused even while the menu is open.
  EXPECT_FALSE(editor->key(vk::Space, false));

  EXPECT_TRUE(editor->key(vk::Escape, false));
  EXPECT_EQ(editor->menuControl, -1);
  EXPECT_FALSE(editor->detailOpen);

  ASSERT_TRUE(editor->key(vk::Apps, false));
  // The first Return starts the value entry and the second ends it, closing the menu as well.
  EXPECT_TRUE(editor->key(vk::Return, false));
  EXPECT_TRUE(editor->editing);
  EXPECT_TRUE(editor->key(vk::Return, false));
  EXPECT_FALSE(editor->editing);
  EXPECT_EQ(editor->menuControl, -1);

  ASSERT_TRUE(editor->key(vk::Apps, false));
  EXPECT_TRUE(editor->key(vk::Tab, false));
  EXPECT_EQ(editor->menuControl, -1);
  // Tab does two things in one press: it closes the menu and still advances the focus from
  // StereoWidth.
  EXPECT_EQ(editor->focus, Direct);
  EXPECT_EQ(controller->values[StereoWidth], 0.5);
}

TEST_F(EditorTest, TabOrEscapeClosesTheOpenBrowser) {
  for (int k : {vk::Tab, vk::Escape}) {
    editor->togglePresets();
    ASSERT_TRUE(editor->presetsOpen);
    EXPECT_TRUE(editor->key(k, false)) << k;
    EXPECT_FALSE(editor->presetsOpen) << k;
    EXPECT_FALSE(editor->detailOpen);
  }
  EXPECT_TRUE(take().empty());
}

// ---- The host's onKeyDown ----

struct HostKeyCase {
  const char* name;
  Steinberg::char16 key;
  // A key may arrive as a character in key or as a virtual code in code; the table covers both
  // forms.
  Steinberg::int16 code, modifiers;
  Steinberg::tresult result;
  // setUp runs before the key is sent, check after it.
  std::function<void(EditorRig&)> setUp, check;
};

void focusOn(EditorRig& r, int id) { r.editor->focus = id; }

TEST(EditorHostKeys, KeyCodesAreTranslatedToTheEditorsKeys) {
  const auto width = [](double v) {
    // v is captured by value because the returned lambda outlives this call.
    return [v](EditorRig& r) { EXPECT_NEAR(r.controller->values[StereoWidth], v, 1e-12); };
  };
  const auto focusIs = [](int id) { return [id](EditorRig& r) { EXPECT_EQ(r.editor->focus, id); }; };
  const auto onPower = [](EditorRig& r) { focusOn(r, Bypass); };
  const auto bypassOn = [](EditorRig& r) { EXPECT_EQ(r.controller->values[Bypass], 1.0); };
  const auto openPanel = [](EditorRig& r) { r.editor->toggle(); };
  const auto panelClosed = [](EditorRig& r) { EXPECT_FALSE(r.editor->detailOpen); };
  // For refused keys: neither an edit, a focus change nor a menu may be left behind.
  const auto untouched = [](EditorRig& r) {
    EXPECT_TRUE(r.take().empty());
    EXPECT_EQ(r.editor->focus, StereoWidth);
    EXPECT_EQ(r.editor->menuControl, -1);
  };
  // A callable that does nothing, since calling an empty std::function would throw.
  const auto none = [](EditorRig&) {};
  const HostKeyCase cases[] = {
      {"up", 0, KEY_UP, 0, kResultOk, none, width(0.525)},
      {"fine up", 0, KEY_UP, kShiftKey, kResultOk, none, width(0.505)},
      {"right", 0, KEY_RIGHT, 0, kResultOk, none, width(0.525)},
      {"down", 0, KEY_DOWN, 0, kResultOk, none, width(0.475)},
      {"left", 0, KEY_LEFT, 0, kResultOk, none, width(0.475)},
      {"home", 0, KEY_HOME, 0, kResultOk, [](EditorRig& r) { r.controller->values[StereoWidth] = 0.9; },
       width(defaults[StereoWidth])},
      {"tab code", 0, KEY_TAB, 0, kResultOk, none, focusIs(Direct)},
      {"tab character", 9, 0, 0, kResultOk, none, focusIs(Direct)},
      {"shift tab", 0, KEY_TAB, kShiftKey, kResultOk, none, focusIs(Editor::kPresetBrowser)},
      {"return code", 0, KEY_RETURN, 0, kResultOk, onPower, bypassOn},
      {"enter code", 0, KEY_ENTER, 0, kResultOk, onPower, bypassOn},
      {"return character", 13, 0, 0, kResultOk, onPower, bypassOn},
      {"escape code", 0, KEY_ESCAPE, 0, kResultOk, openPanel, panelClosed},
      {"escape character", 27, 0, 0, kResultOk, openPanel, panelClosed},
      {"context menu", 0, KEY_CONTEXTMENU, 0, kResultOk, none,
       [](EditorRig& r) { EXPECT_EQ(r.editor->menuControl, StereoWidth); }},
      {"return on a knob", 0, KEY_RETURN, 0, kResultFalse, none, untouched},
      {"unknown code", 0, 99, 0, kResultFalse, none, untouched},
      {"backspace outside an entry", 0, KEY_BACK, 0, kResultFalse, none, untouched},
      {"numpad outside an entry", 0, KEY_NUMPAD0 + 5, 0, kResultFalse, none, untouched},
      {"a letter", 'a', 0, 0, kResultFalse, none, untouched},
      {"nothing", 0, 0, 0, kResultFalse, none, untouched},
      {"space character", ' ', 0, 0, kResultFalse, none, untouched},
      {"space code", 0, KEY_SPACE, 0, kResultFalse, none, untouched},
      {"space character with an arrow code", ' ', KEY_UP, 0, kResultFalse, none, untouched},
  };
  for (const HostKeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    EditorRig rig;
    c.setUp(rig);
    // Drops whatever setUp caused, so that check sees only the calls made by the key.
    rig.take();
    EXPECT_EQ(rig.editor->onKeyDown(c.key, c.code, c.modifiers), c.result);
    c.check(rig);
  }
}

// Covers both states without a window: before attached() and after removed(). Tab must not even
// move the focus then.
TEST(EditorHostKeys, NothingIsHandledWithoutAWindow) {
  EditorRig rig(false);
  EXPECT_EQ(rig.editor->onKeyDown(0, KEY_UP, 0), kResultFalse);
  EXPECT_EQ(rig.editor->onKeyDown(9, KEY_TAB, 0), kResultFalse);
  EXPECT_EQ(rig.editor->focus, StereoWidth);
  ASSERT_EQ(rig.editor->attached(rig.parent, kPlatformType), kResultOk);
  EXPECT_EQ(rig.editor->removed(), kResultOk);
  EXPECT_EQ(rig.editor->onKeyDown(0, KEY_UP, 0), kResultFalse);
  EXPECT_TRUE(rig.take().empty());
}

TEST_F(EditorTest, KeyUpIsNeverHandled) {
  EXPECT_EQ(editor->onKeyUp(0, KEY_UP, 0), kResultFalse);
  EXPECT_EQ(editor->onKeyUp(13, KEY_RETURN, 0), kResultFalse);
  EXPECT_TRUE(take().empty());
}

TEST_F(EditorTest, EntryKeysGoToTheValueEntryFirst) {
  // A failed ASSERT inside the lambda leaves only the lambda, not the test. The entry is reached
  // through the menu, so this needs the menu closed and a focused control that has one.
  const auto startEntry = [this] {
    ASSERT_TRUE(editor->key(vk::Apps, false));
    ASSERT_TRUE(editor->key(vk::Return, false));
    ASSERT_TRUE(editor->editing);
  };
  startEntry();
  EXPECT_EQ(editor->onKeyDown(0, KEY_NUMPAD0 + 5, 0), kResultOk);
  EXPECT_EQ(editor->onKeyDown('7', 0, 0), kResultOk);
  EXPECT_EQ(editor->onKeyDown(0, KEY_DECIMAL, 0), kResultOk);
  EXPECT_EQ(editor->onKeyDown(8, 0, 0), kResultOk);
  // Typing has cleared the flag; the command key with 'a' sets it instead of entering a letter.
  EXPECT_FALSE(editor->replaceEntry);
  EXPECT_EQ(editor->onKeyDown('a', 0, kCommandKey), kResultOk);
  EXPECT_TRUE(editor->replaceEntry);
  EXPECT_EQ(editor->onKeyDown(0, KEY_UP, 0), kResultOk);  // swallowed by the open menu
  // Space is refused during an entry too, and the entry stays open.
  EXPECT_EQ(editor->onKeyDown(' ', KEY_SPACE, 0), kResultFalse);
  EXPECT_TRUE(editor->editing);
  // Nothing typed so far has produced an edit.
  EXPECT_TRUE(take().empty());

  EXPECT_EQ(editor->onKeyDown(0, KEY_ENTER, 0), kResultOk);
  EXPECT_FALSE(editor->editing);
  EXPECT_EQ(editor->menuControl, -1);

  // Enter closed entry and menu together, so both have to be opened again.
  startEntry();
  EXPECT_EQ(editor->onKeyDown(27, 0, 0), kResultOk);
  EXPECT_EQ(editor->menuControl, -1);

  startEntry();
  EXPECT_EQ(editor->onKeyDown(0, KEY_TAB, 0), kResultOk);
  EXPECT_EQ(editor->menuControl, -1);
  EXPECT_FALSE(editor->editing);
  EXPECT_EQ(editor->focus, Direct);
}

}  // namespace
}  // namespace mirravox::test
