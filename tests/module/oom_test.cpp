// The factory when memory runs out: null factories and kOutOfMemory, never an exception.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "module/ids.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

extern "C" Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();

namespace {
// Makes the allocation functions below fail. It is set just around the call under test, because
// the test framework and its messages allocate too.
bool failing = false;

void* take(std::size_t n) {
  if (failing) throw std::bad_alloc();
  // A request for 0 bytes takes 1, since malloc(0) may return null while operator new has to
  // return a real pointer.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

// These replacements serve the whole program. They take memory from malloc, so the delete forms
// below must give it back with free.
void* operator new(std::size_t n) { return take(n); }
void* operator new[](std::size_t n) { return take(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return failing ? nullptr : std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return failing ? nullptr : std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace Steinberg;

TEST(OutOfMemory, FactoryAnswersWithCodesInsteadOfThrowing) {
  failing = true;
  IPluginFactory* none = GetPluginFactory();
  failing = false;
  EXPECT_EQ(none, nullptr);

  IPluginFactory* factory = GetPluginFactory();
  ASSERT_NE(factory, nullptr);
  struct Row {
    const int8* cid;
    const int8* iid;
  } rows[] = {{mirravox::component, Vst::IComponent_iid}, {mirravox::controller, Vst::IEditController_iid}};
  for (const Row& r : rows) {
    // A start value that is not null shows that createInstance itself clears the pointer when it
    // fails.
    void* obj = reinterpret_cast<void*>(1);
    failing = true;
    const tresult result = factory->createInstance(r.cid, r.iid, &obj);
    failing = false;
    EXPECT_EQ(result, kOutOfMemory);
    EXPECT_EQ(obj, nullptr);
  }
  EXPECT_EQ(factory->release(), 0u);
}

}  // namespace
