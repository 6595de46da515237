#include "editor/create.h"

#include <new>

#include "editor/editor.h"

namespace mirravox {

Steinberg::IPlugView* createEditor(Controller& controller) noexcept {
#if defined(_WIN32)
  return new (std::nothrow) Editor(controller);
#else
  // The editor has no Linux window yet.
  (void)controller;
  return nullptr;
#endif
}

}  // namespace mirravox
