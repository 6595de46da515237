// The value menu of a control: the host's context menu when it offers one, else the
// editor's own small menu, and typing an exact value into it.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <new>

#include "editor/editor.h"
#include "pluginterfaces/vst/ivstcontextmenu.h"

namespace mirravox {

using namespace Steinberg;

namespace {

// Runs the value menu from the right click or menu key to the changed parameter. showMenu ends
// other gestures and asks the host for a menu; MenuTarget carries the host's choice back, and
// openOwnMenu steps in when the host shows none. Entry then goes through beginValue, typeValue and
// commitValue, which share menuControl, the text buffer and its flags. A negative menuControl
// means that no menu is open.
constexpr int kEnterValue = 1, kResetValue = 2;

// What a control's pan index is for each voice (a right click on a voice point).
constexpr int kVoicePan[4] = {Voice1Pan, Voice2Pan, Voice3Pan, Voice4Pan};

// The target of the editor's items in the host's menu; holds the view while the
// menu is up.
class MenuTarget final : public Vst::IContextMenuTarget, public Ref<MenuTarget> {
 public:
  // Takes a reference on the view that the destructor gives back, so the view outlives this
  // target.
  MenuTarget(Editor& view, int id, int px, int py) noexcept : editor(view), control(id), x(px), y(py) {
    editor.addRef();
  }

  MIRRAVOX_QUERY({Vst::IContextMenuTarget_iid, static_cast<Vst::IContextMenuTarget*>(this)},
                 {FUnknown_iid, static_cast<Vst::IContextMenuTarget*>(this)})
  MIRRAVOX_COUNTED

  tresult PLUGIN_API executeMenuItem(int32 tag) noexcept override {
    // The choice may arrive after the window has gone.
    if (!editor.window) return kResultFalse;
    KeepAlive<Editor> alive(editor);
    if (tag == kResetValue) {
      editor.adjust(control, defaults[control]);
      return kResultOk;
    }
    if (tag == kEnterValue && Editor::continuous(control)) {
      // The editor's own menu has to be open first, since beginValue takes its control from
      // menuControl.
      editor.openOwnMenu(control, x, y);
      editor.beginValue();
      return kResultOk;
    }
    return kResultFalse;
  }

 private:
  friend class Ref<MenuTarget>;
  ~MenuTarget() { editor.release(); }

