// Saving and importing user presets through the window's file dialog: what is written
// where, what is applied, the title and the note, for every way the dialog can end, and
// when the system has no file dialog at all.
#include <gtest/gtest.h>

#include <string>

#include "rig.h"

namespace mirravox::test {
namespace {

enum class File {
  Elsewhere,   // "My Take" in a folder of its own (for an import: a valid preset)
  NotAPreset,  // a file with the preset extension that holds text
  InUserFolder,
  NoSuchFolder,
  // No dialog: the file a save lands on, "My Mirravox Preset 2", while the names
  // "My Mirravox Preset" and "My Mirravox Preset 3" are taken by other presets.
  SecondFreeName,
  // No dialog: every name from "My Mirravox Preset" to "My Mirravox Preset 999" is taken.
  NoFreeName,
};

struct Case {
  const char* what;
  bool save;
  FileChoice answer;
  File file;
  bool noUserFolder;          // a regular file stands where the user folder's parent should be
  bool removedInDialog;       // the host removes the view while the dialog is up
  const wchar_t* note;        // empty: no note
  const char16_t* title;      // null: unchanged
  bool applied;               // the imported values reached the controller
  bool written;               // the chosen file holds the controller's values
  std::size_t listed;         // the browser's user list afterwards
  bool showsUserTab = false;  // the User tab comes next even without a new title
};

const Case cases[] = {
    {"save elsewhere", true, FileChoice::Chosen, File::Elsewhere, false, false, L"Saved to User presets",
     u"My Take (2)", false, true, 3},
    {"save into the user folder", true, FileChoice::Chosen, File::InUserFolder, false, false,
     L"Saved to User presets", u"Straight In", false, true, 3},
    {"save without a user folder", true, FileChoice::Chosen, File::Elsewhere, true, false,
     L"Saved to file only", u"My Take", false, true, 0},
    {"save that cannot be written", true, FileChoice::Chosen, File::NoSuchFolder, false, false,
     L"Could not save user preset", nullptr, false, false, 1},
    {"save, dialog failed", true, FileChoice::Failed, File::Elsewhere, false, false,
     L"Could not open preset dialog", nullptr, false, false, 1},
    {"save cancelled", true, FileChoice::Cancelled, File::Elsewhere, false, false, L"", nullptr, false, false,
     1},
    {"save, view removed in the dialog", true, FileChoice::Chosen, File::Elsewhere, false, true, L"", nullptr,
     false, false, 1},
    {"import", false, FileChoice::Chosen, File::Elsewhere, false, false, L"Added to User presets",
     u"My Take (2)", true, false, 3},
    {"import without a user folder", false, FileChoice::Chosen, File::Elsewhere, true, false,
     L"Loaded, but could not add to User", u"My Take", true, false, 0},
    {"import of a non-preset", false, FileChoice::Chosen, File::NotAPreset, false, false,
     L"Not a valid MIRRAVOX preset", nullptr, false, false, 1},
    {"import, dialog failed", false, FileChoice::Failed, File::Elsewhere, false, false,
     L"Could not open preset dialog", nullptr, false, false, 1},
    {"import cancelled", false, FileChoice::Cancelled, File::Elsewhere, false, false, L"", nullptr, false,
     false, 1},
    {"import, view removed in the dialog", false, FileChoice::Chosen, File::Elsewhere, false, true, L"",
     nullptr, false, false, 1},
    {"save, no dialog", true, FileChoice::NoDialog, File::SecondFreeName, false, false,
     L"No file dialog: saved to User presets", u"My Mirravox Preset 2", false, true, 5},
    {"save, no dialog, every name taken", true, FileChoice::NoDialog, File::NoFreeName, false, false,
     L"Could not save user preset", nullptr, false, false, 1},
    {"save, no dialog, no user folder", true, FileChoice::NoDialog, File::SecondFreeName, true, false,
     L"Could not open preset dialog", nullptr, false, false, 0},
    {"import, no dialog", false, FileChoice::NoDialog, File::Elsewhere, false, false,
     L"No file dialog: pick from User presets", nullptr, false, false, 2, true},
    {"import, no dialog, no user folder", false, FileChoice::NoDialog, File::Elsewhere, true, false,
     L"No file dialog: pick from User presets", nullptr, false, false, 0, true},
};

TEST(PresetDialogs, EveryOutcome) {
  const ParamValues imported = presetValues(21);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Rig rig;
    Controller& c = rig.c();
    Editor& e = *rig.editor;
    const fs::path users = rig.folder.presets();
    const fs::path elsewhere = rig.folder.base() / "elsewhere";
    fs::create_directories(elsewhere);
    if (k.noUserFolder) {
      writeBytes(rig.folder.base() / "VESTRAN", "in the way");
    } else {
      writePreset(users / "My Take.mirravoxpreset", presetValues(1));
    }
    fs::path chosen;
    switch (k.file) {
      case File::Elsewhere:
        chosen = elsewhere / "My Take.mirravoxpreset";
        if (!k.save) writePreset(chosen, imported);
        break;
      case File::NotAPreset:
        chosen = elsewhere / "Fake.mirravoxpreset";
        writeBytes(chosen, "certainly not a preset");
        break;
      case File::InUserFolder:
        chosen = users / "Straight In.mirravoxpreset";
        break;
      case File::NoSuchFolder:
        chosen = rig.folder.base() / "missing" / "Lost.mirravoxpreset";
        break;
      case File::SecondFreeName:
        chosen = users / "My Mirravox Preset 2.mirravoxpreset";
        if (!k.noUserFolder) {
          writePreset(users / "My Mirravox Preset.mirravoxpreset", presetValues(3));
          writePreset(users / "My Mirravox Preset 3.mirravoxpreset", presetValues(3));
        }
        break;
      case File::NoFreeName:
        chosen = users / "My Mirravox Preset 1000.mirravoxpreset";
        writeBytes(users / "My Mirravox Preset.mirravoxpreset", "taken");
        for (int n = 2; n <= 999; ++n)
          writeBytes(users / ("My Mirravox Preset " + std::to_string(n) + ".mirravoxpreset"), "taken");
        break;
    }
    rig.window.answer = k.answer;
    rig.window.choice = chosen;
    if (k.removedInDialog) rig.window.duringDialog = [&] { rig.editor->removed(); };

    c.values[Direct] = 0.5;
    c.values[Bypass] = 1.0;
    c.setPresetTitle(titleText(u"Before"));
    const ParamValues before = c.values;

    e.togglePresets();
    ASSERT_EQ(e.userPresets.size(), k.noUserFolder ? 0u : k.file == File::SecondFreeName ? 3u : 1u);
    // Appears behind the browser's back: only a rescan lists it.
    if (!k.noUserFolder) writePreset(users / "Late.mirravoxpreset", presetValues(2));
    menuTicks += 11;
    e.choosePreset(k.save ? 18 : 17);  // Save / Import on the Factory tab

    ASSERT_EQ(rig.window.dialogs.size(), 1u);
    EXPECT_EQ(rig.window.dialogs[0].save, k.save);
    EXPECT_EQ(rig.window.dialogs[0].directory, k.noUserFolder ? fs::path() : users);
    EXPECT_FALSE(e.presetsOpen);

    EXPECT_EQ(e.note, k.note);
    if (*k.note) {
      EXPECT_EQ(e.noteTime, menuTicks);
    } else {
      EXPECT_EQ(e.noteTime, 0u);
    }
    EXPECT_EQ(c.presetTitle, titleText(k.title ? k.title : u"Before"));
    EXPECT_EQ(e.userPresets.size(), k.listed);
    EXPECT_EQ(e.userTab, k.title != nullptr || k.showsUserTab)
        << "a successful save or import shows the User tab next time";

    if (k.applied) {
      for (int i = 0; i < kParamCount; ++i) {
        if (i == Bypass) continue;
        // Entries already within the controller's preset tolerance are left alone.
        EXPECT_NEAR(c.values[i], static_cast<float>(imported[i]), Controller::kPresetTolerance) << labels[i];
      }
      EXPECT_EQ(c.values[Bypass], 1.0);
      EXPECT_FALSE(rig.take().empty());
    } else {
      EXPECT_EQ(c.values, before);
      EXPECT_TRUE(rig.take().empty());
    }

    ParamValues read = defaults;
    EXPECT_EQ(k.save && loadUserPreset(chosen, read), k.written);
    if (k.written) {
      EXPECT_EQ(read[Direct], 0.5);
      EXPECT_EQ(read[Bypass], 0.0) << "files never carry the power state";
    }
    // The copy the title names holds what was saved or imported.
    if (k.title && !k.noUserFolder) {
      ParamValues copy = defaults;
      ASSERT_TRUE(loadUserPreset(users / (std::u16string(k.title) + u".mirravoxpreset"), copy));
      EXPECT_EQ(copy[Direct], static_cast<float>(k.save ? 0.5 : imported[Direct]));
      EXPECT_EQ(copy[Voice1Delay], static_cast<float>(k.save ? before[Voice1Delay] : imported[Voice1Delay]))
          << "not the older preset of the same name";
    }
    if (k.file == File::SecondFreeName && !k.noUserFolder) {
      for (const char* taken : {"My Mirravox Preset.mirravoxpreset", "My Mirravox Preset 3.mirravoxpreset"}) {
        ParamValues kept = defaults;
        ASSERT_TRUE(loadUserPreset(users / taken, kept));
        EXPECT_EQ(kept[Voice1Delay], static_cast<float>(presetValues(3)[Voice1Delay])) << taken;
      }
    }
  }
}

}  // namespace
}  // namespace mirravox::test
