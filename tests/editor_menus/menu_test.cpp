// The value menu: the host's context menu with the editor's items, the editor's own
// menu when the host has none, clicks on the own menu, and typing an exact value.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "rig.h"

namespace mirravox::test {
namespace {

// Building the string from the raw pointer stops at the first null, so characters left in the
// buffer behind the terminator never reach a comparison.
std::wstring entry(const Editor& e) { return e.entryText.data(); }

// ---- Parsing and typing ----

TEST(ValueEntry, ParseAcceptsWholeFiniteNumbers) {
  // A rejected row's number is only a filler: the check below uses 42 for those rows instead.
  struct Case {
    const wchar_t* text;
    bool accepted;
    double number;
  };
  // Blanks fail at either end, and 1e999 fails because it overflows a double. Exponents such as
  // 1e2 do parse, although typeValue ignores the letter e, so the parser accepts more than the
  // keyboard can produce.
  const Case cases[] = {
      {L"+5", true, 5},    {L"5.", true, 5},     {L".5", true, 0.5},      {L"-3", true, -3},
      {L"1e2", true, 100}, {L"0", true, 0},      {L"-0.25", true, -0.25}, {L"", false, 0},
      {L"-", false, 0},    {L"+", false, 0},     {L".", false, 0},        {L"1.2.3", false, 0},
      {L"++5", false, 0},  {L"+-5", false, 0},   {L"--5", false, 0},      {L"inf", false, 0},
      {L"nan", false, 0},  {L"1e999", false, 0}, {L"5 ", false, 0},       {L" 5", false, 0},
      {L"5-", false, 0},
  };
  for (const Case& k : cases) {
    // 42 appears in no row, so a parser that writes its output before rejecting the text is
    // caught.
    double number = 42;
    EXPECT_EQ(Editor::parseEntry(k.text, number), k.accepted) << '"' << k.text << '"';
    EXPECT_EQ(number, k.accepted ? k.number : 42)
        << '"' << k.text << "\": a rejected entry leaves the number alone";
  }
}

TEST(ValueEntry, BeginShowsThePlainValueAndSkipsToggles) {
  // The value is the normalized one, set directly in the controller. The text is the plain value
  // that entry mode must show for it.
  struct Case {
    int control;
    double value;
    const wchar_t* text;  // null: no entry starts
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Width spans 0 to 200, so 0.875 gives 175, and 1.5 is held at 200. Pan and detune span -100 to
  // 100: 0.32 * 200 - 100 = -36. A NaN shows as zero instead of reaching the text.
  const Case cases[] = {
      {Voice1Delay, defaults[Voice1Delay], L"20.00"},
      {Direct, 1.0, L"100.00"},
      {StereoWidth, 0.5, L"100.00"},
      {StereoWidth, 0.875, L"175.00"},
      {StereoWidth, 1.5, L"200.00"},
      {Voice1Detune, 0.54, L"8.00"},
      {Voice3Pan, 0.32, L"-36.00"},
      {Voice4Level, 0.333, L"33.30"},
      {Direct, nan, L"0.00"},
      {Voice1Enabled, 1.0, nullptr},
      {Bypass, 0.0, nullptr},
  };
  for (const Case& k : cases) {
    Rig rig;
    Editor& e = *rig.editor;
    rig.c().values[k.control] = k.value;
    // beginValue takes no argument and works on the control of the open menu, so the menu has to
    // be opened first.
    e.openOwnMenu(k.control, 100, 100);
    e.beginValue();
    EXPECT_EQ(e.editing, k.text != nullptr) << labels[k.control];
    // A toggle refuses entry mode but keeps its menu open.
    EXPECT_EQ(e.menuControl, k.control);
    if (k.text) {
      EXPECT_EQ(entry(e), k.text) << labels[k.control];
      EXPECT_TRUE(e.replaceEntry);
    }
  }
}

TEST(ValueEntry, TypingEditsTheText) {
  Rig rig;
  Editor& e = *rig.editor;
  e.openOwnMenu(Voice1Delay, 100, 100);
  e.beginValue();
  ASSERT_EQ(entry(e), L"20.00");

  struct Step {
    wchar_t typed;
    const wchar_t* text;
    bool replacing;
  };
  // The steps share one editor, so each expected text builds on the row before and the order
  // matters. A comma is stored as a dot. Typing filters single characters and not the grammar:
  // "-+" is allowed here and is only refused when parseEntry sees it on Return.
  const Step steps[] = {
      {L'x', L"20.00", true},  // ignored: the text is still wholly selected
      {13, L"20.00", true},
      {27, L"20.00", true},
      {L'3', L"3", false},  // the first accepted key replaces
                            // everything
      {L',', L"3.", false},
      {L'5', L"3.5", false},
      {L'e', L"3.5", false},
      {8, L"3.", false},
      {8, L"3", false},
      {8, L"", false},
      {8, L"", false},
      {L'-', L"-", false},
      {L'+', L"-+", false},
  };
  for (const Step& s : steps) {
    e.typeValue(s.typed);
    EXPECT_EQ(entry(e), s.text) << static_cast<int>(s.typed);
    EXPECT_EQ(e.replaceEntry, s.replacing) << static_cast<int>(s.typed);
  }

  // A backspace as the first key empties the whole text.
  e.beginValue();
  // beginValue has marked the text as wholly selected again. Without that mark a backspace takes
  // just the last character, as in the steps above.
  e.typeValue(8);
  EXPECT_EQ(entry(e), L"");

  // 23 characters fit; the 24th is dropped.
  for (int i = 0; i < 23; ++i) e.typeValue(L'1');
  e.typeValue(L'2');
  EXPECT_EQ(entry(e), std::wstring(23, L'1'));

  // An accepted key or a backspace clears the failed mark; an ignored key does not.
  e.entryInvalid = true;
  e.typeValue(L'q');
  EXPECT_TRUE(e.entryInvalid);
  // This also brings the full 23 characters down to 22, which makes room for the digit typed next.
  // At 23 that digit would be dropped and could not stand for an accepted key.
  e.typeValue(8);
  EXPECT_FALSE(e.entryInvalid);
  e.entryInvalid = true;
  e.typeValue(L'0');
  EXPECT_FALSE(e.entryInvalid);
}

TEST(ValueEntry, CommitSetsTheClampedValueAsOneGesture) {
  struct Case {
    int control;
    const wchar_t* typed;
    double normalized;
  };
  // Delay runs from 5 to 100, so 35 becomes (35 - 5) / 95. A width of 250 is held at 200, hence
  // 1.0, and a level of -5 at 0. For detune, "25." becomes (25 + 100) / 200 = 0.625.
  const Case cases[] = {
      {Voice1Delay, L"35", 30.0 / 95.0}, {StereoWidth, L"250", 1.0},
      {Voice1Level, L"-5", 0.0},         {Direct, L"+50", 0.5},
      {Voice2Pan, L"-100", 0.0},         {Voice4Detune, L"25.", 0.625},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(labels[k.control]);
    Rig rig;
    Editor& e = *rig.editor;
    e.openOwnMenu(k.control, 100, 100);
    e.beginValue();
    // The prefilled text needs no clearing, since the first accepted character replaces it.
    for (const wchar_t* t = k.typed; *t; ++t) e.typeValue(*t);
    EXPECT_TRUE(e.key(vk::Return, false));

    // The whole list is compared, so a missing, extra or reordered call fails, as would one set of
    // calls per typed character.
    EXPECT_EQ(rig.take(), (std::vector<Call>{B(k.control), P(k.control, k.normalized), E(k.control)}));
    EXPECT_EQ(rig.c().values[k.control], k.normalized);
    // One commit makes one history step, however many characters were typed.
    EXPECT_EQ(rig.c().historyPosition, 1u);
    EXPECT_EQ(e.menuControl, -1);
    EXPECT_FALSE(e.editing);
    EXPECT_FALSE(e.entryInvalid);
  }
}

TEST(ValueEntry, RejectedEntryKeepsTheMenuAndTheText) {
  // These texts contain only characters that typeValue lets through. Words such as "inf" cannot be
  // typed and are covered by the parser test alone.
  for (const wchar_t* typed : {L"", L"-", L"+", L".", L"1.2.3", L"++5", L"+-5", L"--5", L"5-"}) {
    Rig rig;
    Editor& e = *rig.editor;
    e.openOwnMenu(Voice1Delay, 100, 100);
    e.beginValue();
    // Empties the prefilled "20.00". Without this the empty row would commit that valid number
    // instead of testing an empty entry.
    e.typeValue(8);
    for (const wchar_t* t = typed; *t; ++t) e.typeValue(*t);
    // Return is reported as handled even when the entry is rejected. The outcome shows in
    // entryInvalid, not in this result.
    EXPECT_TRUE(e.key(vk::Return, false));

    EXPECT_TRUE(e.entryInvalid) << typed;
    EXPECT_TRUE(e.editing) << typed;
    EXPECT_EQ(e.menuControl, Voice1Delay) << typed;
    EXPECT_EQ(entry(e), typed);
    EXPECT_TRUE(rig.take().empty()) << typed;
    EXPECT_EQ(rig.c().values, defaults);
  }
}

// ---- Clicks on the editor's own menu ----

TEST(OwnMenu, ClicksByBand) {
  const double delayDefault = defaults[Voice1Delay];
  // An open menu with editing set means that the click led to, or stayed in, entry mode.
  struct Case {
    const char* what;
    int control;
    bool entering;  // the menu is in entry mode with "35" typed
    int x, y;       // the menu is at (100, 150, 170, 68)
    bool open, editing;
    std::vector<Call> calls;
  };
  // Right and bottom edges are exclusive: the menu covers x 100 to 269 and y 150 to 217. Its bands
  // meet between 178 and 179 normally, but between 193 and 194 in entry mode. A toggle has no
  // number to type, so its upper band resets as well. A click outside in entry mode drops the
  // typed "35" without a call.
  const Case cases[] = {
      {"left of the menu", Voice1Delay, false, 99, 160, false, false, {}},
      {"right of the menu", Voice1Delay, false, 270, 160, false, false, {}},
      {"below the menu", Voice1Delay, false, 150, 218, false, false, {}},
      {"top left corner", Voice1Delay, false, 100, 150, true, true, {}},
      {"last line of the upper band", Voice1Delay, false, 269, 178, true, true, {}},
      {"first line of the lower band",
       Voice1Delay,
       false,
       150,
       179,
       false,
       false,
       {B(Voice1Delay), P(Voice1Delay, delayDefault), E(Voice1Delay)}},
      {"bottom line",
       Voice1Delay,
       false,
       150,
       217,
       false,
       false,
       {B(Voice1Delay), P(Voice1Delay, delayDefault), E(Voice1Delay)}},
      {"a toggle's upper band resets",
       Voice2Enabled,
       false,
       150,
       155,
       false,
       false,
       {B(Voice2Enabled), P(Voice2Enabled, 1.0), E(Voice2Enabled)}},
      {"entry: the text field", Voice1Delay, true, 150, 193, true, true, {}},
      {"entry: the apply band",
       Voice1Delay,
       true,
       150,
       194,
       false,
       false,
       {B(Voice1Delay), P(Voice1Delay, 30.0 / 95.0), E(Voice1Delay)}},
      {"entry: outside", Voice1Delay, true, 300, 194, false, false, {}},
  };
  for (const Case& k : cases) {
    Rig rig;
    Editor& e = *rig.editor;
    // Both values differ from their defaults, so a reset has something to change.
    rig.c().values[Voice1Delay] = 0.5;
    rig.c().values[Voice2Enabled] = 0.0;
    e.openOwnMenu(k.control, 100, 150);
    // The click positions are absolute. If the menu had been moved to fit, the rows would test
    // other bands, so the case stops here.
    ASSERT_EQ(e.menuRect, (Box{100, 150, 170, 68}));
    if (k.entering) {
      e.beginValue();
      e.typeValue(L'3');
      e.typeValue(L'5');
    }
    Editor::Pointer p;
    p.x = k.x;
    p.y = k.y;
    p.left = true;
    e.pointerDown(p, false);
    EXPECT_EQ(e.menuControl >= 0, k.open) << k.what;
    EXPECT_EQ(e.editing, k.editing) << k.what;
    EXPECT_EQ(rig.take(), k.calls) << k.what;
    // Only a click that has just started entry mode shows the current value: 5 + 0.5 * 95 = 52.50.
    // Rows already in entry mode still hold the typed text.
    if (k.editing && !k.entering) {
      EXPECT_EQ(entry(e), L"52.50") << k.what;
    }
  }
}

TEST(OwnMenu, StaysInsideTheEditor) {
  struct Case {
    int x, y;
    Box rect;
  };
  // The top left corner is kept within x 4 to 474 and y 52 to 348, so (640, 380) becomes (474,
  // 348). The limits themselves are valid positions and stay unchanged.
  const Case cases[] = {
      {640, 380, {474, 348, 170, 68}}, {0, 0, {4, 52, 170, 68}},        {474, 348, {474, 348, 170, 68}},
      {4, 52, {4, 52, 170, 68}},       {200, 300, {200, 300, 170, 68}},
  };
  // One editor serves all rows, so opening a menu over an open one must place it afresh.
  Rig rig;
  for (const Case& k : cases) {
    rig.editor->openOwnMenu(Direct, k.x, k.y);
    EXPECT_EQ(rig.editor->menuRect, k.rect) << k.x << ", " << k.y;
  }
}

// ---- The host's context menu ----

class HostMenuTest : public RigTest {
 protected:
  HostMenuTest() {
    handler->offersMenus = true;
    // The starting count is a baseline, because the rig itself may hold references to the handler.
    // Only the difference matters later.
    handlerRefs = handler->count();
  }
  // Nothing the menu took is still held: the handler, the menu and its target (the
  // target holds the view).
  void expectBalanced() {
    EXPECT_EQ(handler->count(), handlerRefs);
    EXPECT_EQ(handler->liveMenus, 0);
    EXPECT_EQ(editor->refCount(), 1);
  }
  void resize(int w, int h) {
    Steinberg::ViewRect size(0, 0, w, h);
    // A failed ASSERT returns from this helper only. The calling test carries on and fails in its
    // own checks.
    ASSERT_EQ(editor->onSize(&size), kResultOk);
  }
  int handlerRefs = 0;
};

using Entries = std::vector<std::pair<std::u16string, Steinberg::int32>>;
// Keeps the order of the items but leaves out their flags, which are checked separately.
Entries entriesOf(const HostMenu& m) {
  Entries found;
  for (const auto& item : m.entries) found.emplace_back(item.name, item.tag);
  return found;
}
// The tags are what the target receives when an item is picked: 1 starts entry mode, 2 resets.
// Tests choose an item by putting the same number in pick.
const Entries both{{u"Enter value", 1}, {u"Reset to default", 2}};
const Entries resetOnly{{u"Reset to default", 2}};

TEST_F(HostMenuTest, ItemsForTheControlAtTheClickInWindowPixels) {
  struct Case {
    const char* what;
    bool detail;
    int x, y;
    int control;
    Entries entries;
    Steinberg::UCoord px, py;
  };
  // The click is in editor units and the popup position in window pixels. At this size the factor
  // is 1.25 with rounding to nearest: 103 becomes 128.75 and then 129, while 81 becomes 101.25 and
  // then 101.
  const Case cases[] = {
      {"Stereo Width", false, 103, 303, StereoWidth, both, 129, 379},
      {"voice 3 in the field", false, 223, 81, Voice3Pan, both, 279, 101},
      {"power", false, 600, 400, Bypass, resetOnly, 750, 500},
      {"voice 1 enable", true, 20, 200, Voice1Enabled, resetOnly, 25, 250},
      {"voice 4 level", true, 520, 360, Voice4Level, both, 650, 450},
  };
  resize(810, 530);
  for (const Case& k : cases) {
    // The same point can hit different controls in the two layouts, so the layout is set before
    // the click.
    editor->detailOpen = k.detail;
    handler->menus.clear();
    editor->contextMenu(false, k.x, k.y);
    ASSERT_EQ(handler->menus.size(), 1u) << k.what;
    const HostMenu& m = handler->menus[0];
    EXPECT_EQ(m.view, static_cast<Steinberg::IPlugView*>(editor)) << k.what;
    EXPECT_EQ(m.id, idOf(k.control)) << k.what;
    EXPECT_EQ(entriesOf(m), k.entries) << k.what;
    for (const auto& item : m.entries) EXPECT_EQ(item.flags, 0) << k.what;
    EXPECT_TRUE(m.popped) << k.what;
    EXPECT_EQ(m.x, k.px) << k.what;
    EXPECT_EQ(m.y, k.py) << k.what;
    EXPECT_EQ(editor->menuControl, -1) << "the host showed its menu: " << k.what;
    expectBalanced();
  }
  EXPECT_TRUE(take().empty());
}

TEST_F(HostMenuTest, EnterValueOpensTheOwnMenuInEntryModeAtTheClick) {
  struct Case {
    int x, y, control;
    Box rect;
    const wchar_t* text;
  };
  const Case cases[] = {
      {103, 303, StereoWidth, {103, 303, 170, 68}, L"100.00"},
      {640, 380, Direct, {474, 348, 170, 68}, L"100.00"},
  };
  handler->pick = 1;
  for (const Case& k : cases) {
    handler->menus.clear();
    // From the second row on, the own menu is still open in entry mode from the row before, and
    // this call has to replace it.
    editor->contextMenu(false, k.x, k.y);
    ASSERT_EQ(handler->menus.size(), 1u);
    EXPECT_EQ(handler->menus[0].picked, kResultOk);
    EXPECT_EQ(editor->menuControl, k.control);
    // The own menu opens at the click and follows the same limits as openOwnMenu, which is why the
    // second row is shifted.
    EXPECT_EQ(editor->menuRect, k.rect);
    EXPECT_TRUE(editor->editing);
    EXPECT_TRUE(editor->replaceEntry);
    EXPECT_EQ(entry(*editor), k.text);
    expectBalanced();
  }
  EXPECT_TRUE(take().empty());
}

TEST_F(HostMenuTest, ResetPickedInTheHostMenu) {
  // Away from the default of 0.5, so the reset is a visible change.
  c().values[StereoWidth] = 0.8;
  handler->pick = 2;
  editor->contextMenu(false, 103, 303);
  EXPECT_EQ(handler->menus.at(0).picked, kResultOk);
  EXPECT_EQ(take(), (std::vector<Call>{B(StereoWidth), P(StereoWidth, 0.5), E(StereoWidth)}));
  EXPECT_EQ(editor->menuControl, -1);
  expectBalanced();
}

TEST_F(HostMenuTest, TargetRefusesTagsItDoesNotOffer) {
  struct Case {
    int x, y;
    Steinberg::int32 tag;
  };
  handler->anyTarget = true;
  c().values[StereoWidth] = 0.8;
  // Tag 1 is a real item elsewhere, but the power button offers only the reset. The other two tags
  // belong to no item at all.
  for (const Case& k : {Case{600, 400, 1}, Case{103, 303, 7}, Case{103, 303, 0x7FFFFFFF}}) {
    handler->menus.clear();
    handler->pick = k.tag;
    editor->contextMenu(false, k.x, k.y);
    ASSERT_EQ(handler->menus.size(), 1u);
    EXPECT_EQ(handler->menus[0].picked, kResultFalse) << k.tag;
    EXPECT_EQ(editor->menuControl, -1) << k.tag;
    expectBalanced();
  }
  EXPECT_TRUE(take().empty());
}

TEST_F(HostMenuTest, OwnMenuWhenTheHostHasNone) {
  struct Case {
    const char* what;
    bool offers, makes;
    tresult popup;
    bool popped;
  };
  // The host can fail at three stages: showing the menu, making it, or having the interface at
  // all. Only the first gets as far as a popup call, so only that row expects popped.
  const Case cases[] = {
      {"popup failed", true, true, kResultFalse, true},
      {"no menu made", true, false, kResultOk, false},
      {"no context menu interface", false, true, kResultOk, false},
  };
  for (const Case& k : cases) {
    handler->offersMenus = k.offers;
    handler->makesMenus = k.makes;
    handler->popupResult = k.popup;
    handler->menus.clear();
    // The previous row leaves the own menu open. Closing it ensures that the menu found below was
    // opened by this row.
    editor->closeMenu();
    editor->contextMenu(false, 640, 380);  // Direct
    EXPECT_EQ(!handler->menus.empty() && handler->menus[0].popped, k.popped) << k.what;
    EXPECT_EQ(editor->menuControl, Direct) << k.what;
    EXPECT_EQ(editor->menuRect, (Box{474, 348, 170, 68})) << k.what;
    // The fallback menu opens with its two choices, not in entry mode.
    EXPECT_FALSE(editor->editing) << k.what;
    EXPECT_EQ(editor->focus, Direct) << k.what;
    expectBalanced();
  }
}

TEST(HostMenu, ViewRemovedWhileTheMenuIsUp) {
  struct Case {
    Steinberg::int32 pick;
    tresult popup;
  };
  // The rows are a reset, a value entry and a failed popup. The last must not fall back to the own
  // menu, because there is no window left to show it in.
  for (const Case& k : {Case{2, kResultOk}, Case{1, kResultOk}, Case{2, kResultFalse}}) {
    Rig rig;
    rig.handler->offersMenus = true;
    const int handlerRefs = rig.handler->count();
    rig.c().values[StereoWidth] = 0.8;
    rig.handler->pick = k.pick;
    rig.handler->popupResult = k.popup;
    // Runs inside the popup call, so contextMenu returns into an editor that has already lost its
    // window. The rig's own reference keeps the object alive.
    rig.handler->duringPopup = [&] { rig.editor->removed(); };
    rig.editor->contextMenu(false, 103, 303);

    ASSERT_EQ(rig.handler->menus.size(), 1u);
    // The target refuses the pick once the view is gone, even though the tag was offered.
    EXPECT_EQ(rig.handler->menus[0].picked, kResultFalse) << k.pick;
    EXPECT_EQ(rig.editor->window, nullptr);
    EXPECT_EQ(rig.editor->menuControl, -1) << k.pick;
    EXPECT_TRUE(rig.take().empty()) << k.pick;
    EXPECT_EQ(rig.c().values[StereoWidth], 0.8);
    EXPECT_EQ(rig.handler->count(), handlerRefs);
    EXPECT_EQ(rig.handler->liveMenus, 0);
    EXPECT_EQ(rig.editor->refCount(), 1);
  }
}

TEST_F(HostMenuTest, FromTheKeyboardBelowTheFocusedControl) {
  editor->focus = Direct;
  // A keyboard request has no pointer position, so -1, -1 is passed and the place comes from the
  // focused control.
  editor->contextMenu(true, -1, -1);
  ASSERT_EQ(handler->menus.size(), 1u);
  EXPECT_EQ(handler->menus[0].id, idOf(Direct));
  EXPECT_EQ(handler->menus[0].x, 336);
  // The host gets the unshifted position. The own menu for the same control is moved up to 348 to
  // fit, as the table in the next test shows.
  EXPECT_EQ(handler->menus[0].y, 386);
  expectBalanced();
}

// ---- Where a right click or the menu key leads ----

TEST(ContextMenu, WhatEachPlaceOpens) {
  struct Case {
    const char* what;
    bool keyboard;
    int focus;
    int x, y;
    int control;  // the menu open afterwards, -1 none
    Box rect;
    int focusAfter;
  };
  // A voice clicked in the field leaves the focus where it was, while a click on Stereo Width
  // moves it there. The menu key on the power button opens nothing.
  const Case cases[] = {
      {"voice 3 in the field", false, Direct, 223, 81, Voice3Pan, {223, 81, 170, 68}, Direct},
      {"Stereo Width", false, Direct, 103, 303, StereoWidth, {103, 303, 170, 68}, StereoWidth},
      {"the Advanced button", false, Direct, 500, 400, -1, {}, Direct},
      {"the Preset Browser button", false, Direct, 500, 10, -1, {}, Direct},
      {"empty field", false, Direct, 30, 150, -1, {}, Direct},
      {"menu key on Direct", true, Direct, -1, -1, Direct, {336, 348, 170, 68}, Direct},
      {"menu key on Stereo Width", true, StereoWidth, -1, -1, StereoWidth, {12, 348, 170, 68}, StereoWidth},
      {"menu key on the power button", true, Bypass, -1, -1, -1, {}, Bypass},
  };
  for (const Case& k : cases) {
    Rig rig;
    Editor& e = *rig.editor;
    if (!k.keyboard) {
      e.openOwnMenu(Voice1Level, 300, 300);  // a right click first closes an open menu
      e.beginValue();
    }
    // Set after openOwnMenu, so that nothing done while opening that menu can affect the focus
    // check.
    e.focus = k.focus;
    e.contextMenu(k.keyboard, k.x, k.y);
    EXPECT_EQ(e.menuControl, k.control) << k.what;
    // The mouse rows began in entry mode, so this also shows that the old entry was dropped and
    // not carried into the new menu.
    EXPECT_FALSE(e.editing) << k.what;
    EXPECT_EQ(e.focus, k.focusAfter) << k.what;
    if (k.control >= 0) {
      EXPECT_EQ(e.menuRect, k.rect) << k.what;
    }
    // A right click on the Preset Browser button must not act as a left click.
    EXPECT_FALSE(e.presetsOpen) << k.what;
    EXPECT_TRUE(rig.take().empty()) << k.what;
  }
}

TEST(ContextMenu, ClosesTheBrowserAndOpensNothing) {
  Rig rig;
  // With host menus on offer, an empty list below shows that none was requested, not merely that
  // none was available.
  rig.handler->offersMenus = true;
  Editor& e = *rig.editor;
  for (bool keyboard : {false, true}) {
    // Each pass ends with the browser closed, so this toggle opens it both times.
    e.togglePresets();
    e.focus = Direct;
    e.contextMenu(keyboard, 400, 300);
    EXPECT_FALSE(e.presetsOpen);
    EXPECT_EQ(e.menuControl, -1);
    EXPECT_TRUE(rig.handler->menus.empty());
  }
}

}  // namespace
}  // namespace mirravox::test
