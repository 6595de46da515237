#include "processor/processor.h"

#include <new>

#include "module/objects.h"

namespace mirravox {

Steinberg::FUnknown* newProcessor() noexcept {
  auto* made = new (std::nothrow) Processor;
  return made ? static_cast<Steinberg::Vst::IComponent*>(made) : nullptr;
}

}  // namespace mirravox
