// High-density screens: the size rules at each content scale factor, the host's factor
// and the system's, the user's zoom kept across factor changes and reopened editors,
// and the system's factor as the platforms read it.
#include <cmath>
#include <limits>
#include <string>

#include "editor/fixture.h"
#include "editor/screen_scale.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

namespace mirravox::test {
namespace {

using Steinberg::IPlugViewContentScaleSupport;
using Steinberg::kResultFalse;
using Steinberg::ViewRect;

ViewRect sizeOf(Editor& e) {
  ViewRect r(-1, -1, -1, -1);
  EXPECT_EQ(e.getSize(&r), kResultOk);
  return r;
}

std::string text(const ViewRect& r) {
  return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + "}";
}

// ---- The rules at each factor ----

struct RulesCase {
  float factor;
  int defaultWidth, defaultHeight, minWidth, minHeight, maxWidth, maxHeight;
};
const RulesCase kRules[] = {
    {1.0f, 648, 424, 551, 361, 1296, 848},      {1.25f, 810, 530, 689, 451, 1620, 1060},
    {1.5f, 972, 636, 827, 541, 1944, 1272},     {2.0f, 1296, 848, 1102, 721, 2592, 1696},
    {3.0f, 1944, 1272, 1653, 1082, 3888, 2544},
};

TEST(EditorScale, SizeRulesGrowWithTheFactor) {
  for (const RulesCase& c : kRules) {
    SCOPED_TRACE(c.factor);
    const SizeRules r = SizeRules::at(c.factor);
    EXPECT_EQ(r.defaultWidth, c.defaultWidth);
    EXPECT_EQ(r.defaultHeight, c.defaultHeight);
    EXPECT_EQ(r.minWidth, c.minWidth);
    EXPECT_EQ(r.minHeight, c.minHeight);
    EXPECT_EQ(r.maxWidth, c.maxWidth);
    EXPECT_EQ(r.maxHeight, c.maxHeight);

    // A view whose host sets the factor before attaching: getSize gives the default,
    // onSize takes exactly the sizes of the rules and checkSizeConstraint fits to them.
    EditorRig rig(false);
    Editor& e = *rig.editor;
    EXPECT_EQ(e.setContentScaleFactor(c.factor), kResultOk);
    EXPECT_EQ(sizeOf(e), ViewRect(0, 0, c.defaultWidth, c.defaultHeight));
    const struct {
      ViewRect proposed;
      bool accepted;
    } sizes[] = {
        {{0, 0, c.minWidth, c.minHeight}, true},
        {{0, 0, c.maxWidth, c.maxHeight}, true},
        {{0, 0, c.minWidth - 1, SizeRules::heightFor(c.minWidth - 1)}, false},
        {{0, 0, c.maxWidth + 1, SizeRules::heightFor(c.maxWidth + 1)}, false},
        {{0, 0, c.maxWidth, c.maxHeight + 1}, false},
        {{0, 0, c.defaultWidth, c.defaultHeight}, true},
    };
    for (const auto& s : sizes) {
      ViewRect proposed = s.proposed;
      const ViewRect before = sizeOf(e);
      EXPECT_EQ(e.onSize(&proposed), s.accepted ? kResultOk : kResultFalse) << text(s.proposed);
      EXPECT_EQ(sizeOf(e), s.accepted ? s.proposed : before) << text(s.proposed);
    }
    const struct {
      ViewRect proposed, fitted;
    } fits[] = {
        {{0, 0, 100000, 1}, {0, 0, c.maxWidth, c.maxHeight}},
        {{0, 0, 1, 1}, {0, 0, c.minWidth, c.minHeight}},
        {{0, 0, c.defaultWidth, 100000}, {0, 0, c.maxWidth, c.maxHeight}},  // only the height moved
        {{0, 0, c.defaultWidth, 1},
         {0, 0, SizeRules::at(c.factor).fit(std::lround(c.minHeight * 648.0 / 424)),
          SizeRules::heightFor(SizeRules::at(c.factor).fit(std::lround(c.minHeight * 648.0 / 424)))}},
    };
    for (const auto& f : fits) {
      ViewRect r = f.proposed;
      EXPECT_EQ(e.checkSizeConstraint(&r), kResultOk);
      EXPECT_EQ(r, f.fitted) << text(f.proposed);
      EXPECT_EQ(e.onSize(&r), kResultOk) << text(r);  // every answer is a size the view takes
      ViewRect back(0, 0, c.defaultWidth, c.defaultHeight);
      ASSERT_EQ(e.onSize(&back), kResultOk);
    }
  }
}

TEST(EditorScale, RefusedFactorsChangeNothing) {
  const float refused[] = {0.0f,
                           -1.0f,
                           0.5f,
                           0.999f,
                           3.5f,
                           3.001f,
                           std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity()};
  EditorRig rig;
  Editor& e = *rig.editor;
  auto* frame = new FakeFrame;
  e.setFrame(frame);
  for (float f : refused) {
    EXPECT_EQ(e.setContentScaleFactor(f), kResultFalse) << f;
    EXPECT_EQ(sizeOf(e), ViewRect(0, 0, 648, 424)) << f;
    EXPECT_EQ(e.scale, 1.0) << f;
    EXPECT_FALSE(e.hostScale) << f;  // the system's factor is still followed
  }
  EXPECT_TRUE(frame->requests.empty());
  EXPECT_TRUE(rig.window.resizes.empty());
  e.setFrame(nullptr);
  frame->release();
}

TEST_F(EditorTest, ContentScaleSupportIsAnInterfaceOfTheView) {
  void* found = nullptr;
  ASSERT_EQ(editor->queryInterface(Steinberg::IPlugViewContentScaleSupport_iid, &found), kResultOk);
  ASSERT_EQ(found, static_cast<IPlugViewContentScaleSupport*>(editor));
  auto* support = static_cast<IPlugViewContentScaleSupport*>(found);
  EXPECT_EQ(editor->refCount(), 2);
  // Back to the view through the second interface, and the same count.
  void* view = nullptr;
  ASSERT_EQ(support->queryInterface(Steinberg::IPlugView_iid, &view), kResultOk);
  EXPECT_EQ(view, static_cast<Steinberg::IPlugView*>(editor));
  EXPECT_EQ(editor->refCount(), 3);
  static_cast<Steinberg::IPlugView*>(view)->release();
  EXPECT_EQ(support->setContentScaleFactor(1.5f), kResultOk);
  EXPECT_EQ(editor->scale, 1.5);
  EXPECT_EQ(support->release(), 1u);
}

// ---- A new factor on an attached view ----

TEST_F(EditorTest, NewFactorKeepsTheZoomAndAsksTheFrame) {
  ViewRect zoomed(0, 0, 764, 500);
  ASSERT_EQ(editor->onSize(&zoomed), kResultOk);
  auto* frame = new FakeFrame;
  frame->apply = true;
  editor->setFrame(frame);
  const struct {
    float factor;
    ViewRect asked;
  } steps[] = {
      {1.5f, {0, 0, 1146, 750}},  // 764 / 648 of 972
      {3.0f, {0, 0, 2292, 1500}},
      {1.0f, {0, 0, 764, 500}},
  };
  for (const auto& s : steps) {
    ASSERT_EQ(editor->setContentScaleFactor(s.factor), kResultOk);
    ASSERT_FALSE(frame->requests.empty());
    EXPECT_EQ(frame->requests.back(), s.asked) << s.factor;
    EXPECT_EQ(sizeOf(*editor), s.asked) << s.factor;
    EXPECT_EQ(window.resizes.back(), std::make_pair(s.asked.right, s.asked.bottom));
  }
  EXPECT_EQ(frame->requests.size(), 3u);
  EXPECT_EQ(editor->setContentScaleFactor(1.0f), kResultOk);  // the same factor: nothing to ask
  EXPECT_EQ(frame->requests.size(), 3u);

  // A host that does not follow its request leaves the size as it was, while the rules
  // move on.
  frame->apply = false;
  ASSERT_EQ(editor->setContentScaleFactor(2.0f), kResultOk);
  EXPECT_EQ(frame->requests.back(), ViewRect(0, 0, 1528, 1000));
  EXPECT_EQ(sizeOf(*editor), ViewRect(0, 0, 764, 500));
  ViewRect r(0, 0, 764, 500);
  editor->checkSizeConstraint(&r);
  EXPECT_EQ(r, ViewRect(0, 0, 1102, 721));
  editor->setFrame(nullptr);
  frame->release();
}

TEST_F(EditorTest, NewFactorWithoutAFrameResizesTheWindowItself) {
  ASSERT_EQ(editor->setContentScaleFactor(1.5f), kResultOk);
  ASSERT_EQ(window.resizes.size(), 1u);
  EXPECT_EQ(window.resizes.back(), std::make_pair(972, 636));
  EXPECT_EQ(sizeOf(*editor), ViewRect(0, 0, 972, 636));
  window.resizeWorks = false;  // a window that cannot: the size stays
  ASSERT_EQ(editor->setContentScaleFactor(2.0f), kResultOk);
  EXPECT_EQ(sizeOf(*editor), ViewRect(0, 0, 972, 636));
}

TEST_F(EditorTest, HostThatLetsGoOfTheViewInsideTheFactorsResizeIsSafe) {
  auto* frame = new FakeFrame;
  frame->inside = [this] { releaseView(); };
  editor->setFrame(frame);
  Editor* view = editor;
  view->addRef();  // the host's reference for the call
  EXPECT_EQ(view->setContentScaleFactor(2.0f), kResultOk);
  EXPECT_EQ(view->refCount(), 1);
  view->release();  // the view goes here, and gives the frame back
  EXPECT_EQ(frame->count(), 1);
  frame->release();
}

// ---- The system's factor ----

TEST(EditorScale, SystemFactorIsTakenAtAttachUnlessTheHostSetOne) {
  {
    EditorRig rig(false);
    rig.window.scale = 2;
    ASSERT_EQ(rig.editor->attached(rig.parent, kPlatformType), kResultOk);
    EXPECT_EQ(sizeOf(*rig.editor), ViewRect(0, 0, 1296, 848));  // no frame: the window resized itself
    EXPECT_EQ(rig.window.resizes.back(), std::make_pair(1296, 848));
    // The system's factor changes: followed.
    rig.window.scale = 1.25;
    rig.editor->followSystemScale();
    EXPECT_EQ(sizeOf(*rig.editor), ViewRect(0, 0, 810, 530));
  }
  {
    // With a frame the host is asked.
    EditorRig rig(false);
    auto* frame = new FakeFrame;
    frame->apply = true;
    rig.editor->setFrame(frame);
    rig.window.scale = 1.5;
    ASSERT_EQ(rig.editor->attached(rig.parent, kPlatformType), kResultOk);
    ASSERT_EQ(frame->requests.size(), 1u);
    EXPECT_EQ(frame->requests[0], ViewRect(0, 0, 972, 636));
    EXPECT_EQ(sizeOf(*rig.editor), ViewRect(0, 0, 972, 636));
    rig.editor->setFrame(nullptr);
    frame->release();
  }
  {
    // A host's factor wins, before attaching or after.
    EditorRig rig(false);
    rig.window.scale = 2;
    ASSERT_EQ(rig.editor->setContentScaleFactor(1.5f), kResultOk);
    ASSERT_EQ(rig.editor->attached(rig.parent, kPlatformType), kResultOk);
    EXPECT_EQ(sizeOf(*rig.editor), ViewRect(0, 0, 972, 636));
    EXPECT_TRUE(rig.window.resizes.empty());
    rig.window.scale = 3;
    rig.editor->followSystemScale();
    EXPECT_EQ(rig.editor->scale, 1.5);
  }
  {
    EditorRig rig(false);
    rig.window.scale = 2;
    ASSERT_EQ(rig.editor->attached(rig.parent, kPlatformType), kResultOk);
    ASSERT_EQ(rig.editor->setContentScaleFactor(1.0f), kResultOk);
    EXPECT_EQ(sizeOf(*rig.editor), ViewRect(0, 0, 648, 424));
    rig.window.scale = 3;
    rig.editor->followSystemScale();
    EXPECT_EQ(sizeOf(*rig.editor), ViewRect(0, 0, 648, 424));
  }
}

TEST(EditorScale, SystemFactorOutsideTheRangeIsIgnored) {
  for (double bad : {0.0, 0.5, 4.0, std::numeric_limits<double>::quiet_NaN()}) {
    EditorRig rig(false);
    rig.window.scale = bad;
    ASSERT_EQ(rig.editor->attached(rig.parent, kPlatformType), kResultOk);
    EXPECT_EQ(rig.editor->scale, 1.0) << bad;
    EXPECT_EQ(sizeOf(*rig.editor), ViewRect(0, 0, 648, 424)) << bad;
  }
}

// ---- The grip at a factor, and the size it chose kept ----

TEST_F(EditorTest, GripFollowsTheFactorsRules) {
  auto* frame = new FakeFrame;
  frame->apply = true;
  editor->setFrame(frame);
  ASSERT_EQ(editor->setContentScaleFactor(2.0f), kResultOk);
  ASSERT_EQ(sizeOf(*editor), ViewRect(0, 0, 1296, 848));
  // The grip's corner in design units is where it always is; the pointer's pixels are
  // twice as many.
  const auto grip = [](int sx, int sy) { return Editor::Pointer{630, 400, true, false, sx, sy}; };
  downAt(grip(2000, 1400));
  ASSERT_TRUE(editor->resizing);
  moveAt(grip(2100, 1400));  // 100 pixels: 70 pixels wider, as at any factor
  EXPECT_EQ(frame->requests.back(), ViewRect(0, 0, 1366, 894));
  moveAt(grip(-9000, 1400));
  EXPECT_EQ(frame->requests.back(), ViewRect(0, 0, 1102, 721));
  moveAt(grip(9000, 9000));
  EXPECT_EQ(frame->requests.back(), ViewRect(0, 0, 2592, 1696));
  up();
  editor->setFrame(nullptr);
  frame->release();
}

TEST(EditorScale, SizeChosenWithTheGripIsKeptForTheNextEditor) {
  EditorRig rig;
  auto* frame = new FakeFrame;
  frame->apply = true;
  rig.editor->setFrame(frame);
  // Sizes the host sets on its own and factor changes are not the user's choice.
  ViewRect hostSize(0, 0, 1000, SizeRules::heightFor(1000));
  ASSERT_EQ(rig.editor->onSize(&hostSize), kResultOk);
  EXPECT_EQ(rig.controller->editorZoom, 1.0);
  const auto grip = [](int sx, int sy) { return Editor::Pointer{630, 400, true, false, sx, sy}; };
  rig.downAt(grip(1000, 700));
  rig.moveAt(grip(1100, 800));  // + 116: 1116 x 730
  rig.up();
  ASSERT_EQ(sizeOf(*rig.editor), ViewRect(0, 0, 1116, 730));
  EXPECT_DOUBLE_EQ(rig.controller->editorZoom, 1116.0 / 648);
  ASSERT_EQ(rig.editor->setContentScaleFactor(1.5f), kResultOk);
  EXPECT_DOUBLE_EQ(rig.controller->editorZoom, 1116.0 / 648);
  rig.editor->setFrame(nullptr);
  frame->release();
  rig.releaseView();  // the editor is closed

  // The next editor of the controller opens at the chosen size, scaled by its own factor.
  Editor* again = new Editor(*rig.controller, EditorRig::platform);
  EXPECT_EQ(sizeOf(*again), ViewRect(0, 0, 1116, 730));
  ASSERT_EQ(again->setContentScaleFactor(1.5f), kResultOk);
  EXPECT_EQ(sizeOf(*again), ViewRect(0, 0, 1674, 1095));
  again->release();

  // As does the view the host asks the controller for.
  Steinberg::IPlugView* view = rig.controller->createView("editor");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(sizeOf(*static_cast<Editor*>(view)), ViewRect(0, 0, 1116, 730));
  view->release();
}

TEST_F(EditorTest, SizeAHostGivesInsteadDuringTheGripDragIsKeptToo) {
  auto* frame = new FakeFrame;
  frame->inside = [this] {  // a host with a width step of its own
    ViewRect size(0, 0, 700, SizeRules::heightFor(700));
    editor->onSize(&size);
  };
  editor->setFrame(frame);
  downAt(Editor::Pointer{630, 400, true, false, 1000, 700});
  moveAt(Editor::Pointer{630, 400, true, false, 1100, 700});
  up();
  EXPECT_EQ(frame->requests.back(), ViewRect(0, 0, 718, 470));
  EXPECT_EQ(sizeOf(*editor), ViewRect(0, 0, 700, 458));
  EXPECT_DOUBLE_EQ(controller->editorZoom, 700.0 / 648);
  // Once the drag is over, the host's own sizes are not the user's.
  ViewRect other(0, 0, 900, SizeRules::heightFor(900));
  ASSERT_EQ(editor->onSize(&other), kResultOk);
  EXPECT_DOUBLE_EQ(controller->editorZoom, 700.0 / 648);
  editor->setFrame(nullptr);
  frame->release();
}

TEST_F(EditorTest, WindowPixelsMapToDesignUnitsAtEveryFactor) {
  for (const RulesCase& c : kRules) {
    ASSERT_EQ(editor->setContentScaleFactor(c.factor), kResultOk);
    ViewRect size(0, 0, c.defaultWidth, c.defaultHeight);
    ASSERT_EQ(editor->onSize(&size), kResultOk);
    // The same design points at every factor: the corners, and the Advanced button.
    EXPECT_EQ(editor->designX(0), 0);
    EXPECT_EQ(editor->designX(c.defaultWidth - 1), 647) << c.factor;
    EXPECT_EQ(editor->designY(c.defaultHeight - 1), 423) << c.factor;
    const int px = static_cast<int>(std::lround(kAdvancedX * c.factor)),
              py = static_cast<int>(std::lround(kFooterY * c.factor));
    EXPECT_EQ(editor->hit(editor->designX(px), editor->designY(py)), Editor::kAdvanced) << c.factor;
  }
}

// ---- The system's factor as the platforms read it ----

TEST(ScreenScale, DpiGivesQuarterSteps) {
  const struct {
    double dpi, scale;
  } cases[] = {
      {96, 1},  {120, 1.25},   {144, 1.5}, {168, 1.75},
      {192, 2}, {288, 3},      {384, 3},   {72, 1},
      {0, 1},   {-96, 1},      {100, 1},   {108, 1.25},  // 1.125 is halfway: up
      {107, 1}, {157.5, 1.75}, {1e300, 3}, {std::numeric_limits<double>::quiet_NaN(), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(screen::scaleForDpi(c.dpi), c.scale) << c.dpi;
}

TEST(ScreenScale, XftDpiFromTheResourceDatabase) {
  const struct {
    const char* resources;
    double dpi;
  } cases[] = {
      {"Xft.dpi:\t192\n", 192},
      {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 144},
      {"  Xft.dpi  :  120.5  \n", 120.5},
      {"Xft.dpi:\t96\r\n", 96},
      {"Xft.dpi:\t192", 192},  // no final newline
      {"", 0},
      {"Xft.dpix:\t192\n", 0},
      {"xft.dpi:\t192\n", 0},
      {"Xft.dpi:\n", 0},
      {"Xft.dpi:\tabc\n", 0},
      {"Xft.dpi:\t192x\n", 0},
      {"Xft.dpi\t192\n", 0},
      {"*dpi:\t192\n", 0},
      {"Xft.dpiScale:\t2\nXft.dpi:\t168\n", 168},
  };
  for (const auto& c : cases) EXPECT_EQ(screen::xftDpi(c.resources), c.dpi) << c.resources;
  EXPECT_EQ(screen::xftDpi(std::string(400, '9').insert(0, "Xft.dpi: ")), 0);  // not finite
}

}  // namespace
}  // namespace mirravox::test
