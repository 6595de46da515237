// Loads the built module file the way a host does and checks it through the ABI only.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

using namespace Steinberg;

namespace {

struct Module {
#if defined(_WIN32)
  HMODULE handle = nullptr;
  explicit Module(std::string path) {
    if (!path.empty() && path[0] == '/') path = "Z:" + path;  // a Unix path under Wine
    std::wstring wide(path.begin(), path.end());
    for (auto& c : wide)
      if (c == L'/') c = L'\\';
    handle = LoadLibraryW(wide.c_str());
  }
  ~Module() {
    if (handle) FreeLibrary(handle);
  }
  void* symbol(const char* name) const { return reinterpret_cast<void*>(GetProcAddress(handle, name)); }
#else
  void* handle = nullptr;
  explicit Module(const std::string& path) { handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
  ~Module() {
    if (handle) dlclose(handle);
  }
  void* symbol(const char* name) const { return dlsym(handle, name); }
#endif
};

TEST(ModuleLoad, LoadsAndCreatesBothClassesThroughTheAbi) {
  Module module(MIRRAVOX_MODULE_PATH);
  ASSERT_NE(module.handle, nullptr) << MIRRAVOX_MODULE_PATH;

#if defined(_WIN32)
  using Entry = bool (*)();
  auto init = reinterpret_cast<Entry>(module.symbol("InitDll"));
  auto exit = reinterpret_cast<Entry>(module.symbol("ExitDll"));
  ASSERT_NE(init, nullptr);
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(module.symbol("ModuleEntry"), nullptr);
  EXPECT_TRUE(init());
#else
  auto entry = reinterpret_cast<bool (*)(void*)>(module.symbol("ModuleEntry"));
  auto exit = reinterpret_cast<bool (*)()>(module.symbol("ModuleExit"));
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(module.symbol("InitDll"), nullptr);
  EXPECT_TRUE(entry(module.handle));
#endif

  auto getFactory = reinterpret_cast<GetFactoryProc>(module.symbol("GetPluginFactory"));
  ASSERT_NE(getFactory, nullptr);
  IPluginFactory* factory = getFactory();
  ASSERT_NE(factory, nullptr);
  ASSERT_EQ(factory->countClasses(), 2);

  PClassInfo processorInfo, controllerInfo;
  ASSERT_EQ(factory->getClassInfo(0, &processorInfo), kResultOk);
  ASSERT_EQ(factory->getClassInfo(1, &controllerInfo), kResultOk);
  EXPECT_STREQ(processorInfo.category, kVstAudioEffectClass);
  EXPECT_STREQ(controllerInfo.category, kVstComponentControllerClass);

  void* component = nullptr;
  ASSERT_EQ(factory->createInstance(processorInfo.cid, Vst::IComponent_iid, &component), kResultOk);
  void* controller = nullptr;
  ASSERT_EQ(factory->createInstance(controllerInfo.cid, Vst::IEditController_iid, &controller), kResultOk);

  auto* c = static_cast<Vst::IComponent*>(component);
  EXPECT_EQ(c->initialize(nullptr), kResultOk);
  TUID controllerId = {};
  if (c->getControllerClassId(controllerId) == kResultOk) {
    EXPECT_EQ(std::memcmp(controllerId, controllerInfo.cid, sizeof(TUID)), 0);
  }
  EXPECT_EQ(c->terminate(), kResultOk);

  EXPECT_EQ(c->release(), 0u);
  EXPECT_EQ(static_cast<Vst::IEditController*>(controller)->release(), 0u);
  EXPECT_EQ(factory->release(), 0u);
  EXPECT_TRUE(exit());
}

}  // namespace
