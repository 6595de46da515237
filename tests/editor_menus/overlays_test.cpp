// What the browser panel, the help bubble and the value menu draw, recorded through
// the drawing interface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording_graphics.h"
#include "rig.h"

namespace mirravox::test {
namespace {

namespace ui = vantel::ui;
using ui::RectF;
using ui::test::Drawn;
using ui::test::RecordingGraphics;

// Label colour of Undo Edit and Redo Edit while there is no step in that direction.
constexpr ui::Argb kGrey = 0xFF7D8891;

// Matches the whole string and gives the first such draw, or null, so null also serves as proof
// that a text was not drawn. The pointer leads into the recording: read it while g is alive.
const Drawn* textOf(const RecordingGraphics& g, const std::wstring& text) {
  for (const Drawn* d : g.all(Drawn::Op::Text))
    if (d->text == text) return d;
  return nullptr;
}

// How many faces were drawn into a cell: the cell clips to its rectangle once for its
// edges, a face clips to it once more.
int facesIn(const RecordingGraphics& g, const RectF& cell) {
  // A cell drawn without a face gives 0, one with a single face gives 1 (two clips). A cell that
  // was not drawn at all gives -1, so expecting 0 also checks that the cell is there.
  int clips = 0;
  for (const Drawn* d : g.all(Drawn::Op::ClipRect)) clips += d->rect == cell;
  return clips - 1;
}

// Bare file names with nothing on disk behind them, numbered from 1, so a row's text tells its
// place in the list: P19.mirravoxpreset is the nineteenth and reads P19.
std::vector<fs::path> fakePresets(int count) {
  std::vector<fs::path> paths;
  for (int i = 1; i <= count; ++i) paths.push_back(fs::path("P" + std::to_string(i) + ".mirravoxpreset"));
  return paths;
}

// ---- The browser panel ----

TEST(PresetPanel, EmptyUserTabShowsTheMessageAndTheActions) {
  Rig rig;
  Editor& e = *rig.editor;
  e.presetsOpen = true;
  e.userTab = true;
  RecordingGraphics g;
  e.paintPresets(g, menuTicks, 0);

  const Drawn* counter = textOf(g, L"1 / 1");
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->rect, (RectF{533, 50, 59, 21}));
  EXPECT_EQ(counter->colour, palette::Mist);
  EXPECT_TRUE(counter->style.centred);
  EXPECT_FALSE(counter->style.bold);
  const Drawn* message = textOf(g, L"No user presets yet. Save or import one below.");
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->rect, (RectF{201, 94, 417, 35}));
  EXPECT_EQ(message->style.size, 12);
  EXPECT_FALSE(message->style.centred);

  struct Action {
    const wchar_t* text;
    RectF rect;
  };
  // Two columns of 225.5 start at 184 and 409.5. A label is inset by 8 on both sides: 184 + 8 =
  // 192, 409.5 + 8 = 417.5, and 225.5 - 16 = 209.5 wide.
  const Action actions[] = {
      {L"Import / Load from File\u2026", {192, 316, 209.5f, 43}},
      {L"Save User Preset\u2026", {417.5f, 316, 209.5f, 43}},
      {L"Undo Edit", {192, 359, 209.5f, 26}},
      {L"Redo Edit", {417.5f, 359, 209.5f, 26}},
  };
  for (const Action& a : actions) {
    const Drawn* d = textOf(g, a.text);
    ASSERT_NE(d, nullptr) << a.text;
    EXPECT_EQ(d->rect, a.rect) << a.text;
    EXPECT_TRUE(d->style.bold) << a.text;
  }
  // Tabs, arrows, counter, message and the four actions: no rows.
  EXPECT_EQ(g.all(Drawn::Op::Text).size(), 10u);
  // The selection (item 0, Import) is lit and ringed.
  EXPECT_EQ(facesIn(g, {184, 316, 225.5f, 43}), 1);
  // The ring is stroked half a unit inside the cell, so {184, 316, 225.5, 43} becomes {184.5,
  // 316.5, 224.5, 42}.
  bool ringed = false;
  for (const Drawn* d : g.all(Drawn::Op::Rect))
    ringed |= d->rect == RectF{184.5f, 316.5f, 224.5f, 42} && d->pen.brush.colour == palette::OnRing;
  EXPECT_TRUE(ringed);
}

