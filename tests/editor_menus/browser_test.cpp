// The preset browser driven by keys, clicks and the wheel: tabs and pages, choosing
// factory and user presets, undo and redo from the browser, and the names shown for
// preset files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "presets/factory_presets.h"
#include "rig.h"

namespace mirravox::test {
namespace {

using Steinberg::Vst::ParamID;

// A preset file name in the user folder.
fs::path userFile(const Rig& rig, const std::string& stem) {
  return rig.folder.presets() / (stem + ".mirravoxpreset");
}

// "Preset 01" .. "Preset <count>", each with its own values.
void writeNumbered(const Rig& rig, int first, int last) {
  // Both ends are included, so (1, 40) makes forty files, and a call with (4, 19) after one with
  // (1, 3) adds sixteen more beside the first three.
  for (int i = first; i <= last; ++i) {
    char stem[16];
    // The zero padding makes name order equal number order up to 99. The page tests count on that
    // to know which preset sits on a given row.
    std::snprintf(stem, sizeof stem, "Preset %02d", i);
    writePreset(userFile(rig, stem), presetValues(i));
  }
}

// Every entry but Bypass equals `preset` as a preset file stores it.
void expectApplied(const ParamValues& values, const ParamValues& preset) {
  for (int i = 0; i < kParamCount; ++i) {
    // Loading a preset leaves Bypass as it was, so callers that care about it compare that entry
    // themselves.
    if (i == Bypass) continue;
    // Rounding a value between 0 and 1 to a float moves it by at most about 3e-8, so the tolerance
    // accepts a value whether or not it went through a file.
    EXPECT_NEAR(values[i], static_cast<float>(preset[i]), 1e-7) << labels[i];
  }
}

// Forty files at 18 rows a page give pages of 18, 18 and 4 rows. One editor takes the whole key
// sequence, so each step starts from the state the step before it left.
TEST(BrowserPages, FortyUserPresetsTurnOverThreePages) {
  Rig rig;
  writeNumbered(rig, 1, 40);
  Editor& e = *rig.editor;
  e.togglePresets();
  ASSERT_TRUE(e.presetsOpen);
  ASSERT_FALSE(e.userTab);

  // One key press and the state expected right after it. The selection counts the rows of the
  // shown page first and then the four buttons Import, Save, Undo and Redo, so Redo is the row
  // count plus 3: 4 + 3 = 7 on the last User page, 17 + 3 = 20 on Factory.
  struct Step {
    const char* what;
    int key;
    bool handled;
    bool open, user;
    int page, rows, selection;
    // -5 after a turn forward, -4 after a turn back, -1 for none. It outlasts row moves and a page
    // key that has no page to go to; closing the browser resets it.
    int pageTurn;
    bool turned;  // a page turn started with this key
  };
  // The order matters. Closing and reopening keeps the tab and page but puts the selection back on
  // row 0, while choosing the User tab again goes back to page 0 as well.
  const Step steps[] = {
      {"User tab", vk::Right, true, true, true, 0, 18, 0, -1, false},
      {"down a row", vk::Down, true, true, true, 0, 18, 1, -1, false},
      {"next page", vk::Next, true, true, true, 1, 18, 0, -5, true},
      {"next to the last page", vk::Next, true, true, true, 2, 4, 0, -5, true},
      {"next on the last page", vk::Next, true, true, true, 2, 4, 0, -5, false},
      {"up from row 0 wraps to Redo", vk::Up, true, true, true, 2, 4, 7, -5, false},
      {"down from Redo wraps to row 0", vk::Down, true, true, true, 2, 4, 0, -5, false},
      {"previous page", vk::Prior, true, true, true, 1, 18, 0, -4, true},
      {"down a row", vk::Down, true, true, true, 1, 18, 1, -4, false},
      {"Tab closes", vk::Tab, true, false, true, 1, 18, 0, -1, false},
      {"Return on the button reopens where it was", vk::Return, true, true, true, 1, 18, 0, -1, false},
      {"down a row", vk::Down, true, true, true, 1, 18, 1, -1, false},
      {"the User tab again starts over", vk::Right, true, true, true, 0, 18, 0, -1, false},
      {"previous on the first page", vk::Prior, true, true, true, 0, 18, 0, -1, false},
      {"Factory tab", vk::Left, true, true, false, 0, 17, 0, -1, false},
      {"no pages on Factory", vk::Next, false, true, false, 0, 17, 0, -1, false},
      {"no pages on Factory", vk::Prior, false, true, false, 0, 17, 0, -1, false},
      {"up from row 0 wraps to Redo", vk::Up, true, true, false, 0, 17, 20, -1, false},
      {"other keys are not the browser's", vk::Home, false, true, false, 0, 17, 20, -1, false},
      {"Escape closes", vk::Escape, true, false, false, 0, 17, 0, -1, false},
  };
  for (const Step& s : steps) {
    // The clock moves before every key, so a time stamp from an earlier page turn cannot equal the
    // present tick and pass as a new turn below.
    menuTicks += 10;
    EXPECT_EQ(e.key(s.key, false), s.handled) << s.what;
    EXPECT_EQ(e.presetsOpen, s.open) << s.what;
    EXPECT_EQ(e.userTab, s.user) << s.what;
    EXPECT_EQ(e.userPage, s.page) << s.what;
    EXPECT_EQ(e.presetCount(), s.rows) << s.what;
    EXPECT_EQ(e.presetSelection, s.selection) << s.what;
    EXPECT_EQ(e.pageTurn, s.pageTurn) << s.what;
    EXPECT_EQ(e.pageTurnTime == menuTicks, s.turned) << s.what;
  }
  EXPECT_TRUE(rig.take().empty());
  EXPECT_EQ(e.note, L"");
}

TEST(BrowserPages, ReturnLoadsTheSelectedUserRowOfTheShownPage) {
  Rig rig;
  writeNumbered(rig, 1, 40);
  Editor& e = *rig.editor;
  // Set before the load and compared after it, because expectApplied skips this entry.
  rig.c().values[Bypass] = 1.0;
  e.togglePresets();
  // Right opens the User tab, two page keys reach page 2 and Down selects row 1. That is index 2 *
  // 18 + 1 = 37 counted from zero, hence Preset 38.
  for (int key : {vk::Right, vk::Next, vk::Next, vk::Down}) e.key(key, false);
  ASSERT_EQ(e.userPage, 2);
  ASSERT_EQ(e.presetSelection, 1);
  EXPECT_TRUE(e.key(vk::Return, false));

  EXPECT_FALSE(e.presetsOpen);
  EXPECT_EQ(e.note, L"User preset loaded");
  EXPECT_EQ(e.noteTime, menuTicks);
  EXPECT_EQ(rig.c().presetTitle, titleText(u"Preset 38"));
  expectApplied(rig.c().values, presetValues(38));
  EXPECT_EQ(rig.c().values[Bypass], 1.0) << "a preset never switches the power";
}

TEST(BrowserRows, FactoryRowFiveByClicks) {
  Rig rig;
  Editor& e = *rig.editor;
  rig.c().values[Bypass] = 1.0;
  rig.down(500, 10);  // the Preset Browser button
  ASSERT_TRUE(e.presetsOpen);
  // -3 is the User tab and -2 the Factory tab. The browser opens on Factory, so without this step
  // the click on the Factory tab would have nothing to change.
  e.choosePreset(-3);
  rig.down(200, 55);  // the Factory tab
  ASSERT_TRUE(e.presetsOpen);
  ASSERT_FALSE(e.userTab);
  // Moves the clock away from the opening clicks, so the note's time below has to come from the
  // load itself.
  menuTicks += 5;
  rig.down(250, 220);  // row 5: left column, sixth row

  const FactoryPreset& rap = factoryPresets[5];
  // Pins which preset row 5 is: a reordered factory table stops the test here, before the values
  // are compared.
  ASSERT_EQ(std::wstring(rap.name), L"Rap - Tight Double");
  expectApplied(rig.c().values, rap.values);
  EXPECT_EQ(rig.c().values[Bypass], 1.0);
  EXPECT_EQ(rig.c().presetTitle, titleText(u"Rap - Tight Double"));
  EXPECT_EQ(e.note, L"Factory preset loaded");
  EXPECT_EQ(e.noteTime, menuTicks);
  EXPECT_TRUE(e.noteShown(menuTicks + 2699));
  EXPECT_FALSE(e.presetsOpen);
  EXPECT_EQ(rig.c().historyPosition, 1u) << "one undo step for the whole preset";
}

TEST(BrowserRows, UserRowTitleIsCutToTwentySixUnits) {
  Rig rig;
  const std::string longName = "A Preset Name Thirty Units Xy";  // 29 characters
  // Written first but sorted last, so row 0 has to be the long name: the list goes by name, not by
  // order of creation.
  writePreset(userFile(rig, "Zulu"), presetValues(3));
  writePreset(userFile(rig, longName + "Z"), presetValues(5));
  Editor& e = *rig.editor;
  e.togglePresets();
  e.choosePreset(-3);
  ASSERT_EQ(e.presetCount(), 2);
  e.choosePreset(0);

  EXPECT_EQ(e.note, L"User preset loaded");
  // The Z makes the name 30 units long. The first 25 are kept and the ellipsis is the 26th.
  EXPECT_EQ(rig.c().presetTitle, titleText(u"A Preset Name Thirty Unit\u2026"));
  expectApplied(rig.c().values, presetValues(5));
}

// A row whose file went bad after the list was read.
TEST(BrowserRows, UnusableUserRowChangesNothing) {
  // A way to make a listed file unusable. The lambdas in the table capture nothing, which is what
  // lets them convert to a plain function pointer.
  struct Case {
    const char* what;
    void (*spoil)(const fs::path&);
  };
  const Case cases[] = {
      {"truncated", [](const fs::path& p) { fs::resize_file(p, kPresetFileSize - 1); }},
      {"one byte too long", [](const fs::path& p) { fs::resize_file(p, kPresetFileSize + 1); }},
      {"wrong magic", [](const fs::path& p) { writeBytes(p, std::string(kPresetFileSize, 'M')); }},
      {"value above 1",
       [](const fs::path& p) {
         // The magic and the length are right and the other values are 0.0, so the value for
         // Direct is the one thing left to reject.
         std::string bytes = "MXPSET01" + std::string(kPresetFileSize - 8, '\0');
         bytes[8 + 4 * Direct + 2] = '\xC0';  // 1.5f, little-endian: 00 00 C0 3F
         bytes[8 + 4 * Direct + 3] = '\x3F';
         writeBytes(p, bytes);
       }},
      {"deleted", [](const fs::path& p) { fs::remove(p); }},
      {"a folder in its place",
       [](const fs::path& p) {
         // The file has to go first, since a directory cannot be created where a regular file of
         // that name exists.
         fs::remove(p);
         fs::create_directory(p);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Rig rig;
    const fs::path file = userFile(rig, "Spoilt");
    writePreset(file, presetValues(9));
    rig.c().setPresetTitle(titleText(u"Before"));
    const ParamValues before = rig.c().values;
    Editor& e = *rig.editor;
    e.togglePresets();
    e.choosePreset(-3);
    ASSERT_EQ(e.presetCount(), 1);
    // This has to follow choosePreset(-3), which reads the folder. Were the file deleted earlier,
    // the list would be empty and item 0 would be the Import button instead of a row.
    k.spoil(file);
    e.choosePreset(0);

    EXPECT_EQ(e.note, L"Preset unavailable or invalid");
    EXPECT_EQ(rig.c().values, before);
    EXPECT_EQ(rig.c().presetTitle, titleText(u"Before"));
    EXPECT_TRUE(rig.take().empty());
    // A failed load closes the browser just as a successful one does; the note is what tells them
    // apart.
    EXPECT_FALSE(e.presetsOpen);
  }
}

TEST(BrowserRows, UndoAndRedoFromTheBrowser) {
  Rig rig;
  Editor& e = *rig.editor;
  Controller& c = rig.c();
  c.setPresetTitle(titleText(u"Warm"));

  // No history: both buttons close the browser and do nothing else.
  for (int item : {19, 20}) {
    e.togglePresets();
    e.choosePreset(item);
    EXPECT_FALSE(e.presetsOpen) << item;
    EXPECT_EQ(e.note, L"") << item;
    EXPECT_EQ(c.presetTitle, titleText(u"Warm")) << item;
    EXPECT_EQ(c.values, defaults) << item;
    EXPECT_TRUE(rig.take().empty()) << item;
  }

  e.adjust(Direct, 0.25);
  rig.take();
  // Set again after the edit, so that the empty title checked below is the work of the undo and
  // not of the edit.
  c.setPresetTitle(titleText(u"Warm"));

  e.togglePresets();
  menuTicks += 7;
  e.choosePreset(19);  // Undo on the Factory tab
  EXPECT_FALSE(e.presetsOpen);
  EXPECT_EQ(c.values[Direct], 1.0);
  EXPECT_EQ(e.note, L"Edit undone");
  EXPECT_EQ(e.noteTime, menuTicks);
  EXPECT_EQ(c.presetTitle, WideText());
  EXPECT_EQ(rig.take(), (std::vector<Call>{SG, B(Direct), P(Direct, 1.0), E(Direct), FG}));

  e.togglePresets();
  e.choosePreset(-3);  // an empty User tab: Redo is item 3
  ASSERT_EQ(e.presetCount(), 0);
  // The undo emptied the title, so it needs text again to show that a redo clears it too.
  c.setPresetTitle(titleText(u"Warm"));
  e.choosePreset(3);
  EXPECT_FALSE(e.presetsOpen);
  EXPECT_EQ(c.values[Direct], 0.25);
  EXPECT_EQ(e.note, L"Edit redone");
  EXPECT_EQ(c.presetTitle, WideText());
}

TEST(BrowserRows, ItemsBeyondTheButtonsDoNothing) {
  Rig rig;
  Editor& e = *rig.editor;
  struct Case {
    bool user;
    int item;
  };
  // The items lie just outside the valid ones: 21 is 17 rows plus 4 buttons, 4 is the same with no
  // rows, and -6 is one below the page codes -4 and -5. -1 stands for no item.
  for (const Case& k : {Case{false, -1}, Case{false, -6}, Case{false, 21}, Case{false, 1000}, Case{true, 4},
                        Case{true, -1}}) {
    e.togglePresets();
    e.choosePreset(k.user ? -3 : -2);
    ASSERT_EQ(e.presetCount(), k.user ? 0 : 17);
    e.choosePreset(k.item);
    // Undo and Redo close the browser even with no history, so staying open shows that the item
    // was ignored.
    EXPECT_TRUE(e.presetsOpen) << k.item;
    e.togglePresets();
  }
  EXPECT_EQ(e.note, L"");
  EXPECT_TRUE(rig.window.dialogs.empty());
  EXPECT_TRUE(rig.take().empty());
}

TEST(BrowserWheel, TurnsUserPagesOnly) {
  Rig rig;
  writeNumbered(rig, 1, 3);
  Editor& e = *rig.editor;
  e.togglePresets();

  // Factory: nothing at all.
  e.key(vk::Down, false);
  e.key(vk::Down, false);
  // The selection is on row 2 by now, so a reset to the first row would show, and the repaint
  // count reveals any needless redraw.
  const int repaints = rig.window.invalidations;
  for (int delta : {120, -120}) {
    // The wheel message counts as handled although nothing changes on this tab.
    EXPECT_TRUE(e.wheelMessage(delta));
    EXPECT_EQ(e.presetSelection, 2);
    EXPECT_EQ(e.userPage, 0);
    EXPECT_EQ(e.pageTurn, -1);
  }
  EXPECT_EQ(rig.window.invalidations, repaints);

  // One User page: only the selection goes back to the first row.
  e.choosePreset(-3);
  for (int delta : {-120, 120}) {
    // Moves off row 0 first; otherwise the return to the first row could not be seen.
    e.key(vk::Down, false);
    EXPECT_TRUE(e.wheelMessage(delta));
    EXPECT_EQ(e.presetSelection, 0) << delta;
    EXPECT_EQ(e.userPage, 0) << delta;
    EXPECT_EQ(e.pageTurn, -1) << delta;
  }

  // Two pages: down turns forward, up turns back.
  writeNumbered(rig, 4, 19);
  // Choosing the tab reads the folder again and finds the new files. Nineteen is 18 + 1, the
  // smallest number that needs a second page.
  e.choosePreset(-3);
  e.wheelMessage(-120);
  EXPECT_EQ(e.userPage, 1);
  EXPECT_EQ(e.pageTurn, -5);
  // Already on the last page, so another turn down stays there instead of running past the end.
  e.wheelMessage(-1);
  EXPECT_EQ(e.userPage, 1);
  e.wheelMessage(120);
  EXPECT_EQ(e.userPage, 0);
  EXPECT_EQ(e.pageTurn, -4);
  EXPECT_TRUE(e.presetsOpen);
}

TEST(BrowserClicks, OutsideEveryItemCloses) {
  Rig rig;
  writeNumbered(rig, 1, 2);
  Editor& e = *rig.editor;
  struct Case {
    const char* what;
    bool user;
    int x, y;
    bool staysOpen;
  };
  // The point 510, 55 appears for both tabs: on Factory it is no item and closes the browser, on
  // User it is the arrow, which keeps it open even with a single page to show.
  const Case cases[] = {
      {"left of the panel", false, 100, 200, false},
      {"right of the panel", false, 640, 200, false},
      {"below the panel", false, 250, 390, false},
      {"the Preset Browser button", false, 560, 20, false},
      {"where the arrow is on the User tab", false, 510, 55, false},
      {"the User tab", false, 300, 55, true},
      {"the previous-page arrow", true, 510, 55, true},
      {"the page counter", true, 560, 60, false},
      {"below two rows", true, 250, 200, false},
      {"a row", true, 250, 80, false},  // chosen, which also closes
  };
  for (const Case& k : cases) {
    // Closes what the case before may have left open, so that the next toggle is sure to open the
    // browser.
    if (e.presetsOpen) e.togglePresets();
    e.togglePresets();
    e.choosePreset(k.user ? -3 : -2);
    rig.down(k.x, k.y);
    EXPECT_EQ(e.presetsOpen, k.staysOpen) << k.what;
  }
  // The last case is the one that picks a row, so the note shows that it closed by loading a
  // preset and not because the click missed.
  EXPECT_EQ(e.note, L"User preset loaded");
}

TEST(BrowserClicks, FastDoubleClickOnTheButtonOpensThenCloses) {
  Rig rig;
  Editor& e = *rig.editor;
  rig.down(520, 20);
  EXPECT_TRUE(e.presetsOpen);
  EXPECT_EQ(e.focus, Editor::kPresetBrowser);
  // The second press of a double click has to count as a press of its own, or the browser would
  // stay open.
  rig.down(520, 20, true);
  EXPECT_FALSE(e.presetsOpen);
}

TEST(BrowserPointer, HoverFollowsTabsAndArrowsSelectionFollowsRows) {
  Rig rig;
  Editor& e = *rig.editor;
  e.togglePresets();
  Editor::Pointer p;
  const auto move = [&](int x, int y) {
    p.x = x;
    p.y = y;
    e.pointerMove(p);
  };
  menuTicks += 3;
  move(300, 55);  // the User tab
  // Hover uses the same codes as choosePreset, and a tab under the pointer leaves the row
  // selection alone.
  EXPECT_EQ(e.presetHover, -3);
  EXPECT_EQ(e.presetHoverTime, menuTicks);
  EXPECT_EQ(e.presetSelection, 0);
  // A column holds nine rows, so row 10 is the second on the right. Rows move the selection and
  // set the hover back to -1.
  move(450, 100);  // row 10: right column, second row
  EXPECT_EQ(e.presetHover, -1);
  EXPECT_EQ(e.presetSelection, 10);
  move(450, 370);  // Redo
  EXPECT_EQ(e.presetSelection, 20);
  move(100, 100);  // outside: the selection stays
  EXPECT_EQ(e.presetSelection, 20);
  EXPECT_TRUE(e.presetsOpen);
}

// GCC 12 warns wrongly about the string concatenations of the table below when they are
// inlined (-Warray-bounds inside std::char_traits::copy).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
TEST(PresetNames, CutToTheLimitWithoutSplittingPairs) {
  const std::u16string smile = u"\U0001F600";  // two UTF-16 units
  const std::u16string ellipsis = u"\u2026";
  const auto letters = [](std::size_t n) {
    // Takes the first n of 36 letters; a larger n would read past the literal.
    return std::u16string(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij", n);
  };
  struct Case {
    const char* what;
    std::u16string stem;
    std::size_t limit;
    std::u16string shown;
  };
  // A name over the limit keeps limit - 1 units plus the ellipsis, less a high surrogate left at
  // the end. With 24 letters before the pair, the 25th unit is its first half and is dropped,
  // giving 25 units in all; with 23 letters the pair fits whole and the result is 26.
  const Case cases[] = {
      {"30 units at 26", letters(30), 26, letters(25) + ellipsis},
      {"27 units at 26", letters(27), 26, letters(25) + ellipsis},
      {"exactly 26", letters(26), 26, letters(26)},
      {"exactly 30 at 30", letters(30), 30, letters(30)},
      {"33 units at 30", letters(33), 30, letters(29) + ellipsis},
      {"a high surrogate would end the kept part", letters(24) + smile + u"xyz", 26, letters(24) + ellipsis},
      {"a whole pair before the cut", letters(23) + smile + u"xyz", 26, letters(23) + smile + ellipsis},
      {"a pair that ends exactly at the limit", letters(24) + smile, 26, letters(24) + smile},
      {"short", u"Warm", 26, u"Warm"},
      {"only the last extension goes", u"Take.2", 26, u"Take.2"},
  };
  for (const Case& k : cases) {
    // The extension is appended to the stem, so "Take.2" becomes "Take.2.mirravoxpreset" and has
    // to keep its own dot and digit. The folder must not appear in the result.
    const fs::path path = fs::path(u"some folder") / fs::path(k.stem + u".mirravoxpreset");
    const std::u16string shown = Editor::displayPresetName(path, k.limit);
    EXPECT_TRUE(shown == k.shown) << k.what << ": " << shown.size() << " units";
    // An upper bound and not an equality, because dropping half a pair leaves the name one unit
    // short of the limit.
    EXPECT_LE(shown.size(), k.limit) << k.what;
  }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace
}  // namespace mirravox::test
