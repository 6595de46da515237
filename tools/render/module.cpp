/*
 * Resolves a plug-in path to one loadable file, opens it with the platform loader and runs its
 * entry and factory exports in turn, leaving the results in a Module that undoes them on
 * destruction. Every failure becomes a Failure with readable text. Loading and unloading share the
 * handle, the entered flag and the factory pointer, which together record how far the sequence
 * got, so a half-finished load unwinds through the same destructor.
 */
#include "render/module.h"

#include <system_error>

#include "render/text.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace render {

namespace fs = std::filesystem;

namespace {

using GetFactory = Steinberg::IPluginFactory*(PLUGIN_API*)();
#if defined(_WIN32)
using InitDllProc = bool(PLUGIN_API*)();
using ExitDllProc = bool(PLUGIN_API*)();

std::string lastError() {
  // The code is read before anything else, since later system calls may overwrite it.
  const DWORD code = GetLastError();
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (n && text) {
    out = pathText(fs::path(std::wstring(text, n)));
    // FormatMessageW allocated this buffer, so it is freed once the text has been copied.
    LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) out.pop_back();
  } else {
    out = "error " + std::to_string(code);
  }
  return out;
}

void* symbol(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
#else
using ModuleEntryProc = bool (*)(void*);
using ModuleExitProc = bool (*)();

void* symbol(void* handle, const char* name) { return dlsym(handle, name); }
#endif

}  // namespace

const char* bundleArchitecture() noexcept {
#if defined(_WIN32)
  return "x86_64-win";
#else
  return "x86_64-linux";
#endif
}

fs::path moduleFile(const fs::path& bundle) {
  std::error_code ec;
  const fs::file_status status = fs::status(bundle, ec);
  if (ec || !fs::exists(status)) throw Failure("no plug-in bundle at '" + pathText(bundle) + "'");
  if (!fs::is_directory(status)) return bundle;

  const fs::path arch = bundle / "Contents" / bundleArchitecture();
#if defined(_WIN32)
  const fs::path expected = arch / bundle.filename();
  const char* suffix = ".vst3";
#else
  fs::path expected = arch / bundle.filename();
  // For a bundle named Gain.vst3 this looks for Gain.so.
  expected.replace_extension(".so");
  const char* suffix = ".so";
#endif
  if (fs::is_regular_file(expected, ec)) return expected;
  // A bundle whose module was renamed: the one module file of the architecture folder.
  fs::path found;
  int count = 0;
  // A missing architecture folder sets ec, so the loop is skipped and the count stays 0.
  for (fs::directory_iterator it(arch, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && it->path().extension() == suffix) {
      found = it->path();
      ++count;
    }
  }
  // With two candidates, say a.so and b.so, the count is 2 and the choice would be arbitrary, so
  // this fails just as an empty folder does.
  if (count == 1) return found;
  throw Failure("bundle '" + pathText(bundle) + "' has no " + bundleArchitecture() + " module");
}

std::unique_ptr<Module> Module::load(const fs::path& bundle) {
  // Owned from the start, so a throw at a later step runs the destructor on whatever has been set.
  std::unique_ptr<Module> m(new Module);
  m->file_ = moduleFile(bundle);
  const std::string name = pathText(m->file_);

#if defined(_WIN32)
  m->handle_ = LoadLibraryExW(fs::absolute(m->file_).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!m->handle_) throw Failure("cannot load '" + name + "': " + lastError());
  if (auto init = reinterpret_cast<InitDllProc>(symbol(m->handle_, "InitDll"))) {
    if (!init()) throw Failure("InitDll of '" + name + "' failed");
  }
#else
  // RTLD_NOW makes unresolved symbols fail here instead of during rendering, and the absolute path
  // keeps dlopen from searching the library directories.
  m->handle_ = dlopen(fs::absolute(m->file_).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m->handle_) {
    const char* why = dlerror();
    throw Failure("cannot load '" + name + "': " + (why ? why : "unknown error"));
  }
  auto entry = reinterpret_cast<ModuleEntryProc>(symbol(m->handle_, "ModuleEntry"));
  if (!entry) throw Failure("'" + name + "' does not export ModuleEntry");
  if (!entry(m->handle_)) throw Failure("ModuleEntry of '" + name + "' failed");
#endif
  // Set only after the entry step succeeded; otherwise the destructor unloads without calling the
  // exit function.
  m->entered_ = true;

  auto getFactory = reinterpret_cast<GetFactory>(symbol(m->handle_, "GetPluginFactory"));
  if (!getFactory) throw Failure("'" + name + "' does not export GetPluginFactory");
  m->factory_ = getFactory();
  if (!m->factory_) throw Failure("GetPluginFactory of '" + name + "' returned no factory");
  return m;
}

Module::~Module() {
  // The factory's code lives in the module, so it must be released while the library is still
  // mapped.
  if (factory_) factory_->release();
  factory_ = nullptr;
  if (!handle_) return;
#if defined(_WIN32)
  if (entered_) {
    if (auto exit = reinterpret_cast<ExitDllProc>(symbol(handle_, "ExitDll"))) exit();
  }
  FreeLibrary(static_cast<HMODULE>(handle_));
#else
  if (entered_) {
    if (auto exit = reinterpret_cast<ModuleExitProc>(symbol(handle_, "ModuleExit"))) exit();
  }
  dlclose(handle_);
#endif
}

}  // namespace render
