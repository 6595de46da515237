// The system's content scale factor as the platforms find it: a screen's DPI, and the
// X resource database's Xft.dpi that desktop toolkits on X11 follow.
// Thread contract: pure functions, any thread.
#pragma once

#include <string_view>

namespace mirravox::screen {

// dpi / 96 to the nearest step of 0.25, within 1..3; 1 for a DPI that is not a
// positive finite number.
double scaleForDpi(double dpi) noexcept;

// The value of the resource "Xft.dpi" in the text of an X resource database (the root
// window's RESOURCE_MANAGER property: lines of "name: value"); 0 when it is missing or
// not a positive number.
double xftDpi(std::string_view resources) noexcept;

}  // namespace mirravox::screen
