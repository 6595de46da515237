// Where things sit in the design space and what lies under a point: control hit
// testing in both panel states, the panel's open fraction, voice picking and the
// preset browser items.
#include <string>

#include "editor/fixture.h"

namespace mirravox::test {
namespace {

struct HitCase {
  int x, y;
  int closed, open;  // hit() with the detail panel closed and open
};

TEST_F(EditorTest, HitFindsTheControlUnderAPointInBothPanelStates) {
  const HitCase cases[] = {
      // Header button, footer buttons and the gap of the resize grip, whatever the panel does.
      {500, 10, Editor::kPresetBrowser, Editor::kPresetBrowser},
      {480, 0, Editor::kPresetBrowser, Editor::kPresetBrowser},
      {647, 50, Editor::kPresetBrowser, Editor::kPresetBrowser},
      {479, 10, -1, -1},
      {648, 10, -1, -1},
      {500, -1, -1, -1},
      {600, 400, Bypass, Bypass},
      {581, 386, Bypass, Bypass},
      {622, 423, Bypass, Bypass},
      {580, 386, Editor::kAdvanced, Editor::kAdvanced},
      {480, 423, Editor::kAdvanced, Editor::kAdvanced},
      {623, 400, -1, -1},  // the power button ends where the grip begins
      {600, 424, -1, -1},
      {479, 400, -1, -1},
      // Knob strip while closed, voice and enable cells while open.
      {100, 300, StereoWidth, Voice3Delay},
      {400, 300, Direct, Voice3Pan},
      {10, 300, StereoWidth, Voice3Enabled},
      {0, 284, StereoWidth, Voice3Enabled},
      {323, 385, StereoWidth, Voice4Detune},
      {324, 284, Direct, Voice3Detune},
      {647, 385, Direct, -1},
      {643, 385, Direct, Voice4Level},
      {500, 385, Direct, Voice4Level},
      {100, 283, -1, Voice2Delay},
      {60, 190, -1, Voice1Delay},
      {56, 182, -1, Voice1Delay},
      {55, 182, -1, Voice1Enabled},
      {202, 182, -1, Voice1Delay},
      {203, 182, -1, Voice1Detune},
      {643, 182, -1, Voice1Level},
      {644, 182, -1, -1},
      {10, 181, -1, -1},  // the panel's title band
      {10, 385, StereoWidth, Voice4Enabled},
      {10, 386, -1, -1},  // footer, left of the buttons
      {300, 100, -1, -1},
  };
  for (bool open : {false, true}) {
    editor->detailOpen = open;
    for (const HitCase& c : cases) {
      EXPECT_EQ(editor->hit(c.x, c.y), open ? c.open : c.closed)
          << "(" << c.x << ", " << c.y << ") panel " << (open ? "open" : "closed");
    }
  }
}

TEST(EditorLayout, EveryControlIsHitInsideItsOwnBoundsOnly) {
  // Each control's rectangle, probed at its corners just inside and just outside.
  EditorRig rig(false);
  Editor& e = *rig.editor;
  for (int id = 0; id <= Editor::kPresetBrowser; ++id) {
    const bool knob = id == Direct || id == StereoWidth;
    const bool panelOnly = !knob && id != Bypass && id < Editor::kAdvanced;
    e.detailOpen = panelOnly;
    const Box b = Editor::bounds(id);
    const int left = static_cast<int>(b.x), top = static_cast<int>(b.y);
    const int right = static_cast<int>(b.x + b.w) - 1, bottom = static_cast<int>(b.y + b.h) - 1;
    SCOPED_TRACE("control " + std::to_string(id));
    EXPECT_EQ(e.hit(left, top), id);
    EXPECT_EQ(e.hit(right, bottom), id);
    EXPECT_NE(e.hit(right + 1, bottom), id);
    EXPECT_NE(e.hit(left, bottom + 1), id);
    if (left > 0) {
      EXPECT_NE(e.hit(left - 1, top), id);
    }
    if (top > 0) {
      EXPECT_NE(e.hit(left, top - 1), id);
    }
  }
  EXPECT_EQ(Editor::bounds(-1), Editor::bounds(Bypass));
  EXPECT_EQ(Editor::bounds(25), Editor::bounds(Bypass));
}

TEST_F(EditorTest, PanelFractionMovesFromWhereItWasOver570Milliseconds) {
  EXPECT_EQ(editor->panelFraction(ticks), 0.0f);
  ticks = 5000;
  editor->toggle();  // opens
  EXPECT_EQ(editor->panelFraction(5000), 0.0f);
  EXPECT_FLOAT_EQ(editor->panelFraction(5285), 0.5f);
  EXPECT_EQ(editor->panelFraction(5570), 1.0f);
  EXPECT_EQ(editor->panelFraction(9000), 1.0f);
  // A tick before the toggle time (a clock that went back) counts as finished.
  EXPECT_EQ(editor->panelFraction(4999), 1.0f);

  // Closing half way reverses from the fraction reached.
  ticks = 5285;
  editor->toggle();
  EXPECT_FLOAT_EQ(editor->panelFrom, 0.5f);
  EXPECT_FLOAT_EQ(editor->panelFraction(5285), 0.5f);
  EXPECT_FLOAT_EQ(editor->panelFraction(5570), 0.25f);
  EXPECT_EQ(editor->panelFraction(5855), 0.0f);
  EXPECT_EQ(editor->panelFraction(5284), 0.0f);

  // Without animations the panel is where it is going at once.
  editor->animate = false;
  ticks = 6000;
  editor->toggle();
  EXPECT_EQ(editor->panelFraction(6000), 1.0f);
}

TEST_F(EditorTest, VoiceAtFindsAVoiceWithinFifteenUnits) {
  // Voice 1 at pan 0.15, level 1.0 sits at (128, 81) with the panel closed.
  const DesignPoint p = editor->voicePoint(0, 0.0);
  EXPECT_FLOAT_EQ(p.x, 128.0f);
  EXPECT_FLOAT_EQ(p.y, 81.0f);
  EXPECT_EQ(editor->voiceAt(128, 81), 0);
  EXPECT_EQ(editor->voiceAt(128, 96), 0);  // 15 units: still on it
  EXPECT_EQ(editor->voiceAt(143, 81), 0);
  EXPECT_EQ(editor->voiceAt(128, 97), -1);  // 16 units
  EXPECT_EQ(editor->voiceAt(144, 81), -1);
  EXPECT_EQ(editor->voiceAt(kVoice2X, kVoice2Y), 1);

  // A voice on the floor: 272 closed; the field ends at 284.
  controller->values[Voice1Level] = 0.0;
  EXPECT_EQ(editor->voiceAt(128, 272), 0);
  EXPECT_EQ(editor->voiceAt(128, 283), 0);
  EXPECT_EQ(editor->voiceAt(128, 284), -1);
}

TEST_F(EditorTest, VoiceAtFollowsTheOpeningPanelAndIgnoresWhatItCovers) {
  controller->values[Voice1Level] = 0.0;
  ticks = 2000;
  editor->toggle();                          // opening: at this tick the floor is still at 272
  EXPECT_EQ(editor->voiceAt(128, 272), -1);  // below the panel's top edge, though the voice is there
  EXPECT_EQ(editor->voiceAt(kVoice2X, kVoice2Y), 1);

  ticks = 2570;  // open: the floor line is 148, the field ends at 160
  const DesignPoint p = editor->voicePoint(0, 1.0);
  EXPECT_FLOAT_EQ(p.y, 148.0f);
  EXPECT_EQ(editor->voiceAt(128, 148), 0);
  EXPECT_EQ(editor->voiceAt(128, 159), 0);
  EXPECT_EQ(editor->voiceAt(128, 160), -1);
  controller->values[Voice1Level] = 1.0;
  EXPECT_EQ(editor->voiceAt(128, 81), 0);
  EXPECT_EQ(editor->voiceAt(128, 66), 0);
}

TEST_F(EditorTest, PickVoiceCyclesThroughStackedVoices) {
  // Voice 3 placed exactly on voice 1; voice 2 elsewhere.
  controller->values[Voice3Pan] = controller->values[Voice1Pan];
  controller->values[Voice3Level] = controller->values[Voice1Level];
  EXPECT_EQ(editor->voiceAt(128, 81), 2);  // equal distances: the later voice
  EXPECT_EQ(editor->pickVoice(128, 81), 2);
  EXPECT_EQ(editor->pickVoice(128, 81), 0);
  EXPECT_EQ(editor->pickVoice(129, 82), 2);
  EXPECT_EQ(editor->pickVoice(128, 81), 0);
  EXPECT_EQ(editor->lastPicked, 0);

  // A miss leaves the memory alone; a single voice is always itself.
  EXPECT_EQ(editor->pickVoice(300, 200), -1);
  EXPECT_EQ(editor->lastPicked, 0);
  EXPECT_EQ(editor->pickVoice(kVoice2X, kVoice2Y), 1);
  EXPECT_EQ(editor->pickVoice(kVoice2X, kVoice2Y), 1);
  // After voice 2, the stack answers with the next one in voice order.
  EXPECT_EQ(editor->pickVoice(128, 81), 2);

  // Voices within 3 units of each other count as stacked; 4 apart they do not.
  controller->values[Voice3Pan] = controller->values[Voice1Pan] + 2.5 / 560.0;
  editor->lastPicked = -1;
  EXPECT_EQ(editor->pickVoice(128, 81), 0);
  EXPECT_EQ(editor->pickVoice(128, 81), 2);
  controller->values[Voice3Pan] = controller->values[Voice1Pan] + 4.0 / 560.0;
  EXPECT_EQ(editor->pickVoice(128, 81), 0);
  EXPECT_EQ(editor->pickVoice(128, 81), 0);
}

struct PresetCase {
  int x, y, item;
};

void expectItems(const Editor& e, std::initializer_list<PresetCase> cases, const char* where) {
  for (const PresetCase& c : cases) {
    EXPECT_EQ(e.presetAt(c.x, c.y), c.item) << where << " (" << c.x << ", " << c.y << ")";
  }
}

TEST_F(EditorTest, PresetAtOnTheFactoryTab) {
  EXPECT_EQ(editor->presetCount(), 17);
  expectItems(*editor,
              {
                  {200, 80, 0},   {420, 80, 9},   {409, 80, 0},    // the columns meet at 409.5
                  {410, 80, 9},   {200, 289, 8},  {420, 289, -1},  // the right column has eight rows only
                  {420, 262, 16}, {200, 330, 17},                  // Import
                  {420, 330, 18},                                  // Save
                  {200, 370, 19},                                  // Undo
                  {420, 370, 20},                                  // Redo
                  {634, 384, 20},                                  // Redo's last pixel
                  {635, 370, -1},                                  // right of the panel
                  {200, 385, -1},                                  // below the panel
                  {183, 80, -1},                                   // left of it
                  {200, 60, -2},                                   // Factory tab
                  {300, 60, -3},                                   // User tab
                  {185, 72, -2},  {185, 73, 0},   {510, 60, -1},   // page buttons exist on the User tab only
                  {600, 60, -1},
              },
              "factory");
}

TEST_F(EditorTest, PresetAtOnTheUserTabPages) {
  editor->userPresets.assign(20, std::filesystem::path("preset.mirravoxpreset"));
  editor->userTab = true;

  editor->userPage = 0;
  EXPECT_EQ(editor->presetCount(), 18);
  expectItems(*editor,
              {
                  {510, 60, -4},
                  {600, 60, -5},
                  {634, 60, -5},
                  {635, 60, -1},
                  {499, 60, -1},
                  {200, 80, 0},
                  {420, 289, 17},
                  {200, 330, 18},  // Import
                  {420, 370, 21},  // Redo
              },
              "user page 0");
  const Box import0 = editor->presetBounds(18);
  EXPECT_EQ(import0, (Box{184, 316, 225.5f, 43}));

  editor->userPage = 1;
  EXPECT_EQ(editor->presetCount(), 2);
  expectItems(*editor,
              {
                  {200, 80, 0},
                  {200, 107, 1},
                  {200, 127, -1},  // no third row
                  {420, 80, -1},
                  {184, 316, 2},  // Import moved up to item n = 2
                  {420, 330, 3},
                  {200, 370, 4},
                  {420, 370, 5},
                  {510, 60, -4},
              },
              "user page 1");
  EXPECT_EQ(editor->presetBounds(2), import0);
  EXPECT_EQ(editor->presetBounds(6), Box{});

  // A page past the end, and an empty list, have no rows at all.
  editor->userPage = 2;
  EXPECT_EQ(editor->presetCount(), 0);
  EXPECT_EQ(editor->presetAt(200, 80), -1);
  EXPECT_EQ(editor->presetAt(200, 330), 0);
  editor->userPresets.clear();
  editor->userPage = 0;
  EXPECT_EQ(editor->presetCount(), 0);
}

}  // namespace
}  // namespace mirravox::test
