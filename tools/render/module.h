// Loads a VST 3 module the way hosts do: the bundle's module file for this
// platform, its entry function (ModuleEntry on Linux, InitDll on Windows),
// GetPluginFactory, and on unload the exit function (ModuleExit / ExitDll).
#pragma once

#include <filesystem>
#include <memory>

#include "pluginterfaces/base/ipluginbase.h"

namespace render {

// The module file inside a bundle folder ("X.vst3/Contents/<arch>/X.so" or
// ".../x86_64-win/X.vst3"); a path that names a file is taken as the module itself.
// Throws Failure when nothing loadable is there.
std::filesystem::path moduleFile(const std::filesystem::path& bundle);

// Name of this platform's architecture folder inside a bundle.
const char* bundleArchitecture() noexcept;

class Module {
 public:
  // Opens the module, calls its entry function and asks it for the factory.
  // Throws Failure naming the step that went wrong.
  static std::unique_ptr<Module> load(const std::filesystem::path& bundle);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // The factory reference obtained at load (released before the exit function runs).
  Steinberg::IPluginFactory* factory() const noexcept { return factory_; }
  const std::filesystem::path& file() const noexcept { return file_; }

 private:
  Module() = default;
  void* handle_ = nullptr;
  bool entered_ = false;
  Steinberg::IPluginFactory* factory_ = nullptr;
  std::filesystem::path file_;
};

}  // namespace render