TEST(PresetPanel, PageCounterAndRowsOfEachPage) {
  struct Case {
    int count, page;
    const wchar_t* counter;
    int rows;
    const wchar_t* firstRow;
  };
  // A page holds 18 rows; the editor counts pages from 0, the counter from 1. With 40 presets,
  // page 2 comes after 2 * 18 = 36 rows, so it shows P37 to P40 under "3 / 3". Counts 18 and 19
  // sit on both sides of the first page break.
  const Case cases[] = {
      {18, 0, L"1 / 1", 18, L"P1"},  {19, 0, L"1 / 2", 18, L"P1"}, {19, 1, L"2 / 2", 1, L"P19"},
      {40, 1, L"2 / 3", 18, L"P19"}, {40, 2, L"3 / 3", 4, L"P37"},
  };
  Rig rig;
  Editor& e = *rig.editor;
  e.presetsOpen = true;
  e.userTab = true;
  for (const Case& k : cases) {
    e.userPresets = fakePresets(k.count);
    e.userPage = k.page;
    RecordingGraphics g;
    e.paintPresets(g, menuTicks, 0);
    EXPECT_NE(textOf(g, k.counter), nullptr) << k.counter;
    // Nine texts do not depend on the rows: two tabs, two arrows, the counter and four actions. A
    // row adds one, so 4 rows make 13.
    EXPECT_EQ(g.all(Drawn::Op::Text).size(), static_cast<std::size_t>(9 + k.rows)) << k.counter;
    const Drawn* first = textOf(g, k.firstRow);
    ASSERT_NE(first, nullptr) << k.counter;
    EXPECT_EQ(first->rect, (RectF{192, 73, 209.5f, 27})) << k.counter;
    EXPECT_EQ(first->colour, palette::Paper);
    EXPECT_EQ(textOf(g, L"No user presets yet. Save or import one below."), nullptr);
  }
}

TEST(PresetPanel, ListNamesAreCutAtThirtyUnits) {
  Rig rig;
  Editor& e = *rig.editor;
  e.userTab = true;
  e.userPresets = {fs::path("A Name That Runs Past The Thirty Unit Limit.mirravoxpreset")};
  RecordingGraphics g;
  // paintPresets draws even though presetsOpen was not set. The extension is dropped, and the
  // ellipsis counts towards the limit: 29 units of the name plus 1 make 30.
  e.paintPresets(g, menuTicks, 0);
  EXPECT_NE(textOf(g, L"A Name That Runs Past The Thi\u2026"), nullptr);
}

TEST(PresetPanel, UndoAndRedoAreGreyWhenUnavailable) {
  Rig rig;
  Editor& e = *rig.editor;
  Controller& c = rig.c();
  const auto colours = [&] {
    RecordingGraphics g;
    e.paintPresets(g, menuTicks, 0);
    return std::pair<ui::Argb, ui::Argb>{textOf(g, L"Undo Edit")->colour, textOf(g, L"Redo Edit")->colour};
  };
  using Pair = std::pair<ui::Argb, ui::Argb>;
  EXPECT_EQ(colours(), (Pair{kGrey, kGrey})) << "no history";
  // Two edits give a history of three states. One replay(false) steps back to the middle, a second
  // to the oldest, where Undo Edit goes grey.
  e.adjust(Direct, 0.5);
  e.adjust(Direct, 0.25);
  EXPECT_EQ(colours(), (Pair{palette::Paper, kGrey})) << "at the newest step";
  c.replay(false);
  EXPECT_EQ(colours(), (Pair{palette::Paper, palette::Paper})) << "in the middle";
  c.replay(false);
  EXPECT_EQ(colours(), (Pair{kGrey, palette::Paper})) << "at the oldest step";
}

