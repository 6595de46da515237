// Makes the editor view for a controller.
#pragma once

#include "pluginterfaces/gui/iplugview.h"

namespace mirravox {

class Controller;

// A new editor holding a counted reference to `controller`, with its count owned by
// the caller; null when memory runs out.
Steinberg::IPlugView* createEditor(Controller& controller) noexcept;

}  // namespace mirravox
