// The VST 3 virtual key codes and modifier bits the view's onKeyDown understands.
// The interface headers this project builds with do not carry the key code table,
// so the values the editor uses are listed here.
#pragma once

#include "pluginterfaces/base/ftypes.h"

namespace mirravox::vstkey {

enum : Steinberg::int16 {
  KEY_BACK = 1,
  KEY_TAB = 2,
  KEY_RETURN = 4,
  KEY_ESCAPE = 6,
  KEY_SPACE = 7,
  KEY_HOME = 10,
  KEY_LEFT = 11,
  KEY_UP = 12,
  KEY_RIGHT = 13,
  KEY_DOWN = 14,
  KEY_ENTER = 19,
  KEY_NUMPAD0 = 24,
  KEY_NUMPAD9 = 33,
  KEY_ADD = 35,
  KEY_SUBTRACT = 37,
  KEY_DECIMAL = 38,
  KEY_CONTEXTMENU = 58,
};

// Modifier bits of onKeyDown.
enum : Steinberg::int16 {
  kShiftKey = 1 << 0,
  kAlternateKey = 1 << 1,
  kCommandKey = 1 << 2,  // Ctrl on Windows
  kControlKey = 1 << 3,
};

}  // namespace mirravox::vstkey
