// The preset browser: factory and user presets, the save and import dialogs, undo and
// redo, and the notes that report each outcome in the footer.
#include <algorithm>
#include <string>
#include <system_error>

#include "editor/editor.h"
#include "presets/factory_presets.h"
#include "presets/user_presets.h"

namespace mirravox {

namespace fs = std::filesystem;

namespace {

// lastUserPage and the list index in choosePreset both rely on this count, and the rows
// presetCount reports must agree with it.
constexpr int kRowsPerPage = 18;
// Counted in UTF-16 units, with the ellipsis included.
constexpr std::size_t kTitleLimit = 26;

// Turns 16-bit text into the controller's title text.
WideText titleOf(const std::u16string& text) {
  return WideText(text.begin(), text.end());  // both are UTF-16 code units
}

// Without a file dialog a save goes straight into the user folder: "My Mirravox Preset",
// then " 2", " 3" ... up to 999, the first name not taken; never overwrites. Returns the
// file written, or the empty path.
fs::path saveUnderFreeName(const fs::path& directory, const ParamValues& values) {
  for (int n = 1; n <= 999; ++n) {
    std::wstring name = L"My Mirravox Preset";
    if (n > 1) name += L" " + std::to_wstring(n);
    name += presetExtension;
    const fs::path candidate = directory / name;
    std::error_code error;  // also set for a missing file: the type tells
    const fs::file_type type = fs::symlink_status(candidate, error).type();
    if (type == fs::file_type::none) return {};  // cannot tell: no other name will do better
    if (type != fs::file_type::not_found) continue;
    if (saveUserPreset(candidate, values, false)) return candidate;
    // Only a name taken just now is worth another try; anything else fails for every name.
    if (fs::symlink_status(candidate, error).type() == fs::file_type::not_found) return {};
  }
  return {};
}

}  // namespace

std::u16string Editor::utf16(const fs::path& path) noexcept {
  try {
#if defined(_WIN32)
    const std::wstring& native = path.native();
    return std::u16string(native.begin(), native.end());
#else
    return path.u16string();
#endif
  } catch (...) {
    return {};
  }
}

// Where wchar_t is 16 bits wide the units are copied as they are; otherwise each surrogate pair
// must become one character.
std::wstring Editor::wide(const std::u16string& text) {
#if defined(_WIN32)
  return std::wstring(text.begin(), text.end());
#else
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The second unit is
      // then skipped; a surrogate without its partner takes the other branch and is copied
      // unchanged.
      out.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00)));
      ++i;
    } else {
      out.push_back(static_cast<wchar_t>(unit));
    }
  }
  return out;
#endif
}

std::u16string Editor::displayPresetName(const fs::path& path, std::size_t maximum) noexcept {
  try {
    std::u16string name = utf16(path.stem());
    // A maximum of 0 means no limit. With 26, a name of 30 units keeps 25 and gains the ellipsis;
    // if the 25th unit is the first half of a pair, 24 are kept.
    if (name.size() <= maximum || maximum == 0) return name;
    std::size_t keep = maximum - 1;
    if (keep > 0 && name[keep - 1] >= 0xD800 && name[keep - 1] <= 0xDBFF) --keep;  // never split a pair
    name.resize(keep);
    name.push_back(u'\u2026');
    return name;
  } catch (...) {
    return {};
  }
}

// Copying the text can run out of memory, in which case the note becomes empty. The time is
// stamped after the copy either way, since it decides how long the note shows.
void Editor::setPresetNote(const wchar_t* text) noexcept {
  try {
    note = text;
  } catch (...) {
    note.clear();
  }
  noteTime = now();
  invalidate();
}

int Editor::lastUserPage() const noexcept {
  const std::size_t u = userPresets.size();
  // Pages count from 0 and an empty list still has page 0. Rounding up gives 1 for 19 or 36
  // presets and 2 for 37.
  return u <= kRowsPerPage ? 0 : static_cast<int>((u + kRowsPerPage - 1) / kRowsPerPage) - 1;
}

void Editor::scanUserPresets() noexcept {
  try {
    userPresets = listedUserPresets(userPresetDirectory());
  } catch (...) {
    userPresets.clear();
  }
  // The folder may have lost files since the last scan, so the page is pulled back into range
  // before anything indexes the list with it.
  userPage = std::clamp(userPage, 0, lastUserPage());
}

