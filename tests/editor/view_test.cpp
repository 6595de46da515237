// The view as the host sees it: sizes, attaching and removing, interfaces and
// reference counts, focus, the plug frame and the resize grip.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "editor/fixture.h"
#include "editor/keycodes.h"

namespace mirravox::test {
namespace {

using Steinberg::kInvalidArgument;
using Steinberg::kNoInterface;
using Steinberg::kResultFalse;
using Steinberg::kResultTrue;
using Steinberg::ViewRect;

// Spells a rectangle as {left, top, right, bottom}, the same order as the case tables, so a failed
// row can be found from its message.
std::string text(const ViewRect& r) {
  return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + "}";
}

// Starts from -1 in every field, so a getSize that reports success without writing the rectangle
// shows up as a wrong size. EXPECT is used because gtest's fatal ASSERT macros cannot appear in a
// function that returns a value.
ViewRect sizeOf(Editor& e) {
  ViewRect r(-1, -1, -1, -1);
  EXPECT_EQ(e.getSize(&r), kResultOk);
  return r;
}

// ---- Sizes ----

TEST_F(EditorTest, SizeCallsRefuseNullArguments) {
  EXPECT_EQ(editor->getSize(nullptr), kInvalidArgument);
  EXPECT_EQ(editor->onSize(nullptr), kInvalidArgument);
  EXPECT_EQ(editor->checkSizeConstraint(nullptr), kInvalidArgument);
  EXPECT_EQ(sizeOf(*editor), ViewRect(0, 0, 648, 424));
  EXPECT_EQ(editor->canResize(), kResultTrue);
}

// A size is taken only if its height is the rounded 424/648 share of its width and it lies between
// 551 x 361 and 1296 x 848. For 551 wide, 551 * 424 / 648 = 360.5, so 361 passes and 362 does not.
TEST_F(EditorTest, OnSizeTakesOnlySizesWithTheViewsRatio) {
  struct Case {
    ViewRect proposed;
    bool accepted;
  };
  // 550 x 360 and 1297 x 849 have the right ratio and fail on the limits alone. The INT32 rows
  // have spans of 2^32 - 1, which would wrap to -1 in 32-bit arithmetic. The row 700, 500, 52, 76
  // gives -648 x -424, whose signs cancel in a bare ratio test, so negative sizes need refusing in
  // their own right.
  const Case cases[] = {
      {{0, 0, 648, 424}, true},
      {{0, 0, 648, 425}, false},
      {{0, 0, 550, 360}, false},
      {{0, 0, 1297, 849}, false},
      {{0, 0, 551, 361}, true},
      {{0, 0, 551, 362}, false},
      {{0, 0, 1296, 848}, true},
      {{100, 50, 864, 550}, true},  // 764 x 500, wherever the host puts it
      {{INT32_MIN, 0, INT32_MAX, 10}, false},
      {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, false},
      {{0, INT32_MIN, 648, INT32_MAX}, false},
      {{700, 500, 52, 76}, false},  // right and bottom before left and top
      {{0, 0, 0, 0}, false},
  };
  // Holds the last accepted size across rows, so a refused row is checked against the size left by
  // the rows before it and not against the default.
  ViewRect current = sizeOf(*editor);
  for (const Case& c : cases) {
    ViewRect proposed = c.proposed;
    const std::size_t resizes = window.resizes.size();
    EXPECT_EQ(editor->onSize(&proposed), c.accepted ? kResultOk : kResultFalse) << text(c.proposed);
    if (c.accepted) {
      // The subtraction is done for accepted rows only: their spans are small, while the INT32
      // rows would overflow int here.
      const int w = c.proposed.right - c.proposed.left, h = c.proposed.bottom - c.proposed.top;
      // The view keeps width and height but drops the host's position: 100, 50, 864, 550 is stored
      // as 0, 0, 764, 500.
      current = ViewRect(0, 0, w, h);
      // Fatal, because back() on the next line needs an element. The first row also shows that the
      // size the view already has is still passed on to the window.
      ASSERT_EQ(window.resizes.size(), resizes + 1);
      EXPECT_EQ(window.resizes.back(), std::make_pair(w, h));
    } else {
      EXPECT_EQ(window.resizes.size(), resizes) << text(c.proposed);
    }
    EXPECT_EQ(sizeOf(*editor), current) << text(c.proposed);
  }
}

// The new size may be stored only after the window has taken it. Otherwise getSize would report
// 764 x 500 while the window still measures 648 x 424. A refusal causes no repaint either, and the
// same request succeeds once the window cooperates.
TEST_F(EditorTest, WindowThatCannotResizeKeepsTheOldSize) {
  window.resizeWorks = false;
  ViewRect wanted(0, 0, 764, 500);
  const int before = window.invalidations;
  EXPECT_EQ(editor->onSize(&wanted), kResultFalse);
  EXPECT_EQ(sizeOf(*editor), ViewRect(0, 0, 648, 424));
  EXPECT_EQ(window.invalidations, before);
  window.resizeWorks = true;
  EXPECT_EQ(editor->onSize(&wanted), kResultOk);
  EXPECT_EQ(sizeOf(*editor), wanted);
  EXPECT_GT(window.invalidations, before);
}

// EditorRig(false) leaves the view unattached. onSize still succeeds and getSize reports the new
// size, but there is no window to resize yet.
TEST(EditorSize, SizeBeforeAttachingIsStoredOnly) {
  EditorRig rig(false);
  ViewRect wanted(0, 0, 1296, 848);
  EXPECT_EQ(rig.editor->onSize(&wanted), kResultOk);
  EXPECT_EQ(sizeOf(*rig.editor), wanted);
  EXPECT_TRUE(rig.window.resizes.empty());
}

struct ConstraintCase {
  ViewRect proposed, fitted;
};

// The width normally decides: it is clamped to 551..1296 and the height follows from it. If the
// width equals the current one and the height differs, the height decides instead. Left and top
// stay, and right and bottom are rebuilt from them.
TEST_F(EditorTest, CheckSizeConstraintFitsAnyRectangleToTheRatio) {
  // For 648 x 500 the width is unchanged, so 500 * 648 / 424 = 764.2 gives 764. For 648 x 100 the
  // height is first raised to 361, and 361 * 648 / 424 = 551.7 gives 552, not the 551 that the
  // width route yields. For -300, -200, 400, 300 the width is 700, the height becomes 458, and the
  // bottom is -200 + 458 = 258.
  const ConstraintCase cases[] = {
      {{0, 0, 2000, 100}, {0, 0, 1296, 848}},
      {{0, 0, 648, 500}, {0, 0, 764, 500}},  // only the height moved: it decides
      {{0, 0, 648, 100}, {0, 0, 552, 361}},
      {{0, 0, 648, 2000}, {0, 0, 1296, 848}},
      {{0, 0, 648, 424}, {0, 0, 648, 424}},
      {{0, 0, 700, 424}, {0, 0, 700, 458}},
      {{0, 0, 100, 100}, {0, 0, 551, 361}},
      {{10, 20, 10, 20}, {10, 20, 561, 381}},
      {{100, 100, 0, 0}, {100, 100, 651, 461}},
      {{-300, -200, 400, 300}, {-300, -200, 400, 258}},
      {{INT32_MIN, 0, INT32_MAX, 10}, {INT32_MIN, 0, INT32_MIN + 1296, 848}},
      {{0, INT32_MIN, 648, INT32_MAX}, {0, INT32_MIN, 1296, INT32_MIN + 848}},
  };
  for (const ConstraintCase& c : cases) {
    ViewRect r = c.proposed;
    EXPECT_EQ(editor->checkSizeConstraint(&r), kResultOk) << text(c.proposed);
    EXPECT_EQ(r, c.fitted) << text(c.proposed);
  }
  EXPECT_EQ(sizeOf(*editor), ViewRect(0, 0, 648, 424));  // asking changes nothing
}

// The two calls must round alike, or the host would be offered a size that is then refused. Each
// accepted answer becomes the current size, so the loop reaches both rules: after 551 x 361, the
// proposal 551 x 424 leaves the width alone, the height decides, and the answer is 648 x 424.
TEST_F(EditorTest, CheckSizeConstraintAnswersAreSizesOnSizeTakes) {
  for (int w : {0, 400, 551, 600, 648, 777, 1000, 1296, 1297, 5000}) {
    for (int h : {0, 361, 424, 500, 848, 2000}) {
      ViewRect r(0, 0, w, h);
      ASSERT_EQ(editor->checkSizeConstraint(&r), kResultOk);
      EXPECT_EQ(editor->onSize(&r), kResultOk) << w << " x " << h << " gave " << text(r);
    }
  }
}

// The height rule compares with the width the view has now, not with the default. At 764 wide, 764
// x 600 gives 600 * 648 / 424 = 917. The proposal 648 x 500, which the default size turns into 764
// x 500, now counts as a width change and gives 648 x 424.
TEST_F(EditorTest, HeightOnlyRuleFollowsTheCurrentWidth) {
  ViewRect size(0, 0, 764, 500);
  ASSERT_EQ(editor->onSize(&size), kResultOk);
  ViewRect taller(0, 0, 764, 600);
  editor->checkSizeConstraint(&taller);
  EXPECT_EQ(taller, ViewRect(0, 0, 917, 600));
  ViewRect old(0, 0, 648, 500);  // no longer the current width: the width decides
  editor->checkSizeConstraint(&old);
  EXPECT_EQ(old, ViewRect(0, 0, 648, 424));
}

// Even the smallest width, 551, added to this left edge exceeds INT32_MAX. Only the result and the
// untouched left and top are pinned; right and bottom are left open.
TEST_F(EditorTest, CheckSizeConstraintNearTheEndOfTheIntRangeDoesNotCrash) {
  ViewRect r(INT32_MAX - 100, INT32_MAX - 10, INT32_MAX, INT32_MAX);
  EXPECT_EQ(editor->checkSizeConstraint(&r), kResultOk);
  EXPECT_EQ(r.left, INT32_MAX - 100);
  EXPECT_EQ(r.top, INT32_MAX - 10);
}

// Pixels are scaled by 648 / width and 424 / height and rounded down, also below zero. At 1296
// wide, pixel 3 gives 1.5 and so 1, while pixel -3 gives -1.5 and so -2. Truncating towards zero
// would turn -1 into 0 and place a point outside the view on its edge.
TEST_F(EditorTest, WindowPixelsMapToDesignUnits) {
  struct Case {
    int width, height, px, py, x, y;
  };
  const Case cases[] = {
      {648, 424, 0, 0, 0, 0},      {648, 424, 647, 423, 647, 423}, {1296, 848, 1295, 847, 647, 423},
      {1296, 848, 3, 5, 1, 2},     {551, 361, 550, 360, 646, 422}, {764, 500, 382, 250, 324, 212},
      {1296, 848, -3, -1, -2, -1},
  };
  for (const Case& c : cases) {
    ViewRect size(0, 0, c.width, c.height);
    ASSERT_EQ(editor->onSize(&size), kResultOk);
    EXPECT_EQ(editor->designX(c.px), c.x) << c.width << ": " << c.px;
    EXPECT_EQ(editor->designY(c.py), c.y) << c.height << ": " << c.py;
  }
}

// ---- Attaching and removing ----

TEST(EditorAttach, RefusesWhatItCannotUseWithoutOpeningAnything) {
  EditorRig rig(false);
  Editor& e = *rig.editor;
  EXPECT_EQ(e.isPlatformTypeSupported(kPlatformType), kResultTrue);
  // The last two names are near misses at the end of the string, so a comparison that stops at a
  // common prefix would be caught.
  for (const char* other : {"HIView", "NSView", "", "FakeWindowTyp", "FakeWindowTypeX"}) {
    EXPECT_EQ(e.isPlatformTypeSupported(other), kResultFalse) << other;
    EXPECT_EQ(e.attached(rig.parent, other), kResultFalse) << other;
  }
  EXPECT_EQ(e.isPlatformTypeSupported(nullptr), kResultFalse);
  EXPECT_EQ(e.attached(rig.parent, nullptr), kResultFalse);
  EXPECT_EQ(e.attached(nullptr, kPlatformType), kResultFalse);
  EXPECT_EQ(rig.opens, 0);
  EXPECT_EQ(e.window, nullptr);

  ASSERT_EQ(e.attached(rig.parent, kPlatformType), kResultOk);
  EXPECT_EQ(rig.opens, 1);
  EXPECT_EQ(e.window, &rig.window);
  EXPECT_EQ(rig.window.parent, rig.parent);
  EXPECT_EQ(e.attached(rig.parent, kPlatformType), kResultFalse);  // a second attach
  EXPECT_EQ(rig.opens, 1);
  EXPECT_EQ(e.window, &rig.window);
  EXPECT_EQ(rig.releases, 0);
}

// Opening can fail in two ways: the open call itself fails, or it succeeds but no window is ever
// announced to the view. Both must return kResultFalse, leave window null and be balanced by
// exactly one release.
TEST(EditorAttach, FailedOpenIsUndone) {
  for (bool announced : {false, true}) {
    SCOPED_TRACE(announced ? "window never announced" : "open failed");
    EditorRig rig(false);
    rig.openFails = !announced;
    rig.openWithoutWindow = announced;
    EXPECT_EQ(rig.editor->attached(rig.parent, kPlatformType), kResultFalse);
    EXPECT_EQ(rig.opens, 1);
    EXPECT_EQ(rig.releases, 1);
    EXPECT_EQ(rig.editor->window, nullptr);
    // Nothing is half attached: a later attach can succeed.
    rig.openFails = rig.openWithoutWindow = false;
    EXPECT_EQ(rig.editor->attached(rig.parent, kPlatformType), kResultOk);
    EXPECT_EQ(rig.editor->window, &rig.window);
  }
}

TEST_F(EditorTest, RemovedClosesTheWindowAndTheViewCanBeAttachedAgain) {
  move(kWidthX, kKnobY);  // a pending help target
  tick();                 // and a synchronised display
  // These two checks are fatal because the resets tested after the second attach would prove
  // nothing if the state had never been set.
  ASSERT_EQ(editor->helpTarget, StereoWidth);
  ASSERT_TRUE(editor->synced);

  EXPECT_EQ(editor->removed(), kResultOk);
  EXPECT_EQ(editor->window, nullptr);
  EXPECT_EQ(window.closes, 1);
  EXPECT_EQ(window.transportReleases, 1);
  EXPECT_EQ(releases, 1);
  // A host may call removed twice. The second call succeeds but must not close the window again.
  EXPECT_EQ(editor->removed(), kResultOk);  // nothing attached: harmless
  EXPECT_EQ(window.closes, 1);

  EXPECT_EQ(editor->attached(parent, kPlatformType), kResultOk);
  EXPECT_EQ(opens, 2);
  EXPECT_EQ(editor->window, &window);
  EXPECT_EQ(editor->helpTarget, -1);
  EXPECT_EQ(editor->helpTime, 0u);
  EXPECT_FALSE(editor->synced);
  // Key handling has to work in the second attachment as well, not just the window pointer.
  EXPECT_EQ(editor->onKeyDown(0, vstkey::KEY_UP, 0), kResultOk);
}

// Each attachment starts with dark voices: the brightness smoothed from the meters
// during the previous one is dropped, like the grab highlights.
TEST_F(EditorTest, AttachingAgainStartsTheVoiceVisualsAfresh) {
  controller->voiceLevels = {1.0f, 1.0f, 1.0f, 1.0f};
  // Stamps the levels with the current tick, so the tick that follows takes them as fresh and
  // raises the voice brightness.
  controller->levelsTime = ticks;
  tick();
  ASSERT_GT(editor->visuals[0].level, 0.0f);
  ASSERT_TRUE(editor->visuals[0].flashOn);
  editor->removed();
  // Time passes between the attachments, so a leftover timestamp would be far behind the clock.
  // The loop therefore expects updated and flashStart to be zero as well as the levels.
  ticks += 5000;
  ASSERT_EQ(editor->attached(parent, kPlatformType), kResultOk);
  for (int i = 0; i < 4; ++i) {
    const VoiceVisual& v = editor->visuals[i];
    EXPECT_TRUE(v.level == 0 && v.target == 0 && v.flash == 0 && v.updated == 0 && v.flashStart == 0 &&
                !v.flashOn)
        << "voice " << i + 1 << " keeps level " << v.level << ", updated at " << v.updated;
  }
}

// Focus changes, ticks and focus loss must all cope with a null window. The rig's own window
// object exists but is never handed to the view, so any count on it would be wrong.
TEST(EditorAttach, RemovedBeforeAnyAttachIsHarmless) {
  EditorRig rig(false);
  EXPECT_EQ(rig.editor->removed(), kResultOk);
  EXPECT_EQ(rig.window.closes, 0);
  EXPECT_EQ(rig.editor->onFocus(false), kResultOk);
  rig.tick();
  rig.focusLost();
  EXPECT_EQ(rig.window.invalidations, 0);
}

// ---- Interfaces and reference counts ----

TEST_F(EditorTest, QueryInterfaceHandsOutTheViewOnly) {
  // Points obj at itself as a non-null marker. A refused query must overwrite it with null, which
  // would go unnoticed if it started as null.
  void* obj = &obj;
  EXPECT_EQ(editor->queryInterface(Steinberg::IPlugView_iid, nullptr), kInvalidArgument);
  EXPECT_EQ(editor->refCount(), 1);

  EXPECT_EQ(editor->queryInterface(Steinberg::IPlugView_iid, &obj), kResultOk);
  EXPECT_EQ(obj, static_cast<Steinberg::IPlugView*>(editor));
  EXPECT_EQ(editor->refCount(), 2);
  obj = &obj;
  EXPECT_EQ(editor->queryInterface(Steinberg::FUnknown_iid, &obj), kResultOk);
  EXPECT_EQ(obj, static_cast<Steinberg::IPlugView*>(editor));
  EXPECT_EQ(editor->refCount(), 3);

  for (const Steinberg::int8* iid : {static_cast<const Steinberg::int8*>(Steinberg::IPlugFrame_iid),
                                     static_cast<const Steinberg::int8*>(Steinberg::Vst::IEditController_iid),
                                     static_cast<const Steinberg::int8*>(nullptr)}) {
    obj = &obj;
    EXPECT_EQ(editor->queryInterface(iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
  }
  EXPECT_EQ(editor->refCount(), 3);
  EXPECT_EQ(editor->release(), 2u);
  EXPECT_EQ(editor->release(), 1u);
}

// The view owns one reference to the controller and one to the frame. Only the release that
// reaches zero gives them back, and it also closes the window although removed was never called.
TEST(EditorLifetime, LastReleaseLetsGoOfControllerAndFrame) {
  EditorRig rig;
  EXPECT_EQ(rig.controller->refCount(), rig.controllerRefs + 1);
  auto* frame = new FakeFrame;
  rig.editor->setFrame(frame);
  EXPECT_EQ(frame->count(), 2);

  EXPECT_EQ(rig.editor->addRef(), 2u);
  EXPECT_EQ(rig.editor->release(), 1u);
  EXPECT_EQ(rig.window.closes, 0);
  rig.releaseView();
  EXPECT_EQ(rig.controller->refCount(), rig.controllerRefs);
  EXPECT_EQ(frame->count(), 1);
  EXPECT_EQ(rig.window.closes, 1);
  EXPECT_EQ(rig.releases, 1);
  frame->release();
}

// The host lets go of its last reference from inside a gesture call made by one of the
// view's own methods: the call still finishes on a live view.
TEST(EditorLifetime, HostReleasingTheViewDuringItsOwnCall) {
  struct Case {
    const char* name;
    int drag;  // kVoice2X: a voice drag runs before the call; kDirectX: a knob drag; -1: none
    void (*call)(Editor&);
    std::vector<Call> calls;  // the first endEdit releases the view
  };
  std::vector<Call> step;
  // One wheel notch or one key press is a step of 0.025 from the default 0.5, so the host wheel
  // and host key cases share this list.
  addEdit(step, StereoWidth, 0.5 + 0.025);
  const Case cases[] = {
      {"removed during a voice drag",
       kVoice2X,
       [](Editor& e) { e.removed(); },
       {E(Voice2Pan), E(Voice2Level)}},
      {"removed during a knob drag", kDirectX, [](Editor& e) { e.removed(); }, {E(Direct)}},
      {"focus lost during a voice drag",
       kVoice2X,
       [](Editor& e) { e.onFocus(false); },
       {E(Voice2Pan), E(Voice2Level)}},
      {"focus lost during a knob drag", kDirectX, [](Editor& e) { e.onFocus(false); }, {E(Direct)}},
      {"host wheel", -1, [](Editor& e) { e.onWheel(1.0f); }, step},
      {"host key", -1, [](Editor& e) { e.onKeyDown(0, vstkey::KEY_UP, 0); }, step},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorRig rig;
    if (c.drag == kVoice2X) rig.down(kVoice2X, kVoice2Y);
    if (c.drag == kDirectX) rig.down(kDirectX, kKnobY);
    // Discards the calls recorded when the drag began, so the comparison below sees only what the
    // tested call sends.
    rig.take();
    // Every case must list at least one end call, since the result is dereferenced without a
    // check.
    const auto firstEnd =
        std::find_if(c.calls.begin(), c.calls.end(), [](const Call& call) { return call.what == "end"; });
    rig.handler->onEnd = HookedHandler::Hook{firstEnd->id, [&rig] { rig.releaseView(); }};
    // The reference is bound before the hook clears rig.editor, so nothing here may use the view
    // after this line.
    c.call(*rig.editor);
    EXPECT_EQ(rig.editor, nullptr);  // the hook ran
    EXPECT_EQ(rig.take(), c.calls);
    EXPECT_EQ(rig.controller->refCount(), rig.controllerRefs);
    EXPECT_EQ(rig.controller->editDepth, 0);
    EXPECT_EQ(rig.window.closes, 1);
  }
}

// Setting a frame takes one reference and gives back the one on the frame before it. Setting the
// same frame again leaves the count at 2, and null just gives the reference back. A new frame also
// triggers a repaint.
TEST_F(EditorTest, SetFrameCountsItsReferences) {
  auto* first = new FakeFrame;
  auto* second = new FakeFrame;
  EXPECT_EQ(editor->setFrame(first), kResultOk);
  EXPECT_EQ(first->count(), 2);
  const int before = window.invalidations;
  EXPECT_EQ(editor->setFrame(second), kResultOk);
  EXPECT_EQ(first->count(), 1);
  EXPECT_EQ(second->count(), 2);
  EXPECT_GT(window.invalidations, before);
  EXPECT_EQ(editor->setFrame(second), kResultOk);  // the same frame again
  EXPECT_EQ(second->count(), 2);
  EXPECT_EQ(editor->setFrame(nullptr), kResultOk);
  EXPECT_EQ(second->count(), 1);
  EXPECT_EQ(editor->frame, nullptr);
  first->release();
  second->release();
}

// ---- Focus ----

TEST_F(EditorTest, LosingTheFocusClearsTheHelpAndAnIdleMenu) {
  move(kWidthX, kKnobY);
  ASSERT_EQ(editor->helpTarget, StereoWidth);
  EXPECT_EQ(editor->onFocus(true), kResultOk);
  EXPECT_EQ(editor->helpTarget, StereoWidth);
  EXPECT_EQ(window.transportReleases, 0);
  EXPECT_EQ(editor->onFocus(false), kResultOk);
  EXPECT_EQ(editor->helpTarget, -1);
  EXPECT_EQ(editor->helpTime, 0u);
  EXPECT_EQ(window.transportReleases, 1);

  editor->showMenu(StereoWidth, 12, 386);
  EXPECT_EQ(editor->onFocus(true), kResultOk);
  EXPECT_EQ(editor->menuControl, StereoWidth);
  EXPECT_EQ(editor->onFocus(false), kResultOk);
  EXPECT_EQ(editor->menuControl, -1);

  // A value entry in progress survives.
  editor->showMenu(StereoWidth, 12, 386);
  // Turns the open menu into a value entry, which is what makes the next focus loss leave it open.
  editor->beginValue();
  EXPECT_EQ(editor->onFocus(false), kResultOk);
  EXPECT_EQ(editor->menuControl, StereoWidth);
  EXPECT_TRUE(editor->editing);
}

// Both events release the transport key, and hiding also clears synced. A tick with false must
// leave it cleared even right after a plain tick, which sets it.
TEST_F(EditorTest, WindowFocusLossAndHidingGiveTheSpaceKeyBack) {
  focusLost();
  EXPECT_EQ(window.transportReleases, 1);
  tick();
  ASSERT_TRUE(editor->synced);
  hidden();
  EXPECT_EQ(window.transportReleases, 2);
  EXPECT_FALSE(editor->synced);
  tick();
  tick(false);
  EXPECT_FALSE(editor->synced);
}

// ---- Resize grip ----

// A pointer in the grip, at the given screen position.
Editor::Pointer grip(int screenX, int screenY) {
  return Editor::Pointer{630, 400, true, false, screenX, screenY};
}

// Gives the view a frame, without which there is no grip. The member initialiser runs before the
// constructor body, so setFrame receives a real frame. The destructor gives back only the test's
// reference; the view still holds its own until the base fixture is torn down.
class Grip : public EditorTest {
 protected:
  Grip() { editor->setFrame(frame); }
  ~Grip() override { frame->release(); }
  void drag(int screenX, int screenY) { moveAt(grip(screenX, screenY)); }
  FakeFrame* frame = new FakeFrame;
};

// The pointer's travel is projected onto the 648:424 diagonal. Moving 100 right adds 648 * 64800 /
// 599680 = 70 to the width, giving 718 x 470; moving 100 right and 100 down adds 116, giving 764 x
// 500. Far travel stops at the size limits.
TEST_F(Grip, DragAsksTheHostForSizesAlongTheDiagonal) {
  EXPECT_TRUE(editor->inGrip(630, 400));
  EXPECT_TRUE(editor->inGrip(623, 393));
  EXPECT_FALSE(editor->inGrip(622, 400));
  EXPECT_FALSE(editor->inGrip(630, 392));
  downAt(grip(1000, 700));
  EXPECT_TRUE(editor->resizing);
  EXPECT_TRUE(window.held);
  drag(1000, 700);  // not moved: nothing to ask
  EXPECT_TRUE(frame->requests.empty());
  drag(1100, 700);
  drag(1100, 800);
  drag(1001, 700);
  drag(-5000, 700);
  drag(5000, 5000);
  const std::vector<ViewRect> asked = {
      {0, 0, 718, 470}, {0, 0, 764, 500}, {0, 0, 649, 425}, {0, 0, 551, 361}, {0, 0, 1296, 848},
  };
  EXPECT_EQ(frame->requests, asked);
  // The host's frame is held for the call: ours, the view's and the call's reference.
  for (int n : frame->countsDuringCall) EXPECT_EQ(n, 3);
  EXPECT_EQ(sizeOf(*editor), ViewRect(0, 0, 648, 424));  // until the host calls onSize

  up();
  EXPECT_FALSE(editor->resizing);
  EXPECT_FALSE(window.held);
  drag(1100, 700);
  EXPECT_EQ(frame->requests.size(), asked.size());
  EXPECT_TRUE(take().empty());
}

// With apply set, the frame carries out each request, so the view's size changes during the drag.
// Sizes still count from the start: 1100, 800 gives 764 x 500, whereas adding to the 718 already
// reached would overshoot, and returning to 1000, 700 restores 648 x 424. Repeating a position
// asks nothing, hence three requests for four moves.
TEST_F(Grip, DragIsMeasuredFromWhereItStartedWhileTheHostResizes) {
  frame->apply = true;
  downAt(grip(1000, 700));
  drag(1100, 700);
  EXPECT_EQ(sizeOf(*editor), ViewRect(0, 0, 718, 470));
  drag(1100, 700);  // the size is already there
  drag(1100, 800);
  EXPECT_EQ(sizeOf(*editor), ViewRect(0, 0, 764, 500));
  drag(1000, 700);
  EXPECT_EQ(sizeOf(*editor), ViewRect(0, 0, 648, 424));
  EXPECT_EQ(frame->requests.size(), 3u);
  EXPECT_EQ(window.resizes.size(), 3u);

  // Capture loss and cancel mode end the grip drag too.
  captureLost();
  EXPECT_FALSE(editor->resizing);
  downAt(grip(1000, 700));
  cancelMode();
  EXPECT_FALSE(editor->resizing);
  drag(1100, 700);
  EXPECT_EQ(frame->requests.size(), 3u);
}

// The second argument marks a double click. It must neither capture the pointer nor start a drag,
// and the focus stays where it was.
TEST_F(Grip, DoubleClickInTheGripDoesNothing) {
  downAt(grip(1000, 700), true);
  EXPECT_FALSE(editor->resizing);
  EXPECT_EQ(window.captures, 0);
  drag(1100, 800);
  EXPECT_TRUE(frame->requests.empty());
  EXPECT_EQ(editor->focus, StereoWidth);
}

// Help and menu are closed when the grip is pressed, before any movement. They are tested in
// separate presses, so each is seen to close on its own.
TEST_F(Grip, StartingAGripDragClosesTheHelpAndTheMenu) {
  move(kDirectX, kKnobY);
  ASSERT_EQ(editor->helpTarget, Direct);
  downAt(grip(1000, 700));
  EXPECT_TRUE(editor->resizing);
  EXPECT_EQ(editor->helpTarget, -1);
  up();

  editor->showMenu(Direct, 336, 386);
  downAt(grip(1000, 700));
  EXPECT_TRUE(editor->resizing);
  EXPECT_EQ(editor->menuControl, -1);
}

// After host->release the view's reference is the last one, and the hook drops it in the middle of
// resizeView. Only the extra reference the view takes for the call keeps the frame alive until it
// returns. Later moves in the same drag must find no frame and ask nothing.
TEST_F(EditorTest, HostThatDropsTheFrameDuringResizeViewIsSafe) {
  auto* host = new FakeFrame;
  int calls = 0;
  host->inside = [this, &calls] {
    ++calls;
    editor->setFrame(nullptr);
  };
  editor->setFrame(host);
  host->release();  // the view holds the only reference now
  downAt(grip(1000, 700));
  moveAt(grip(1100, 700));  // the frame goes when the call has returned
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(editor->frame, nullptr);
  moveAt(grip(1100, 800));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(editor->inGrip(630, 400));
}

// Whether a drag starts is decided at the press. A frame that arrives while the button is already
// down does not turn later moves into a resize.
TEST_F(EditorTest, WithoutAFrameTheGripCornerIsAnOrdinaryPoint) {
  EXPECT_FALSE(editor->inGrip(630, 400));
  downAt(grip(1000, 700));
  EXPECT_FALSE(editor->resizing);
  EXPECT_EQ(window.captures, 0);
  auto* frame = new FakeFrame;
  editor->setFrame(frame);
  moveAt(grip(1100, 800));
  EXPECT_TRUE(frame->requests.empty());
  EXPECT_EQ(editor->hover, -1);
  frame->release();
}

}  // namespace
}  // namespace mirravox::test
