// Preset application (one undoable group, Bypass left alone) and the preset title.
#include <cmath>

#include "fakes.h"
#include "presets/factory_presets.h"

namespace mirravox::test {
namespace {

using namespace Steinberg;

using Presets = WithHandler;

// Checks what applyPreset() does to three things at once: the calls the host's handler receives,
// the controller's values and the undo history. A preset is compared with the current values, the
// parameters that differ are sent as complete edits between one group start and one group finish,
// and together they become one history step. replay(false) undoes such a step and replay(true)
// repeats it. The last test covers preset titles, which change neither values nor history and send
// nothing to the handler.
TEST_F(Presets, TheCurrentValuesChangeNothingAndKeepRedo) {
  c->begin(Direct);
  c->edit(Direct, 0.5);
  c->end(Direct);
  c->replay(false);  // back to the defaults, with one redo step
  // Empties the recorded calls, so that the next take() returns only what the preset caused.
  take();

  c->applyPreset(defaults);
  EXPECT_EQ(take(), (std::vector<Call>{SG, FG}));
  EXPECT_EQ(c->values, defaults);
  // historyPosition counts the steps in effect: one step stored and none in effect means the redo
  // step survived. Recording an empty step would have discarded it.
  EXPECT_EQ(c->history.size(), 1u);
  EXPECT_EQ(c->historyPosition, 0u);
  EXPECT_EQ(c->editDepth, 0);
}

TEST_F(Presets, ChangedParametersFormOneStepInOneGroup) {
  ParamValues preset = defaults;
  // The order matters, because the expected calls below are built from this list and compared in
  // sequence.
  const int changed[] = {Voice1Delay, Voice1Detune, Voice1Pan,   Voice1Level,  Voice2Pan, Direct,
                         StereoWidth, Voice3Delay,  Voice3Level, Voice4Detune, Voice4Pan, Voice4Enabled};
  // The shift makes each value differ from its default, and fmod wraps it back into range: a
  // default of 0.75 would give 1.0625 and then 0.0625. Voice4Enabled is simply switched off
  // instead.
  for (int i : changed) preset[i] = i == Voice4Enabled ? 0.0 : std::fmod(defaults[i] + 0.3125, 1.0);
  c->applyPreset(preset);

  std::vector<Call> expected{SG};
  for (int i : changed) addEdit(expected, i, preset[i]);
  expected.push_back(FG);
  EXPECT_EQ(take(), expected);
  EXPECT_EQ(c->values, preset);
  ASSERT_EQ(c->history.size(), 1u);
  EXPECT_EQ(c->history.front().changed.count(), 12u);

  c->replay(false);  // one undo brings all twelve back, inside one group
  expected = {SG};
  for (int i : changed) addEdit(expected, i, defaults[i]);
  expected.push_back(FG);
  EXPECT_EQ(take(), expected);
  EXPECT_EQ(c->values, defaults);

  c->replay(true);
  EXPECT_EQ(c->values, preset);
  // Two group calls plus begin, perform and end for each of the twelve parameters: 2 + 3 * 12 =
  // 38.
  EXPECT_EQ(take().size(), 2u + 3u * 12u);
}

TEST_F(Presets, BypassIsNeverTouched) {
  for (double current : {0.0, 1.0}) {
    SCOPED_TRACE(current);
    // Writing the values directly bypasses the history and the handler, and puts Direct back to
    // its default so that the second pass has a change to send again.
    c->values = defaults;
    c->values[Bypass] = current;
    ParamValues preset = defaults;
    // The preset asks for the opposite Bypass value in both passes, so a leak would show whichever
    // way the switch stands.
    preset[Bypass] = 1.0 - current;
    preset[Direct] = 0.5;
    c->applyPreset(preset);
    EXPECT_EQ(c->values[Bypass], current);
    std::vector<Call> expected{SG};
    addEdit(expected, Direct, 0.5);
    expected.push_back(FG);
    EXPECT_EQ(take(), expected);
    // The history grows by one step per pass, so the step to look at is the last.
    EXPECT_FALSE(c->history.back().changed[Bypass]);
  }
}

TEST_F(Presets, DifferencesBelowTheToleranceAreLeftAlone) {
  c->values[Direct] = 0.5;
  c->values[StereoWidth] = 0.5;
  ParamValues preset = c->values;
  // The two differences lie on either side of the tolerance: 5e-8 counts as equal, 2e-7 as a
  // change. For the first, the controller keeps its own 0.5 and does not quietly adopt the
  // preset's value.
  preset[Direct] = 0.5 + 5e-8;
  preset[StereoWidth] = 0.5 - 2e-7;
  c->applyPreset(preset);
  std::vector<Call> expected{SG};
  addEdit(expected, StereoWidth, 0.5 - 2e-7);
  expected.push_back(FG);
  EXPECT_EQ(take(), expected);
  EXPECT_EQ(c->values[Direct], 0.5);
  EXPECT_EQ(c->values[StereoWidth], 0.5 - 2e-7);
}

TEST_F(Presets, ValuesAreSanitizedNotRefused) {
  ParamValues preset = defaults;
  preset[Voice1Delay] = std::nan("");
  preset[Voice2Delay] = 5.0;
  preset[Voice3Delay] = -2.0;
  // Infinity becomes 0, as NaN does, whereas the finite 5.0 is clamped to 1. The handler gets the
  // cleaned values too, so cleaning comes before the edits are sent.
  preset[Voice4Delay] = HUGE_VAL;
  c->applyPreset(preset);
  EXPECT_EQ(c->values[Voice1Delay], 0.0);
  EXPECT_EQ(c->values[Voice2Delay], 1.0);
  EXPECT_EQ(c->values[Voice3Delay], 0.0);
  EXPECT_EQ(c->values[Voice4Delay], 0.0);
  std::vector<Call> expected{SG};
  addEdit(expected, Voice1Delay, 0.0);
  addEdit(expected, Voice2Delay, 1.0);
  addEdit(expected, Voice3Delay, 0.0);
  addEdit(expected, Voice4Delay, 0.0);
  expected.push_back(FG);
  EXPECT_EQ(take(), expected);
}

TEST_F(Presets, ApplyingDiscardsRedo) {
  for (double v : {0.25, 0.5, 0.75}) {
    c->begin(Direct);
    c->edit(Direct, v);
    c->end(Direct);
  }
  c->replay(false);
  c->replay(false);
  // Two undos leave one of three steps in effect. The preset drops the two redo steps and adds its
  // own, giving 1 + 1 = 2 steps, both in effect.
  ParamValues preset = c->values;
  preset[StereoWidth] = 0.125;
  c->applyPreset(preset);
  EXPECT_EQ(c->history.size(), 2u);
  EXPECT_EQ(c->historyPosition, 2u);
}

TEST_F(Presets, InsideAnOpenGestureTheChangesJoinItsStep) {
  c->begin(Direct);
  c->edit(Direct, 0.3);
  ParamValues preset = c->values;
  preset[StereoWidth] = 0.9;
  c->applyPreset(preset);
  // The preset's own begins and ends are nested in the open gesture and return the depth to 1, not
  // 0. A step is recorded only when the outermost gesture ends, so the history is still empty
  // here.
  EXPECT_EQ(c->editDepth, 1);
  EXPECT_TRUE(c->history.empty());
  c->end(Direct);
  ASSERT_EQ(c->history.size(), 1u);
  EXPECT_TRUE(c->history.front().changed[Direct]);
  EXPECT_TRUE(c->history.front().changed[StereoWidth]);
  EXPECT_EQ(take(), (std::vector<Call>{B(Direct), P(Direct, 0.3), SG, B(StereoWidth), P(StereoWidth, 0.9),
                                       E(StereoWidth), FG, E(Direct)}));
}

TEST(PresetGroups, HostsWithoutWorkingGroupEditsGetTheEditsOnly) {
  for (bool group : {false, true}) {
    SCOPED_TRACE(group);
    Made c;
    // The first argument decides whether the handler offers group edits at all, the second is its
    // answer when asked to start one.
    auto* handler = new FakeHandler(group, kResultFalse);
    c->setComponentHandler(handler);
    ParamValues preset = defaults;
    preset[Voice2Level] = 0.5;
    c->applyPreset(preset);
    std::vector<Call> expected;
    if (group) expected.push_back(SG);  // asked for, refused: no finishGroupEdit
    addEdit(expected, Voice2Level, 0.5);
    EXPECT_EQ(handler->calls, expected);
    EXPECT_EQ(c->history.size(), 1u);
    // The controller must give up its reference before the test drops the last one.
    c->setComponentHandler(nullptr);
    EXPECT_EQ(handler->count(), 1);
    handler->release();
  }
}

TEST_F(Presets, HandlerDroppingItselfStillGetsItsGroupClosed) {
  // The handler removes itself from the controller during the first performEdit, in the middle of
  // an open edit and an open group.
  handler->onPerform = [this](Vst::ParamID, double) { c->setComponentHandler(nullptr); };
  ParamValues preset = defaults;
  preset[Voice1Delay] = 0.5;
  preset[Direct] = 0.5;
  c->applyPreset(preset);
  // After the removal there is no end for Voice1Delay and nothing for Direct, yet the finish still
  // arrives. It goes to the handler that was given the start, not to whichever one is set at that
  // moment.
  EXPECT_EQ(take(), (std::vector<Call>{SG, B(Voice1Delay), P(Voice1Delay, 0.5), FG}));
  // Values and history are completed even though nobody is listening any more.
  EXPECT_EQ(c->values, preset);
  ASSERT_EQ(c->history.size(), 1u);
  EXPECT_EQ(c->history.front().changed.count(), 2u);
}

TEST_F(Presets, FactoryRows) {
  // Row 0 is the defaults: nothing to send but the group.
  c->applyPreset(factoryPresets[0].values);
  EXPECT_EQ(take(), (std::vector<Call>{SG, FG}));
  EXPECT_TRUE(c->history.empty());

  // A send preset while bypassed: only the doubled voices, and still bypassed.
  c->values[Bypass] = 1.0;
  c->applyPreset(factoryPresets[11].values);
  EXPECT_EQ(c->values[Direct], 0.0);
  EXPECT_EQ(c->values[StereoWidth], 0.48);
  EXPECT_EQ(c->values[Bypass], 1.0);

  // Every row is undone in one step, back to the defaults.
  for (const FactoryPreset& row : factoryPresets) {
    c->values = defaults;
    c->applyPreset(row.values);
    // Bypass is left out of the comparison with the row, because applying a preset does not carry
    // it over.
    ParamValues expected = row.values;
    expected[Bypass] = defaults[Bypass];
    EXPECT_EQ(c->values, expected);
    c->replay(false);
    EXPECT_EQ(c->values, defaults);
  }
}

TEST(PresetTitle, KeepsValidTitlesAndReplacesOthers) {
  // Titles are measured in 16-bit units, so this surrogate pair counts as two. The cases below put
  // the limit at 95 units.
  WideText pair = wide("Pad ");
  pair += {0xD83C, 0xDFB9};
  struct Case {
    const char* what;
    WideText title;
    bool kept;
  } cases[] = {
      {"95 units", WideText(95, 'x'), true},
      {"empty", WideText{}, true},
      {"surrogate pair", pair, true},
      {"96 units", WideText(96, 'x'), false},
      {"tab", wide("a\tb"), false},
      {"delete", WideText{'a', 0x7F}, false},
      {"lone high surrogate", WideText{'a', 0xD83C}, false},
      {"lone low surrogate", WideText{0xDFB9, 'a'}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Made c;
    auto* handler = new FakeHandler;
    c->setComponentHandler(handler);
    // With another title set first, a refused one can be seen to bring in the default title rather
    // than leave the previous one standing.
    c->setPresetTitle(wide("Previous"));
    c->setPresetTitle(k.title);
    EXPECT_EQ(c->presetTitle, k.kept ? k.title : defaultTitle);
    EXPECT_TRUE(handler->calls.empty());
    EXPECT_TRUE(c->history.empty());
    EXPECT_EQ(c->values, defaults);
    c->setComponentHandler(nullptr);
    handler->release();
  }
}

}  // namespace
}  // namespace mirravox::test