// Drags end first, so that no edit gesture stays open behind the browser. The capture is released
// here for both kinds, as stopVoiceDrag is told not to do it, and the window is tested only then
// because closing a gesture can let the host remove the view. An open value menu is dropped
// without committing its entry.
void Editor::togglePresets() noexcept {
  endKnobDrag();
  stopVoiceDrag(false, false);
  if (window) window->releaseCapture();
  if (menuControl >= 0) {
    menuControl = -1;
    editing = false;
    entryInvalid = false;
    invalidate();
  }
  helpTime = 0;
  presetSelection = 0;
  helpTarget = helpVoice = -1;
  presetHover = -1;
  pageTurn = -1;
  presetsOpen = !presetsOpen;
  focus = kPresetBrowser;
  if (presetsOpen) scanUserPresets();
  invalidate();
}

void Editor::replayFromBrowser(bool redo) noexcept {
  // Entries below historyPosition can be undone and those from it onwards can be redone. At either
  // end the call does nothing, leaving title and note as they were.
  const bool possible =
      redo ? controller.historyPosition < controller.history.size() : controller.historyPosition > 0;
  if (!possible) return;
  controller.replay(redo);
  controller.setPresetTitle(WideText());
  setPresetNote(redo ? L"Edit redone" : L"Edit undone");
}

// Item codes: -2 factory tab, -3 user tab, -4 previous page, -5 next page. With n rows on the
// page, 0 to n - 1 are presets, n imports, n + 1 saves, n + 2 undoes and n + 3 redoes. Other
// values are ignored. Tabs and pages keep the browser open; the rest close it.
void Editor::choosePreset(int item) noexcept {
  if (item == -2 || item == -3) {
    presetSelection = 0;
    userPage = 0;
    userTab = item == -3;
    if (userTab) scanUserPresets();
    invalidate();
    return;
  }
  if (item == -4 || item == -5) {
    const int page = std::clamp(userPage + (item == -4 ? -1 : 1), 0, lastUserPage());
    // Paging stops at both ends instead of wrapping, and the page-turn animation starts only when
    // the page really changes.
    if (page != userPage) {
      pageTurn = item;
      pageTurnTime = now();
    }
    userPage = page;
    presetSelection = 0;
    invalidate();
    return;
  }
  if (item < 0) return;
  const int n = presetCount();
  if (item > n + 3) return;
  presetsOpen = false;
  if (item < n) {
    if (userTab) {
      // Loading works on a copy, so a file that fails to load leaves the controller's values
      // untouched.
      ParamValues values = controller.values;
      // Rows are relative to the page: row 5 on page 2 is entry 18 x 2 + 5 = 41.
      const fs::path& path = userPresets[static_cast<std::size_t>(kRowsPerPage * userPage + item)];
      if (loadUserPreset(path, values)) {
        controller.applyPreset(values);
        controller.setPresetTitle(titleOf(displayPresetName(path, kTitleLimit)));
        setPresetNote(L"User preset loaded");
      } else {
        setPresetNote(L"Preset unavailable or invalid");
      }
    } else {
      controller.applyPreset(factoryPresets[static_cast<std::size_t>(item)].values);
      const wchar_t* name = factoryPresets[static_cast<std::size_t>(item)].name;
      controller.setPresetTitle(WideText(name, name + std::char_traits<wchar_t>::length(name)));
      setPresetNote(L"Factory preset loaded");
    }
  } else if (item == n || item == n + 1) {
    userPreset(item == n + 1);
  } else {
    replayFromBrowser(item == n + 3);
  }
  invalidate();
}

