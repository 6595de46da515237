// Keyboard input: focus traversal, value steps, Home, Return and Escape. Window key
// messages and the host's onKeyDown both end in `key`, which speaks Windows
// virtual-key codes; the space bar always belongs to the host.
#include <algorithm>

#include "editor/editor.h"
#include "editor/keycodes.h"

namespace mirravox {

using namespace Steinberg;
using namespace vstkey;

namespace {

// Turns key presses into editor commands. onKeyDown first offers a key to an open value entry,
// then translates it and passes it to `key`, which asks the preset browser, the value menu and the
// focused control in that order. A true or kResultOk answer means the key was used; otherwise it
// is left to the host. The steps are in normalized units, so the coarse one crosses the range in
// 40 presses and the fine one in 200.
constexpr double kKeyStep = 0.025, kFineKeyStep = 0.005;

// Controls whose footer hint follows the keyboard focus.
bool hasHint(int id) noexcept {
  // The same ids for which hintTopic answers something other than 0.
  return id == Bypass || id == Editor::kAdvanced || id == Editor::kPresetBrowser;
}

// VST 3 key codes to virtual keys; 0 for the keys the editor does not use.
int virtualKeyOf(int16 keyCode) noexcept {
  switch (keyCode) {
    case KEY_TAB:
      return vk::Tab;
    case KEY_RETURN:
    case KEY_ENTER:
      return vk::Return;
    case KEY_ESCAPE:
      return vk::Escape;
    case KEY_HOME:
      return vk::Home;
    case KEY_LEFT:
      return vk::Left;
    case KEY_UP:
      return vk::Up;
    case KEY_RIGHT:
      return vk::Right;
    case KEY_DOWN:
      return vk::Down;
    case KEY_CONTEXTMENU:
      return vk::Apps;
    default:
      return 0;
  }
}

}  // namespace

// Moves the focus one place in the tab order of the current view and wraps at both ends. Backward
// adds count - 1 to avoid a negative remainder: from index 0 of 5 it gives 4. A focus that is not
// in the order, such as a panel knob after the panel closed, goes to the preset button.
void Editor::traverse(bool backward) noexcept {
  const int* order = detailOpen ? detailOrder.data() : basicOrder.data();
  const int count = detailOpen ? static_cast<int>(detailOrder.size()) : static_cast<int>(basicOrder.size());
  int next = kPresetBrowser;
  for (int i = 0; i < count; ++i) {
    if (order[i] == focus) {
      next = order[(i + (backward ? count - 1 : 1)) % count];
      break;
    }
  }
  focus = next;
  if (hasHint(focus)) {
    // Skipped when the hint already belongs to this control, since setHelp is given a new time; a
    // hint for a voice is replaced.
    if (helpTarget != focus || helpVoice >= 0) setHelp(focus, -1, now());
  } else {
    clearHelp();
  }
  invalidate();
}

bool Editor::key(int virtualKey, bool shift) noexcept {
  if (virtualKey == vk::Space) return false;
  if (presetsOpen) return browserKey(virtualKey);
  if (menuControl >= 0) {
    if (virtualKey == vk::Escape) {
      closeMenu();
    } else if (virtualKey == vk::Return) {
      // The first Return opens the entry, the next one commits it.
      if (editing) {
        commitValue();
      } else {
        beginValue();
      }
    } else if (virtualKey == vk::Tab) {
      closeMenu();
      traverse(shift);
    }
    return true;  // everything else is swallowed while the menu is open
  }
  switch (virtualKey) {
    case vk::Apps: {
      // Only controls with a numeric value get the menu by key; it is placed at the control's
      // lower left.
      if (!continuous(focus)) return false;
      const Box b = bounds(focus);
      showMenu(focus, static_cast<int>(b.x + 12), static_cast<int>(b.y + b.h));
      invalidate();
      return true;
    }
    case vk::Tab:
      traverse(shift);
      return true;
    case vk::Escape:
      if (!detailOpen) return false;
      toggle();
      return true;
    case vk::Return:
      if (focus == kPresetBrowser) {
        togglePresets();
      } else if (focus == kAdvanced) {
        toggle();
      } else if (focus == Bypass) {
        togglePower();
      } else if (focus >= Voice1Enabled && focus < kParamCount) {
        // Relies on the voice switches being the last parameters before kParamCount.
        flipToggle(focus);
      } else {
        return false;
      }
      invalidate();
      return true;
    default:
      break;
  }
  // Guards the array accesses below: the button ids that are not parameters stop here.
  if (!continuous(focus)) return false;
  const double step = shift ? kFineKeyStep : kKeyStep;
  const double value = controller.values[focus];
  switch (virtualKey) {
    case vk::Home:
      adjust(focus, defaults[focus]);
      break;
    case vk::Up:
    case vk::Right:
      adjust(focus, value + step);
      break;
    case vk::Down:
    case vk::Left:
      adjust(focus, value - step);
      break;
    default:
      return false;
  }
  invalidate();
  return true;
}

tresult PLUGIN_API Editor::onKeyDown(char16 keyChar, int16 keyCode, int16 modifiers) noexcept {
  if (!window || keyChar == ' ' || keyCode == KEY_SPACE) return kResultFalse;
  KeepAlive<Editor> alive(*this);
  if (editing) {
    if (keyCode == KEY_RETURN || keyCode == KEY_ENTER || keyChar == 13) {
      commitValue();
      return kResultOk;
    }
    if (keyChar == 27 || keyCode == KEY_ESCAPE) {
      closeMenu();
      return kResultOk;
    }
    if (keyChar == 8 || keyCode == KEY_BACK) {
      typeValue(8);
      return kResultOk;
    }
    // Selects the whole entry: the next character or Backspace then clears the old text first.
    if ((modifiers & kCommandKey) && (keyChar == 'A' || keyChar == 'a')) {
      replaceEntry = true;
      return kResultOk;
    }
    if (keyCode >= KEY_NUMPAD0 && keyCode <= KEY_NUMPAD9) {
      typeValue(static_cast<wchar_t>('0' + keyCode - KEY_NUMPAD0));
      return kResultOk;
    }
    // Used only when the host sends no character; otherwise the character itself decides, so a
    // comma arrives as typed.
    if (keyChar == 0 && (keyCode == KEY_DECIMAL || keyCode == KEY_SUBTRACT || keyCode == KEY_ADD)) {
      typeValue(keyCode == KEY_DECIMAL ? L'.' : keyCode == KEY_SUBTRACT ? L'-' : L'+');
      return kResultOk;
    }
    if ((keyChar >= '0' && keyChar <= '9') || keyChar == ',' || keyChar == '-' || keyChar == '.' ||
        keyChar == '+') {
      typeValue(static_cast<wchar_t>(keyChar));
      return kResultOk;
    }
  }
  int virtualKey;
  // Return, Escape and Tab are recognized by character as well as by code, so either one is
  // enough. Unhandled keys of an entry, such as letters, also get here, and `key` swallows them
  // while the menu is open.
  if (keyChar == 13) {
    virtualKey = vk::Return;
  } else if (keyChar == 27) {
    virtualKey = vk::Escape;
  } else if (keyChar == 9 || keyCode == KEY_TAB) {
    virtualKey = vk::Tab;
  } else {
    virtualKey = virtualKeyOf(keyCode);
  }
  return key(virtualKey, (modifiers & kShiftKey) != 0) ? kResultOk : kResultFalse;
}

}  // namespace mirravox