TEST(PresetPanel, PageTurnFlashesTheArrowWhileAnimating) {
  const RectF previous{500, 47, 38, 26}, next{597, 47, 38, 26}, factory{184, 47, 97, 26},
      user{281, 47, 97, 26};
  struct Case {
    bool animate;
    std::uint64_t elapsed;
    int nextFaces;
  };
  // The flash lasts 360 ms: 359 still shows it, 360 does not. Without animation there is none,
  // even at 100.
  const Case cases[] = {{true, 100, 1}, {true, 359, 1}, {true, 360, 0}, {false, 100, 0}};
  for (const Case& k : cases) {
    Rig rig;
    Editor& e = *rig.editor;
    e.animate = k.animate;
    // Item -3 is the user tab and -5 the next arrow. Forty presets make three pages, so there is a
    // page to turn to. A new rig for each case starts without a flash left over from the last one.
    e.togglePresets();
    e.choosePreset(-3);
    e.userPresets = fakePresets(40);
    e.choosePreset(-5);
    ASSERT_EQ(e.pageTurn, -5);
    RecordingGraphics g;
    e.paintPresets(g, e.pageTurnTime + k.elapsed, 0.5);
    EXPECT_EQ(facesIn(g, next), k.nextFaces) << k.elapsed << (k.animate ? "" : " without animation");
    EXPECT_EQ(facesIn(g, previous), 0);
    EXPECT_EQ(facesIn(g, user), 1) << "a selected tab keeps its still face";
    EXPECT_EQ(facesIn(g, factory), 0);
  }
}

// ---- The help bubble ----

