// Loads the built module file the way a host does and checks it through the ABI only.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// Owns one loaded library: the constructor loads it and the destructor unloads it. Everything got
// through symbol() is code or data inside the library, so objects made by it must be released
// before the Module leaves its scope. When loading fails, handle stays null, and the tests check
// that before they ask for a symbol.
struct Module {
#if defined(_WIN32)
  HMODULE handle = nullptr;
  explicit Module(std::string path) {
    if (!path.empty() && path[0] == '/') path = "Z:" + path;  // a Unix path under Wine
    // One wchar_t is made from each char, which gives the right name for an ASCII path.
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
  // RTLD_NOW resolves undefined functions at load time, so a missing one shows up as a null handle
  // rather than at the first call. RTLD_LOCAL keeps the library's names out of the global lookup;
  // they are found through the handle.
  explicit Module(const std::string& path) { handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
  ~Module() {
    if (handle) dlclose(handle);
  }
  void* symbol(const char* name) const { return dlsym(handle, name); }
#endif
};

// A path the test program can open: under Wine a Unix path becomes a Z: path.
std::string hostPath(std::string path) {
#if defined(_WIN32)
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (auto& c : path)
    if (c == '/') c = '\\';
#endif
  return path;
}

// A class id as hosts print it in moduleinfo.json: on COM-compatible builds the
// first three fields of the GUID are stored little-endian.
std::string printedId(const TUID id) {
  // Read as unsigned so that a byte of 0x80 or more prints as two digits and is not sign-extended:
  // 0xF0 gives "F0".
  const auto* b = reinterpret_cast<const unsigned char*>(id);
#if COM_COMPATIBLE
  // Bytes 01 02 03 04 05 06 07 08 print as 04030201 0605 0807; the last eight bytes keep their
  // order.
  const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
#else
  const int order[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
#endif
  std::string s;
  char hex[3];
  for (int i : order) {
    std::snprintf(hex, sizeof hex, "%02X", b[i]);
    s += hex;
  }
  return s;
}

TEST(ModuleLoad, ModuleInfoDescribesTheFactorysClasses) {
  std::string path = MIRRAVOX_MODULE_PATH;
  // The path is cut while it still has forward slashes; hostPath converts them only when the file
  // is opened. Two cuts turn X/Contents/arch/file into X/Contents, where Resources lies.
  path = path.substr(0, path.rfind('/'));  // Contents/<arch>
  path = path.substr(0, path.rfind('/')) + "/Resources/moduleinfo.json";
  std::ifstream file(hostPath(path), std::ios::binary);
  ASSERT_TRUE(file.good()) << path;
  std::stringstream text;
  text << file.rdbuf();
  const std::string json = text.str();

  Module module(MIRRAVOX_MODULE_PATH);
  ASSERT_NE(module.handle, nullptr);
  auto getFactory = reinterpret_cast<GetFactoryProc>(module.symbol("GetPluginFactory"));
  IPluginFactory* factory = getFactory();
  ASSERT_NE(factory, nullptr);
  for (int32 i = 0; i < 2; ++i) {
    PClassInfo info;
    ASSERT_EQ(factory->getClassInfo(i, &info), kResultOk);
    // The JSON is searched as plain text, so the one blank after the colon and the upper-case hex
    // digits have to match exactly.
    EXPECT_NE(json.find("\"CID\": \"" + printedId(info.cid) + "\""), std::string::npos) << i;
    EXPECT_NE(json.find("\"Category\": \"" + std::string(info.category) + "\""), std::string::npos) << i;
  }
  EXPECT_NE(json.find("\"Sub Categories\": [\"Fx\", \"Delay\"]"), std::string::npos);
  EXPECT_NE(json.find("\"Vendor\": \"VESTRAN\""), std::string::npos);
  // The macro is pasted between two literals, so it has to expand to a string literal itself.
  EXPECT_NE(json.find("\"Version\": \"" PROJECT_VERSION_TEXT "\""), std::string::npos);
  EXPECT_NE(json.find("\"SDKVersion\": \"VST 3.8.1\""), std::string::npos);
  // Must come before the end of the scope, where the module that holds the factory's code is
  // unloaded.
  factory->release();
}

TEST(ModuleLoad, LoadsAndCreatesBothClassesThroughTheAbi) {
  Module module(MIRRAVOX_MODULE_PATH);
  ASSERT_NE(module.handle, nullptr) << MIRRAVOX_MODULE_PATH;

#if defined(_WIN32)
  using Entry = bool (*)();
  auto init = reinterpret_cast<Entry>(module.symbol("InitDll"));
  auto exit = reinterpret_cast<Entry>(module.symbol("ExitDll"));
  ASSERT_NE(init, nullptr);
  ASSERT_NE(exit, nullptr);
  // A module exports only the entry names of its own platform, so the other platform's name must
  // not resolve.
  EXPECT_EQ(module.symbol("ModuleEntry"), nullptr);
  EXPECT_TRUE(init());
#else
  auto entry = reinterpret_cast<bool (*)(void*)>(module.symbol("ModuleEntry"));
  auto exit = reinterpret_cast<bool (*)()>(module.symbol("ModuleExit"));
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(module.symbol("InitDll"), nullptr);
  // The entry function receives the handle that dlopen returned, and runs before the factory is
  // asked for.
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
  // createInstance hands back an untyped pointer to the interface named by the iid. The casts
  // below therefore have to name that same interface.
  ASSERT_EQ(factory->createInstance(processorInfo.cid, Vst::IComponent_iid, &component), kResultOk);
  void* controller = nullptr;
  ASSERT_EQ(factory->createInstance(controllerInfo.cid, Vst::IEditController_iid, &controller), kResultOk);

  auto* c = static_cast<Vst::IComponent*>(component);
  EXPECT_EQ(c->initialize(nullptr), kResultOk);
  TUID controllerId = {};
  // A component may decline to name its controller; if it does name one, the id has to be that of
  // the factory's second class.
  if (c->getControllerClassId(controllerId) == kResultOk) {
    EXPECT_EQ(std::memcmp(controllerId, controllerInfo.cid, sizeof(TUID)), 0);
  }
  EXPECT_EQ(c->terminate(), kResultOk);

  // release returns the references left, so 0 shows that nothing still holds the object. The order
  // matters: the objects go first, then the factory, then the exit function, and last the library
  // itself when module is destroyed.
  EXPECT_EQ(c->release(), 0u);
  EXPECT_EQ(static_cast<Vst::IEditController*>(controller)->release(), 0u);
  EXPECT_EQ(factory->release(), 0u);
  EXPECT_TRUE(exit());
}

}  // namespace