// An empty dir means the user folder is unusable. That does not end the flow: a dialog can still
// save or load a file elsewhere, and only the copy into the user folder is left out.
void Editor::userPreset(bool save) noexcept {
  fs::path dir;
  try {
    dir = userPresetDirectory();
    if (!dir.empty()) {
      std::error_code error;
      fs::create_directories(dir, error);
      if (error || !fs::is_directory(dir, error)) dir.clear();
    }
  } catch (...) {
    dir.clear();
  }
  if (!window) return;
  fs::path path;
  const FileChoice choice = window->chooseFile(save, dir, path);
  if (choice == FileChoice::Failed) {
    setPresetNote(L"Could not open preset dialog");
    return;
  }
  if (choice == FileChoice::Cancelled || !window) return;  // removed while the dialog was up: nothing happens
  if (choice == FileChoice::NoDialog) {
    if (!save) {
      // Nothing to choose from: the User tab is the way in.
      userTab = true;
      userPage = 0;
      scanUserPresets();
      setPresetNote(L"No file dialog: pick from User presets");
      return;
    }
    if (dir.empty()) {
      setPresetNote(L"Could not open preset dialog");
      return;
    }
  }
  try {
    // A save writes these current values; an import passes them to the loader to be replaced, and
    // they reach the controller only after it succeeds.
    ParamValues values = controller.values;
    if (!save && !loadUserPreset(path, values)) {
      setPresetNote(L"Not a valid MIRRAVOX preset");
      return;
    }
    if (save) {
      if (choice == FileChoice::NoDialog) {
        path = saveUnderFreeName(dir, values);
      } else if (!saveUserPreset(path, values, true)) {
        // Both ways of saving report failure through an empty path, so one test below covers them.
        path.clear();
      }
      if (path.empty()) {
        setPresetNote(L"Could not save user preset");
        return;
      }
    }
    // From here an empty copy means the preset is not in the user folder. The title then comes
    // from the chosen file, and the note says so.
    const fs::path copy = dir.empty() ? fs::path() : importUserPreset(path, dir, values);
    if (!save) controller.applyPreset(values);
    controller.setPresetTitle(titleOf(displayPresetName(copy.empty() ? path : copy, kTitleLimit)));
    if (choice == FileChoice::NoDialog) {
      setPresetNote(L"No file dialog: saved to User presets");
    } else if (save) {
      setPresetNote(copy.empty() ? L"Saved to file only" : L"Saved to User presets");
    } else {
      setPresetNote(copy.empty() ? L"Loaded, but could not add to User" : L"Added to User presets");
    }
    userTab = true;
    userPage = 0;
    scanUserPresets();
  } catch (...) {
    setPresetNote(save ? L"Could not save user preset" : L"Could not load user preset");
  }
}

// ---- Pointer, wheel and keys while the browser is open ----

void Editor::browserMove(int x, int y) noexcept {
  if (!tracking && window) tracking = window->trackLeave();
  const int item = presetAt(x, y);
  // Only tabs and page buttons, which have negative codes, are kept as hovered. Over a row or a
  // bottom button the hover resets to -1 and the selection moves instead, so pointer and arrow
  // keys share one highlight.
  const int hovered = item < 0 ? item : -1;
  if (hovered != presetHover) {
    presetHover = hovered;
    presetHoverTime = now();
    invalidate();
  }
  if (item >= 0 && item != presetSelection) {
    presetSelection = item;
    invalidate();
  }
}

void Editor::browserClick(int x, int y) noexcept {
  clearHelp();
  const int item = presetAt(x, y);
  // A click that hits no item closes the browser.
  if (item == -1) {
    togglePresets();
  } else {
    choosePreset(item);
  }
}

void Editor::browserWheel(int delta) noexcept {
  // Turning the wheel up goes to the previous page; the factory tab has no pages and ignores it.
  if (userTab) choosePreset(delta > 0 ? -4 : -5);
}

// Returns true when the key was used. The page keys are declined on the factory tab.
bool Editor::browserKey(int virtualKey) noexcept {
  switch (virtualKey) {
    case vk::Tab:
    case vk::Escape:
      togglePresets();
      return true;
    case vk::Return:
      choosePreset(presetSelection);
      return true;
    case vk::Left:
      choosePreset(-2);
      return true;
    case vk::Right:
      choosePreset(-3);
      return true;
    case vk::Prior:
    case vk::Next:
      if (!userTab) return false;
      choosePreset(virtualKey == vk::Prior ? -4 : -5);
      return true;
    case vk::Up:
    case vk::Down: {
      // The four bottom buttons follow the rows, so c is at least 4 even with no presets. Since %
      // keeps the sign in C++, c is added before the second one: Up from 0 with c = 22 gives -1,
      // then 21.
      const int c = presetCount() + 4;
      presetSelection = ((presetSelection + (virtualKey == vk::Up ? -1 : 1)) % c + c) % c;
      invalidate();
      return true;
    }
    default:
      return false;
  }
}

}  // namespace mirravox