  Editor& editor;
  const int control, x, y;
};

void addItem(Vst::IContextMenu* menu, const wchar_t* name, int tag,
             Vst::IContextMenuTarget* target) noexcept {
  Vst::IContextMenuItem item{};
  copy(item.name, name);
  item.tag = tag;
  item.flags = 0;
  menu->addItem(item, target);
}

}  // namespace

void Editor::closeMenu() noexcept {
  if (menuControl < 0) return;
  menuControl = -1;
  editing = false;
  entryInvalid = false;
  invalidate();
}

void Editor::openOwnMenu(int control, int x, int y) noexcept {
  if (!window) return;
  menuControl = control;
  editing = false;
  entryInvalid = false;
  // Keeps the 170 by 68 box inside the design space: 474 + 170 leaves 4 units on the right, and 52
  // is just below the header.
  menuRect = {static_cast<float>(std::clamp(x, 4, 474)), static_cast<float>(std::clamp(y, 52, 348)), 170, 68};
  invalidate();
}

void Editor::showMenu(int control, int x, int y) noexcept {
  endKnobDrag();
  clearHelp();
  stopVoiceDrag(false, false);
  if (window) window->releaseCapture();
  closeMenu();
  if (window) window->takeFocus();
  // A right click on a voice point asks for its pan control, which is not what lies under the
  // pointer, so the focus then stays where it was.
  if (hit(x, y) == control) focus = control;

  Vst::IComponentHandler3* handler3 = nullptr;
  if (controller.handler &&
      controller.handler->queryInterface(Vst::IComponentHandler3_iid, reinterpret_cast<void**>(&handler3)) !=
          kResultOk)
    handler3 = nullptr;
  Vst::IContextMenu* menu = nullptr;
  if (handler3) {
    const Vst::ParamID id = PARAM_ID_BASE + static_cast<Vst::ParamID>(control);
    menu = handler3->createContextMenu(this, &id);
    handler3->release();
  }
  if (menu) {
    tresult shown = kResultFalse;
    {
      // Holds the view while the host's popup is up, as the host may drop its own reference
      // meanwhile.
      KeepAlive<Editor> alive(*this);
      if (auto* target = new (std::nothrow) MenuTarget(*this, control, x, y)) {
        if (continuous(control)) addItem(menu, L"Enter value", kEnterValue, target);
        addItem(menu, L"Reset to default", kResetValue, target);
        // The host wants view pixels, not design units: in a view 1296 wide, x 100 becomes 200.
        shown = menu->popup(static_cast<UCoord>(std::lround(width * x / 648.0)),
                            static_cast<UCoord>(std::lround(height * y / 424.0)));
        target->release();
      }
      menu->release();
    }
    if (shown == kResultOk) return;
  }
  openOwnMenu(control, x, y);
}

void Editor::contextMenu(bool fromKeyboard, int x, int y) noexcept {
  if (presetsOpen) {
    togglePresets();
    return;
  }
  if (fromKeyboard) {
    key(vk::Apps, false);
    return;
  }
  const int h = hit(x, y);
  // Parameters get the menu, while the other buttons only close an open one. A voice point counts
  // only where no control was hit.
  if (h >= 0 && h < kParamCount) {
    showMenu(h, x, y);
  } else if (h >= 0) {
    closeMenu();
  } else if (const int v = voiceAt(x, y); v >= 0) {
    showMenu(kVoicePan[v], x, y);
  } else {
    closeMenu();
  }
}

void Editor::menuClick(int x, int y) noexcept {
  const Box& m = menuRect;
  if (!has(m, x, y)) {
    closeMenu();
    return;
  }
  if (editing) {
    // While editing, only a click below 43 units commits; higher up in the box the entry stays
    // open.
    if (y > m.y + 43) commitValue();
    return;
  }
  // Copied because closeMenu resets menuControl before the value is changed.
  const int control = menuControl;
  if (continuous(control) && y < m.y + 29) {
    beginValue();
  } else {
    closeMenu();
    adjust(control, defaults[control]);
  }
}

// Fills the entry with the current value in display units and two decimals. StereoWidth counts to
// 200, so 0.5 reads 100.00, while the same value of Direct reads 50.00. A value that is not finite
// is shown as 0.
void Editor::beginValue() noexcept {
  const int c = menuControl;
  if (c < 0 || !continuous(c)) return;
  double v = controller.values[c];
  if (!std::isfinite(v)) v = 0;
  double p;
  if (c == Direct) {
    p = std::clamp(v, 0.0, 1.0) * 100.0;
  } else if (c == StereoWidth) {
    p = std::clamp(v, 0.0, 1.0) * 200.0;
  } else {
    p = plain(c, v);
  }
  if (!std::isfinite(p)) p = 0;
  wchar_t text[24];
  if (std::swprintf(text, 24, L"%.2f", p) < 0) text[0] = 0;
  std::copy(std::begin(text), std::end(text), entryText.begin());
  entryText.back() = 0;
  editing = true;
  // The shown number acts as selected text: the first key typed replaces it.
  replaceEntry = true;
  entryInvalid = false;
  invalidate();
}

void Editor::typeValue(wchar_t ch) noexcept {
  if (ch == 13 || ch == 27) return;
  // parseEntry accepts only the dot as decimal sign.
  if (ch == L',') ch = L'.';
  std::size_t length = std::char_traits<wchar_t>::length(entryText.data());
  const auto clearIfReplacing = [&] {
    if (!replaceEntry) return;
    replaceEntry = false;
    entryText = {};
    length = 0;
  };
  if (ch == 8) {
    clearIfReplacing();
    if (length > 0) entryText[--length] = 0;
  } else if (ch == L'.' || ch == L'+' || ch == L'-' || (ch >= L'0' && ch <= L'9')) {
    clearIfReplacing();
    // The last character may go to index 22, with the terminator at 23.
    if (length <= 22) {
      entryText[length] = ch;
      entryText[length + 1] = 0;
    }
  } else {
    return;
  }
  entryInvalid = false;
  invalidate();
}

// Reads the whole text as one finite number, independent of the locale; empty text or leftovers as
// in 1.5.2 fail and leave `number` unchanged. from_chars takes no leading plus, so one is skipped,
// and +-5 is refused.
bool Editor::parseEntry(const wchar_t* text, double& number) noexcept {
  char bytes[25];
  std::size_t n = 0;
  for (; n < 24 && text[n]; ++n) bytes[n] = static_cast<char>(text[n] & 0xFF);
  const char* first = bytes;
  const char* last = bytes + n;
  if (first != last && *first == '+') {
    ++first;
    if (first != last && (*first == '+' || *first == '-')) return false;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  if (error != std::errc() || end != last || !std::isfinite(value)) return false;
  number = value;
  return true;
}

void Editor::commitValue() noexcept {
  const int control = menuControl;
  double number = 0;
  if (control < 0) return;
  if (!parseEntry(entryText.data(), number)) {
    // A bad entry keeps the menu open, so the text can be corrected.
    entryInvalid = true;
    invalidate();
    return;
  }
  // The menu is fully closed before adjust runs, so nothing called from there finds a
  // half-finished entry.
  menuControl = -1;
  editing = false;
  entryInvalid = false;
  invalidate();
  adjust(control, normalized(control, number));
}

}  // namespace mirravox
