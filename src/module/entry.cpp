// The module's exported entry points.
#include <new>

#include "module/factory.h"
#include "pluginterfaces/base/ipluginbase.h"

#if defined(_WIN32)
#define MIRRAVOX_EXPORT extern "C" __declspec(dllexport)
#else
#define MIRRAVOX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#if defined(_WIN32)
#include "editor/win32.h"

// Windows hosts call these around loading. Before the module goes, the drawing the
// editors shared (GDI+ and the readout font) is shut down, if no editor is open.
MIRRAVOX_EXPORT bool InitDll() { return true; }
MIRRAVOX_EXPORT bool ExitDll() {
  mirravox::win32::releaseSharedDrawing();
  return true;
}
#else
// Linux hosts refuse a module without these two.
MIRRAVOX_EXPORT bool ModuleEntry(void*) { return true; }
MIRRAVOX_EXPORT bool ModuleExit() { return true; }
#endif

// A new factory on every call; the host owns the returned reference.
MIRRAVOX_EXPORT Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory() {
  return new (std::nothrow) mirravox::Factory;
}
