#include "controller/controller.h"

#include <new>

#include "module/objects.h"

namespace mirravox {

Steinberg::FUnknown* newController() noexcept {
  try {
    auto* made = new (std::nothrow) Controller;
    return made ? static_cast<Steinberg::Vst::IEditController*>(made) : nullptr;
  } catch (...) {
    return nullptr;  // the constructor could not get its memory
  }
}

}  // namespace mirravox
