/*
 * Creates editors on the default platform, with non-throwing new inside noexcept.
 */
#include "editor/create.h"

#include <new>

#include "editor/editor.h"

namespace mirravox {

Steinberg::IPlugView* createEditor(Controller& controller) noexcept {
  return new (std::nothrow) Editor(controller);
}

}  // namespace mirravox