// The bubble's top left corner, read from its title box.
struct Corner {
  float x, y;
  bool operator==(const Corner&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in Corner's namespace.
// Without it a failed comparison prints raw bytes.
void PrintTo(const Corner& c, std::ostream* os) { *os << "(" << c.x << ", " << c.y << ")"; }

// The title is told apart by its size, 13, and its box sits 11 right of and 2 below the corner:
// (286, 209) gives (275, 207). The list is empty when no bubble was drawn.
std::vector<Corner> bubbles(const RecordingGraphics& g) {
  std::vector<Corner> found;
  for (const Drawn* d : g.all(Drawn::Op::Text))
    if (d->style.size == 13) found.push_back({d->rect.x - 11, d->rect.y - 2});
  return found;
}

class HelpTest : public RigTest {
 protected:
  // The moment is passed in, so menuTicks itself need not move. p is 0 with the detail panel
  // closed and 1 with it open.
  RecordingGraphics paint(std::uint64_t at, double p = 0) {
    RecordingGraphics g;
    editor->paintHelp(g, at, p);
    return g;
  }
  // Leaves the help state of a pointer that stopped at menuTicks. A control goes in target, a
  // voice point in voice, and -1 stands for none.
  void rest(int target, int voice) {
    editor->helpTarget = target;
    editor->helpVoice = voice;
    editor->helpTime = menuTicks;
  }
};

TEST_F(HelpTest, ShowsAfterHalfASecondOfRest) {
  rest(Direct, -1);
  EXPECT_TRUE(paint(menuTicks + 499).calls.empty());
  // Ticks are unsigned: a plain subtraction would wrap here to a huge rest and show the bubble.
  EXPECT_TRUE(paint(menuTicks - 1).calls.empty()) << "a rest that starts later";
  const RecordingGraphics g = paint(menuTicks + 500);
  ASSERT_EQ(g.all(Drawn::Op::FillPath).size(), 1u);
  EXPECT_EQ(g.all(Drawn::Op::FillPath)[0]->brush.colour, 0xFF1A2027u);
  EXPECT_EQ(g.all(Drawn::Op::PathStroke)[0]->pen.brush.colour, 0xFF6A7E8Fu);
  EXPECT_EQ(bubbles(g), (std::vector<Corner>{{275, 207}}));
  const Drawn* rule = g.all(Drawn::Op::Line).at(0);
  EXPECT_EQ(rule->a.x, 286);
  EXPECT_EQ(rule->a.y, 232);
  EXPECT_EQ(rule->b.x, 629);
  EXPECT_EQ(rule->pen.brush.colour, 0xFF384F5Eu);
}

TEST_F(HelpTest, PlacedAboveOrBelowAndKeptInside) {
  struct Case {
    const char* what;
    int target, voice;
    bool detail;
    double pan, level;  // of the voice, when there is one
    Corner corner;
  };
  // A voice point lies at y = 272 - 191 * level. The bubble goes 85 above it, or 17 below where
  // that is too high: 133/191 puts the point at 139, and 139 - 85 = 54 fits; 142/191 puts it at
  // 130, where 45 does not fit, so 130 + 17 = 147. Across, the corner is 4 right of the point,
  // kept between 12 and 275: pan 0.15 gives 44 + 0.15 * 560 + 4 = 132.
  const Case cases[] = {
      {"Direct knob", Direct, -1, false, 0, 0, {275, 207}},
      {"Stereo Width knob at the left edge", StereoWidth, -1, false, 0, 0, {12, 207}},
      {"voice at level 1 goes below", -1, 0, false, 0.15, 1.0, {132, 98}},
      {"voice at the right edge", -1, 1, false, 1.0, 1.0, {275, 98}},
      {"voice at level 0 stays above", -1, 2, false, 0.0, 0.0, {48, 187}},
      {"voice just low enough to stay above", -1, 3, false, 0.5, 133.0 / 191.0, {275, 54}},
      {"voice a little higher goes below", -1, 3, false, 0.5, 142.0 / 191.0, {275, 147}},
      {"Voice 1 Delay cell", Voice1Delay, -1, true, 0, 0, {68, 105}},
      {"Voice 4 Level cell", Voice4Level, -1, true, 0, 0, {275, 258}},
      {"Voice 1 enable cell", Voice1Enabled, -1, true, 0, 0, {12, 105}},
  };
  for (const Case& k : cases) {
    editor->detailOpen = k.detail;
    if (k.voice >= 0) {
      c().values[Editor::voiceBase(k.voice) + 2] = k.pan;
      c().values[Editor::voiceBase(k.voice) + 3] = k.level;
    }
    rest(k.target, k.voice);
    EXPECT_EQ(bubbles(paint(menuTicks + 500, k.detail ? 1 : 0)), (std::vector<Corner>{k.corner})) << k.what;
  }
}

TEST_F(HelpTest, TextsForEachKindOfControl) {
  struct Case {
    int target, voice;
    const wchar_t* title;
    const wchar_t* description;
  };
  const Case cases[] = {
      {Voice3Delay, -1, L"Voice 3 Delay  |  20ms", L"Sets how late this copy arrives after the dry signal."},
      {Voice3Detune, -1, nullptr, L"Shifts this copy up or down in pitch."},
      {Voice2Pan, -1, L"Voice 2 Pan  |  R 70",
       L"Moves this copy left or right before Stereo Width is applied."},
      {Voice4Level, -1, nullptr, L"Sets the loudness of this copy only."},
      {Direct, -1, L"Direct  |  100%", L"Sets how much original, unprocessed signal comes through."},
      {StereoWidth, -1, nullptr, L"Changes the stereo spread of the doubles, not the dry signal."},
      {Voice3Enabled, -1, L"Voice 3 Enabled  |  On",
       L"Turns this copy on or off without changing its settings."},
      {-1, 0, L"Voice 1  |  Pan L 70  |  Level 100%", L"Drag left/right to pan and up/down to change level."},
  };
  editor->detailOpen = true;
  for (const Case& k : cases) {
    rest(k.target, k.voice);
    const RecordingGraphics g = paint(menuTicks + 500, 1);
    // Drawing order is title, description, then a last line of which just the colour is checked. A
    // null title in the table leaves the title's wording unchecked.
    const auto texts = g.all(Drawn::Op::Text);
    ASSERT_EQ(texts.size(), 3u) << k.description;
    if (k.title) {
      EXPECT_EQ(texts[0]->text, k.title);
    }
    EXPECT_TRUE(texts[0]->style.bold);
    EXPECT_EQ(texts[1]->text, k.description);
    EXPECT_EQ(texts[1]->colour, palette::Paper);
    EXPECT_EQ(texts[2]->colour, palette::Mist);
  }
}

TEST_F(HelpTest, NoneForFooterControlsOrWhileSomethingElseRuns) {
  // 600 ms is past the delay, so the target alone keeps the bubble away. The cast gives the braced
  // list the single element type it needs.
  for (int target : {static_cast<int>(Bypass), Editor::kAdvanced, Editor::kPresetBrowser}) {
    rest(target, -1);
    EXPECT_TRUE(paint(menuTicks + 600).calls.empty()) << target;
  }
  rest(-1, -1);
  EXPECT_TRUE(paint(menuTicks + 600).calls.empty()) << "no target";

  struct Blocker {
    const char* what;
    void (*set)(Editor&, bool on);
  };
  // Where a field holds an index, -1 means idle; 0 would not do, since voiceDrag 0 is already a
  // drag of the first voice.
  const Blocker blockers[] = {
      {"browser open", [](Editor& e, bool on) { e.presetsOpen = on; }},
      {"menu open", [](Editor& e, bool on) { e.menuControl = on ? Direct : -1; }},
      {"knob drag", [](Editor& e, bool on) { e.dragParam = on ? Direct : -1; }},
      {"voice drag", [](Editor& e, bool on) { e.voiceDrag = on ? 0 : -1; }},
      {"resizing", [](Editor& e, bool on) { e.resizing = on; }},
  };
  for (const Blocker& b : blockers) {
    rest(Direct, -1);
    b.set(*editor, true);
    EXPECT_TRUE(paint(menuTicks + 600).calls.empty()) << b.what;
    // Painting again with the state cleared shows that it alone held the bubble back, and that the
    // rest survived it.
    b.set(*editor, false);
    EXPECT_FALSE(paint(menuTicks + 600).calls.empty()) << b.what;
  }
}

// ---- The value menu ----

TEST(MenuPaint, EntryShowsTheTextAndWhetherItParsed) {
  Rig rig;
  Editor& e = *rig.editor;
  e.openOwnMenu(Voice1Delay, 100, 150);
  // The entry starts empty, so the two typed digits are all it holds; the bar in "35|" is added
  // when it is drawn.
  e.beginValue();
  e.typeValue(L'3');
  e.typeValue(L'5');
  for (bool invalid : {false, true}) {
    e.entryInvalid = invalid;
    RecordingGraphics g;
    e.paintMenu(g);
    const Drawn* label = textOf(g, L"Voice 1 Delay");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->rect, (RectF{109, 153, 152, 16}));
    const Drawn* text = textOf(g, L"35|");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->rect, (RectF{113, 169, 144, 24}));
    EXPECT_EQ(text->style.face, ui::TextStyle::Face::Readout);
    const Drawn* state = textOf(g, invalid ? L"Enter a number" : L"Apply  /  Enter");
    ASSERT_NE(state, nullptr) << invalid;
    EXPECT_EQ(state->rect, (RectF{109, 194, 152, 20}));
    EXPECT_EQ(textOf(g, invalid ? L"Apply  /  Enter" : L"Enter a number"), nullptr) << invalid;
    bool box = false;
    for (const Drawn* d : g.all(Drawn::Op::FillRect))
      box |= d->rect == RectF{109, 170, 152, 23} && d->brush.colour == 0xFF151B1Fu;
    EXPECT_TRUE(box);
  }
}

