// Edit gestures as the host sees them, and the undo/redo history they build.
#include <cctype>
#include <cmath>
#include <initializer_list>

#include "fakes.h"

namespace mirravox::test {
namespace {

using namespace Steinberg;

// Drives the controller through begin, edit and end gestures, then checks the calls the recording
// handler saw, the stored values and the undo history. A gesture gathers its changes in `pending`;
// the end that brings `editDepth` back to 0 turns them into a history step, which replay(false)
// undoes and replay(true) redoes. Per-parameter revisions tell the host's moves from the gesture's
// own edits. Some tests use the handler's `onPerform` hook to re-enter the controller in the
// middle of an edit. Since take() empties the call log, tests call it before the part whose calls
// they compare.
class Gestures : public WithHandler {
 protected:
  Gestures() {
    // Written straight into the array, so no handler call, revision or history step precedes a
    // test. 0.2 is therefore the `before` value of a test's first Direct drag.
    c->values[Direct] = 0.2;
    c->values[StereoWidth] = 0.5;
  }

  // One complete gesture on `index` through the given values.
  void drag(int index, std::initializer_list<double> path) {
    c->begin(index);
    for (double v : path) c->edit(index, v);
    c->end(index);
  }
};

TEST_F(Gestures, DragRecordsOneStepThatUndoAndRedoReplay) {
  drag(Direct, {0.5, 0.6});
  EXPECT_EQ(take(), (std::vector<Call>{B(Direct), P(Direct, 0.5), P(Direct, 0.6), E(Direct)}));
  ASSERT_EQ(c->history.size(), 1u);
  EXPECT_EQ(c->historyPosition, 1u);
  const Controller::HistoryStep& step = c->history.front();
  EXPECT_EQ(step.changed.count(), 1u);
  EXPECT_TRUE(step.changed[Direct]);
  // The step spans the whole gesture, from 0.2 to 0.6. The 0.5 on the way reached the host but is
  // not kept, so one undo goes straight back to 0.2.
  EXPECT_EQ(step.before[Direct], 0.2);
  EXPECT_EQ(step.after[Direct], 0.6);

  for (int round = 0; round < 2; ++round) {  // the same step replays any number of times
    c->replay(false);
    EXPECT_EQ(take(), (std::vector<Call>{SG, B(Direct), P(Direct, 0.2), E(Direct), FG}));
    EXPECT_EQ(c->values[Direct], 0.2);
    EXPECT_EQ(c->historyPosition, 0u);
    c->replay(true);
    EXPECT_EQ(take(), (std::vector<Call>{SG, B(Direct), P(Direct, 0.6), E(Direct), FG}));
    EXPECT_EQ(c->values[Direct], 0.6);
    EXPECT_EQ(c->historyPosition, 1u);
  }
  EXPECT_EQ(c->history.size(), 1u);
  // Revisions count the host's moves. Neither the drag nor the replays may raise them, or the step
  // would look overtaken by the host and the next replay would skip it.
  EXPECT_EQ(c->revisions, (std::array<std::int64_t, kParamCount>{}));
}

// A gesture counts as a change by comparing its end with its start. After the undo Direct is 0.3,
// and the path 0.7, 0.3 ends there again, so no step is added and the redo to 0.4 survives,
// although the host saw both moves.
TEST_F(Gestures, DragBackToTheStartRecordsNothingAndKeepsRedo) {
  drag(Direct, {0.3});
  drag(Direct, {0.4});
  c->replay(false);
  take();
  drag(Direct, {0.7, 0.3});
  EXPECT_EQ(take(), (std::vector<Call>{B(Direct), P(Direct, 0.7), P(Direct, 0.3), E(Direct)}));
  EXPECT_EQ(c->history.size(), 2u);
  EXPECT_EQ(c->historyPosition, 1u);
  c->replay(true);
  EXPECT_EQ(c->values[Direct], 0.4);
}

TEST_F(Gestures, NestedGesturesOfAVoiceDragMakeOneStep) {
  c->begin(Voice1Pan);
  c->begin(Voice1Level);
  c->edit(Voice1Pan, 0.3);
  c->edit(Voice1Level, 0.5);
  c->edit(Voice1Pan, 0.35);
  c->end(Voice1Pan);
  // Two begins and one end leave one gesture open. The step waits for the outermost end, so that
  // pan and level are undone together.
  EXPECT_EQ(c->editDepth, 1);
  EXPECT_TRUE(c->history.empty());
  c->end(Voice1Level);
  EXPECT_EQ(c->editDepth, 0);
  ASSERT_EQ(c->history.size(), 1u);
  EXPECT_EQ(c->history.front().changed.count(), 2u);
  take();

  c->replay(false);
  std::vector<Call> expected{SG};
  addEdit(expected, Voice1Pan, defaults[Voice1Pan]);
  addEdit(expected, Voice1Level, 1.0);
  expected.push_back(FG);
  EXPECT_EQ(take(), expected);
  EXPECT_EQ(c->values[Voice1Pan], defaults[Voice1Pan]);
  EXPECT_EQ(c->values[Voice1Level], 1.0);
}

// Each drag k moves Direct to (k + 1) / 1000. Of 300 steps the oldest 44 fall out, so the front is
// step 44, which started from the 0.044 that step 43 left behind.
TEST_F(Gestures, HistoryKeepsTheNewest256Steps) {
  for (int k = 0; k < 300; ++k) drag(Direct, {(k + 1) / 1000.0});
  EXPECT_EQ(c->history.size(), 256u);
  EXPECT_EQ(c->historyPosition, 256u);
  EXPECT_EQ(c->history.front().before[Direct], 44 / 1000.0);  // steps 0..43 were dropped
  take();

  for (int k = 0; k < 256; ++k) c->replay(false);
  EXPECT_EQ(c->historyPosition, 0u);
  EXPECT_EQ(c->values[Direct], 44 / 1000.0);
  // Each undo of a single parameter sends five calls: start group, begin, perform, end, finish
  // group.
  EXPECT_EQ(take().size(), 256u * 5);
  c->replay(false);  // nothing left to undo
  // At the end of the history not even an empty group is sent.
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(c->historyPosition, 0u);

  for (int k = 0; k < 256; ++k) c->replay(true);
  EXPECT_EQ(c->values[Direct], 300 / 1000.0);
  c->replay(true);  // nothing left to redo
  EXPECT_EQ(c->historyPosition, 256u);
}

// The five drags end at 0.15, 0.25, 0.35, 0.45 and 0.55. Two undos leave the cursor at 3; the new
// Stereo Width step cuts off the two undone ones and is appended, which gives 3 + 1 = 4 steps.
TEST_F(Gestures, NewChangeAfterUndoDiscardsRedo) {
  for (int k = 1; k <= 5; ++k) drag(Direct, {k / 10.0 + 0.05});
  c->replay(false);
  c->replay(false);
  drag(StereoWidth, {0.9});
  EXPECT_EQ(c->history.size(), 4u);
  EXPECT_EQ(c->historyPosition, 4u);
  take();
  c->replay(true);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(c->historyPosition, 4u);
}

TEST_F(Gestures, UndoAndRedoSkipAParameterTheHostMoved) {
  c->begin(Direct);
  c->begin(StereoWidth);
  c->edit(Direct, 0.6);
  c->edit(StereoWidth, 0.8);
  c->end(StereoWidth);
  c->end(Direct);
  // The host moves Direct away and back to the very value the step left.
  ASSERT_EQ(c->setParamNormalized(idOf(Direct), 0.9), kResultOk);
  // Direct again equals the step's `after`, so comparing values would miss the move. The two host
  // moves raised its revision, and that is what makes undo leave it alone.
  ASSERT_EQ(c->setParamNormalized(idOf(Direct), 0.6), kResultOk);
  take();

  c->replay(false);
  std::vector<Call> expected{SG};
  addEdit(expected, StereoWidth, 0.5);
  expected.push_back(FG);
  EXPECT_EQ(take(), expected);
  EXPECT_EQ(c->historyPosition, 0u);
  EXPECT_EQ(c->values[Direct], 0.6);
  EXPECT_EQ(c->values[StereoWidth], 0.5);

  c->replay(true);
  EXPECT_EQ(c->values[StereoWidth], 0.8);
  // Redo applies the same check, so Direct stays with the host in both directions while Stereo
  // Width goes back and forth.
  EXPECT_EQ(c->values[Direct], 0.6);
  EXPECT_EQ(c->historyPosition, 1u);
}

TEST_F(Gestures, UndoSkipsAParameterEditedOutsideAGesture) {
  drag(Direct, {0.6});
  take();
  // A copy, so that the comparison below can show that an edit with no gesture open leaves the
  // pending step as it was.
  const Controller::HistoryStep pending = c->pending;
  c->edit(Direct, 0.7);  // reaches the host, but is no step
  EXPECT_EQ(take(), (std::vector<Call>{P(Direct, 0.7)}));
  EXPECT_EQ(c->history.size(), 1u);
  EXPECT_EQ(c->pending.after, pending.after);

  c->replay(false);
  // Direct holds 0.7 and not the 0.6 the step left, so there is nothing to restore. The group is
  // still opened and closed, unlike a replay at the end of the history, which sends nothing.
  EXPECT_EQ(take(), (std::vector<Call>{SG, FG}));
  EXPECT_EQ(c->historyPosition, 0u);  // the cursor moves even though nothing was restored
  EXPECT_EQ(c->values[Direct], 0.7);
}

TEST_F(Gestures, HostMoveDuringAGesture) {
  // After the gesture's last edit: the change is the host's now, nothing is recorded.
  c->begin(Direct);
  c->edit(Direct, 0.5);
  c->setParamNormalized(idOf(Direct), 0.8);
  c->end(Direct);
  EXPECT_TRUE(c->history.empty());
  EXPECT_EQ(c->values[Direct], 0.8);

  // Before a further edit: the step starts again from the host's value.
  c->begin(Direct);
  c->edit(Direct, 0.5);
  c->setParamNormalized(idOf(Direct), 0.3);
  c->edit(Direct, 0.6);
  c->end(Direct);
  ASSERT_EQ(c->history.size(), 1u);
  EXPECT_EQ(c->history.front().before[Direct], 0.3);
  EXPECT_EQ(c->history.front().after[Direct], 0.6);
  // The step carries the revision that the host's move to 0.3 produced. With the older one, the
  // undo below would treat Direct as moved by the host and skip it.
  EXPECT_EQ(c->history.front().revision[Direct], c->revisions[Direct]);
  c->replay(false);
  EXPECT_EQ(c->values[Direct], 0.3);
}

// Non-finite input becomes 0.0 before any clamping, so positive infinity is stored as 0.0 while
// the finite 7.0 clamps to 1.0. Host, value array and history must agree on the cleaned number.
TEST_F(Gestures, EditSanitizesWhatItStoresAndReports) {
  struct Case {
    double in;
    double stored;
  } cases[] = {{std::nan(""), 0.0}, {7.0, 1.0}, {-1.0, 0.0}, {HUGE_VAL, 0.0}, {-HUGE_VAL, 0.0}, {0.25, 0.25}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.in);
    // Each case starts from 0.5, which differs from every stored result. Otherwise a case that
    // stores 0.0 after another 0.0 would be no change, would record no step, and history.back()
    // would belong to the earlier case.
    c->values[Voice3Delay] = 0.5;
    drag(Voice3Delay, {k.in});
    EXPECT_EQ(c->values[Voice3Delay], k.stored);
    EXPECT_EQ(take(), (std::vector<Call>{B(Voice3Delay), P(Voice3Delay, k.stored), E(Voice3Delay)}));
    EXPECT_EQ(c->history.back().after[Voice3Delay], k.stored);
  }
}

TEST_F(Gestures, ReplayDuringAnOpenGestureDoesNothing) {
  drag(Direct, {0.6});
  drag(Direct, {0.7});
  // Leaves one step to undo and one to redo, so that the refused replays below cannot be explained
  // by an empty history.
  c->replay(false);
  c->begin(StereoWidth);
  c->edit(StereoWidth, 0.9);
  take();
  const ParamValues values = c->values;
  c->replay(false);
  c->replay(true);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(c->historyPosition, 1u);
  EXPECT_EQ(c->values, values);
  c->end(StereoWidth);
}

TEST_F(Gestures, EndWithoutBeginOnlyTellsTheHost) {
  c->end(Direct);
  EXPECT_EQ(take(), (std::vector<Call>{E(Direct)}));
  // An unmatched end must not take the depth to -1, because the next begin would then bring it to
  // 0 and gesture tracking would be off by one.
  EXPECT_EQ(c->editDepth, 0);
  EXPECT_TRUE(c->history.empty());
}

TEST_F(Gestures, WithoutAHandlerValuesAndHistoryStillChange) {
  c->setComponentHandler(nullptr);
  drag(Direct, {0.6});
  EXPECT_EQ(c->values[Direct], 0.6);
  ASSERT_EQ(c->history.size(), 1u);
  c->replay(false);
  EXPECT_EQ(c->values[Direct], 0.2);
  EXPECT_TRUE(take().empty());
}

// Loading a state empties the history and the pending changes but leaves the depth at 1, since the
// user still holds the control. The rest of the gesture then counts from the loaded 0.5, not from
// the value at begin.
TEST_F(Gestures, StateLoadDuringAGestureKeepsItOpen) {
  drag(Voice1Pan, {0.9});
  c->begin(Direct);
  c->edit(Direct, 0.3);
  ParamValues loaded = defaults;
  loaded[Direct] = 0.5;
  // 0.5 is exact in single precision, so the `before` value can be compared with plain equality
  // after the trip through the block.
  hostkit::MemoryStream in(paramBlock(loaded));
  ASSERT_EQ(c->setComponentState(&in), kResultOk);
  EXPECT_EQ(c->editDepth, 1);
  EXPECT_TRUE(c->pending.changed.none());
  EXPECT_TRUE(c->history.empty());
  EXPECT_EQ(c->recallCount, 1u);

  c->edit(Direct, 0.75);
  c->end(Direct);
  ASSERT_EQ(c->history.size(), 1u);
  EXPECT_EQ(c->history.front().changed.count(), 1u);
  EXPECT_EQ(c->history.front().before[Direct], 0.5);
  EXPECT_EQ(c->history.front().after[Direct], 0.75);
}

// Hosts with and without group edits, and one whose startGroupEdit fails.
struct GroupCase {
  // Labels the case in failure output and, stripped to letters and digits, names the test.
  const char* what;
  // Whether the handler answers the query for IComponentHandler2.
  bool group;
  tresult start;
  // Whether a startGroupEdit call is expected in the log, whatever it returned.
  bool opens;
  // Whether finishGroupEdit must follow. It is false when the start failed, since no group was
  // opened that could be closed.
  bool closes;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label instead of the
// raw bytes of the struct.
void PrintTo(const GroupCase& k, std::ostream* os) { *os << k.what; }

class GroupEdits : public ::testing::TestWithParam<GroupCase> {};

TEST_P(GroupEdits, UndoSendsTheEditsInsideAGroupOnlyWhenTheHostTakesIt) {
  const GroupCase& k = GetParam();
  Made c;
  auto* handler = new FakeHandler(k.group, k.start);
  c->setComponentHandler(handler);
  c->begin(Direct);
  c->begin(Voice2Delay);
  c->edit(Direct, 0.5);
  c->edit(Voice2Delay, 0.75);
  c->end(Voice2Delay);
  c->end(Direct);
  handler->calls.clear();

  c->replay(false);
  std::vector<Call> expected;
  if (k.opens) expected.push_back(SG);
  // Voice 2 Delay comes first although the gesture touched Direct first, so replay does not follow
  // the order of the edits.
  addEdit(expected, Voice2Delay, defaults[Voice2Delay]);
  // This test does not use the Gestures fixture, so Direct starts from its default of 1.0 and not
  // from 0.2.
  addEdit(expected, Direct, 1.0);
  if (k.closes) expected.push_back(FG);
  EXPECT_EQ(handler->calls, expected);
  EXPECT_EQ(c->values, defaults);
  c->setComponentHandler(nullptr);
  EXPECT_EQ(handler->count(), 1);
  handler->release();
}

INSTANTIATE_TEST_SUITE_P(Hosts, GroupEdits,
                         ::testing::Values(GroupCase{"grouped", true, kResultOk, true, true},
                                           GroupCase{"no IComponentHandler2", false, kResultOk, false, false},
                                           GroupCase{"startGroupEdit fails", true, kResultFalse, true, false},
                                           GroupCase{"startGroupEdit not implemented", true, kNotImplemented,
                                                     true, false}),
                         [](const auto& info) {
                           std::string name;
                           // GoogleTest accepts only letters, digits and underscores in such
                           // names. "no IComponentHandler2" becomes "noIComponentHandler2"; two
                           // labels that differ just in punctuation would clash.
                           for (const char* p = info.param.what; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

TEST_F(Gestures, HandlerMovingAParameterDuringPerformEdit) {
  // The host answers performEdit on Direct by moving Stereo Width.
  handler->onPerform = [this](Vst::ParamID id, double) {
    if (id == idOf(Direct)) c->setParamNormalized(idOf(StereoWidth), 0.9);
  };
  c->begin(StereoWidth);
  c->begin(Direct);
  // Stereo Width is already changed in the pending step when the next edit makes the host move it,
  // so the step has to give up a change it had taken.
  c->edit(StereoWidth, 0.7);
  c->edit(Direct, 0.6);  // moves Stereo Width to 0.9 behind the gesture's back
  c->end(Direct);
  c->end(StereoWidth);
  ASSERT_EQ(c->history.size(), 1u);
  EXPECT_EQ(c->history.front().changed.count(), 1u);  // Stereo Width was dropped from the step
  EXPECT_TRUE(c->history.front().changed[Direct]);
  EXPECT_EQ(c->values[StereoWidth], 0.9);

  // A two-parameter step whose undo makes the host move the second parameter:
  // it is then left where the host put it.
  handler->onPerform = nullptr;
  c->setParamNormalized(idOf(StereoWidth), 0.5);
  c->begin(Direct);
  c->begin(StereoWidth);
  c->edit(Direct, 0.1);
  c->edit(StereoWidth, 0.4);
  c->end(StereoWidth);
  c->end(Direct);
  handler->onPerform = [this](Vst::ParamID id, double) {
    if (id == idOf(Direct)) c->setParamNormalized(idOf(StereoWidth), 0.95);
  };
  take();
  // Direct is restored first, and its performEdit moves Stereo Width to 0.95. Replay must
  // therefore check each parameter just before restoring it; a check made once at the start would
  // overwrite the host's value.
  c->replay(false);
  std::vector<Call> expected{SG};
  addEdit(expected, Direct, 0.6);
  expected.push_back(FG);
  EXPECT_EQ(take(), expected);
  EXPECT_EQ(c->values[Direct], 0.6);
  EXPECT_EQ(c->values[StereoWidth], 0.95);
}

TEST_F(Gestures, HandlerMovingTheSameParameterDuringPerformEdit) {
  handler->onPerform = [this](Vst::ParamID id, double) { c->setParamNormalized(id, 0.8); };
  drag(Direct, {0.5});
  EXPECT_TRUE(c->history.empty());
  // The 0.8 survives only if edit stores 0.5 before it calls performEdit. Storing afterwards would
  // overwrite the host's answer.
  EXPECT_EQ(c->values[Direct], 0.8);
  EXPECT_EQ(c->editDepth, 0);
}

TEST_F(Gestures, HandlerDroppingItselfDuringPerformEdit) {
  handler->onPerform = [this](Vst::ParamID, double) { c->setComponentHandler(nullptr); };
  drag(Direct, {0.5, 0.6});
  // The handler is gone after the first performEdit, so neither the 0.6 nor the end reaches it.
  // The value and the step are still completed.
  EXPECT_EQ(take(), (std::vector<Call>{B(Direct), P(Direct, 0.5)}));
  EXPECT_EQ(c->handler, nullptr);
  EXPECT_EQ(c->values[Direct], 0.6);
  ASSERT_EQ(c->history.size(), 1u);

  c->begin(Direct);
  c->begin(StereoWidth);
  c->setComponentHandler(nullptr);
  c->edit(Direct, 0.1);
  c->edit(StereoWidth, 0.4);
  c->end(StereoWidth);
  c->end(Direct);
  ASSERT_EQ(c->history.size(), 2u);

  // Undo: the group that was opened is closed on the reference held for it.
  c->setComponentHandler(handler);
  c->replay(false);
  // No end follows the perform because the handler was dropped inside it, and Stereo Width is
  // restored without telling anyone. The finish still arrives.
  EXPECT_EQ(take(), (std::vector<Call>{SG, B(Direct), P(Direct, 0.6), FG}));
  EXPECT_EQ(c->values[Direct], 0.6);
  EXPECT_EQ(c->values[StereoWidth], 0.5);
  EXPECT_EQ(handler->count(), 1);
}

TEST_F(Gestures, StateLoadedDuringUndoStands) {
  c->begin(Direct);
  c->begin(StereoWidth);
  c->edit(Direct, 0.75);
  c->edit(StereoWidth, 0.625);
  c->end(StereoWidth);
  c->end(Direct);
  const double widthBefore = c->history.back().before[StereoWidth];
  // Makes sure that restoring Stereo Width would be visible; with equal values the check after the
  // undo would prove nothing.
  ASSERT_NE(widthBefore, 0.625);
  take();

  // The host loads a state inside the first performEdit of the undo; Stereo Width in it
  // happens to hold the value the step expects, but the loaded state must stand.
  ParamValues loaded = c->values;
  loaded[Direct] = 0.25;
  bool loadedOnce = false;
  handler->onPerform = [&](Vst::ParamID, double) {
    // One load is enough; a second performEdit would otherwise load again and hide an undo that
    // went on after the first load.
    if (loadedOnce) return;
    loadedOnce = true;
    hostkit::MemoryStream s(paramBlock(loaded));
    EXPECT_EQ(c->setComponentState(&s), Steinberg::kResultOk);
  };
  c->replay(false);
  EXPECT_EQ(c->values[Direct], 0.25);
  EXPECT_EQ(c->values[StereoWidth], 0.625);
  EXPECT_EQ(take(), (std::vector<Call>{SG, B(Direct), P(Direct, 0.2), E(Direct), FG}));
  // The load clears the history while replay is still working on one of its steps, so replay
  // cannot rely on that step staying in the container.
  EXPECT_TRUE(c->history.empty());
}

TEST(ControllerLifetime, HostLettingGoOfTheControllerDuringAPresetIsSafe) {
  Made made;
  // Taken out of `made` so that its destructor does not release a second time. The one reference
  // now belongs to the callback below.
  Controller* c = made.take();
  auto* handler = new FakeHandler;
  ASSERT_EQ(c->setComponentHandler(handler), Steinberg::kResultOk);
  bool dropped = false;
  handler->onPerform = [&](Vst::ParamID, double) {
    // The preset changes two parameters and so calls performEdit twice, but there is one reference
    // to give up.
    if (dropped) return;
    dropped = true;
    c->release();  // the host's last reference
  };
  ParamValues preset = defaults;
  preset[Voice1Delay] = 0.5;
  preset[Voice4Level] = 0.25;
  // applyPreset has to keep the controller alive by itself until the group is finished. After it
  // returns, `c` must not be used.
  c->applyPreset(preset);  // completes, then the controller goes away
  EXPECT_TRUE(dropped);
  EXPECT_EQ(handler->calls.back(), FG);
  EXPECT_EQ(handler->calls.size(), 8u);  // start, two complete edits, finish
  EXPECT_EQ(handler->count(), 1);        // the controller gave its reference back
  handler->release();
}

}  // namespace
}  // namespace mirravox::test
