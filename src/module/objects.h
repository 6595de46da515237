// Makers of the two plug-in classes, defined by their own layers. Each returns a
// new object whose count is 1 (as its primary FUnknown), or null when memory is
// exhausted.
#pragma once

#include "pluginterfaces/base/funknown.h"

namespace mirravox {

Steinberg::FUnknown* newProcessor() noexcept;
Steinberg::FUnknown* newController() noexcept;

}  // namespace mirravox