TEST(MenuPaint, KnobsOfferEntryTogglesOnlyReset) {
  struct Case {
    int control;
    bool enter;
    float resetTop;
  };
  // The menu's top is at 150: Enter value starts at 152, the dividing line is at 180 and Reset
  // starts at 181. Without the first entry Reset moves up to 152, while the menu keeps its height
  // of 68.
  const Case cases[] = {
      {StereoWidth, true, 181},    {Voice4Delay, true, 181}, {Voice1Enabled, false, 152},
      {Voice4Enabled, false, 152}, {Bypass, false, 152},
  };
  for (const Case& k : cases) {
    Rig rig;
    Editor& e = *rig.editor;
    e.openOwnMenu(k.control, 100, 150);
    RecordingGraphics g;
    e.paintMenu(g);
    ASSERT_EQ(g.all(Drawn::Op::FillRect).size(), 1u);
    EXPECT_EQ(g.all(Drawn::Op::FillRect)[0]->rect, (RectF{100, 150, 170, 68}));
    EXPECT_EQ(g.all(Drawn::Op::Rect).at(0)->rect, (RectF{100.5f, 150.5f, 169, 67}));
    const auto texts = g.all(Drawn::Op::Text);
    ASSERT_EQ(texts.size(), k.enter ? 2u : 1u) << labels[k.control];
    if (k.enter) {
      EXPECT_EQ(texts[0]->text, L"Enter value");
      EXPECT_EQ(texts[0]->rect, (RectF{112, 152, 146, 27}));
      ASSERT_EQ(g.all(Drawn::Op::Line).size(), 1u);
      EXPECT_EQ(g.all(Drawn::Op::Line)[0]->a.y, 180);
    } else {
      EXPECT_TRUE(g.all(Drawn::Op::Line).empty()) << labels[k.control];
    }
    EXPECT_EQ(texts.back()->text, L"Reset to default");
    EXPECT_EQ(texts.back()->rect, (RectF{112, k.resetTop, 146, 29})) << labels[k.control];
  }
}

}  // namespace
}  // namespace mirravox::test
