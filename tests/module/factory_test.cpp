// The factory and the object model, called through the VST 3 interfaces.
#include <gtest/gtest.h>

#include <cstring>

#include "module/ids.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"

// Takes plug-in factories from the module's exported entry point and checks how they and the
// objects they create count references, answer interface queries and report classes. The fixture
// holds one factory reference per test and demands a count of zero at teardown, so a test must
// give back each factory reference it gains. Processor and controller are reached through
// createInstance and then queryInterface, and their tests follow the count through several
// interface pointers down to destruction. Error cases fill the output beforehand, so that a
// cleared pointer or an untouched record can be told from a leftover value.
extern "C" Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();

using namespace Steinberg;

namespace {

// Reads an object's count without changing it.
uint32 countOf(FUnknown* o) {
  // The addRef comes first so that the release cannot be the last one: at a count of 1 it goes to
  // 2 and back, and release reports 1. The caller must hold a reference.
  o->addRef();
  return o->release();
}

struct FactoryTest : ::testing::Test {
  IPluginFactory* factory = GetPluginFactory();
  void TearDown() override {
    if (factory) {
      // Release returns the count that remains, so a reference leaked by a test shows here as a
      // nonzero value. This also runs after a failed ASSERT in the test body.
      EXPECT_EQ(factory->release(), 0u);
    }
  }
  // Returns a borrowed pointer: the reference gained by the query is dropped at once, and the
  // fixture's own reference keeps the object alive. Callers must not release it, or the count at
  // teardown would no longer match.
  IPluginFactory2* factory2() {
    void* f2 = nullptr;
    EXPECT_EQ(factory->queryInterface(IPluginFactory2_iid, &f2), kResultOk);
    factory->release();
    return static_cast<IPluginFactory2*>(f2);
  }
};

TEST_F(FactoryTest, EveryCallMakesAFactoryOfItsOwn) {
  IPluginFactory* other = GetPluginFactory();
  ASSERT_NE(other, nullptr);
  // Both factories are alive here, so differing addresses prove two objects and not one reused
  // allocation.
  EXPECT_NE(other, factory);
  EXPECT_EQ(countOf(factory), 1u);
  EXPECT_EQ(countOf(other), 1u);
  EXPECT_EQ(other->release(), 0u);
}

TEST_F(FactoryTest, AnswersItsInterfacesButNotFactory3) {
  struct Row {
    const int8* iid;
    tresult result;
  } rows[] = {{IPluginFactory_iid, kResultOk},
              {IPluginFactory2_iid, kResultOk},
              {FUnknown_iid, kResultOk},
              {IPluginFactory3_iid, kNoInterface},
              {Vst::IComponent_iid, kNoInterface}};
  for (const Row& r : rows) {
    // A non-null start value makes the null check below meaningful: a refused query has to clear
    // the pointer itself.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->queryInterface(r.iid, &obj), r.result);
    if (r.result == kResultOk) {
      EXPECT_EQ(obj, static_cast<void*>(factory));
      // The query raised the count from 1 to 2, so this release must report 1 and leaves the next
      // row the same start.
      EXPECT_EQ(factory->release(), 1u);
    } else {
      EXPECT_EQ(obj, nullptr);
    }
  }
  EXPECT_EQ(factory->queryInterface(FUnknown_iid, nullptr), kInvalidArgument);
  void* obj = nullptr;
  // A null interface id counts as an unknown interface, while a null output pointer is an invalid
  // argument.
  EXPECT_EQ(factory->queryInterface(nullptr, &obj), kNoInterface);
}

TEST_F(FactoryTest, FactoryInfo) {
  PFactoryInfo info;
  // With every byte set to 0x5A first, zeros found after the text must have been written by the
  // call.
  std::memset(static_cast<void*>(&info), 0x5A, sizeof info);
  ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
  EXPECT_STREQ(info.vendor, "VESTRAN");
  EXPECT_STREQ(info.url, mirravox::vendorUrl);
  EXPECT_STREQ(info.email, "");
  EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
  // Zero-filled to the end of every field.
  for (std::size_t k = std::strlen(info.vendor); k < sizeof info.vendor; ++k) ASSERT_EQ(info.vendor[k], 0);
  for (std::size_t k = 0; k < sizeof info.email; ++k) ASSERT_EQ(info.email[k], 0);
  EXPECT_EQ(factory->getFactoryInfo(nullptr), kInvalidArgument);
  EXPECT_EQ(factory->countClasses(), 2);
}

// The rows stand in class index order, component at 0 and controller at 1, so swapping the classes
// in the factory fails here.
TEST_F(FactoryTest, ClassInfoOfBothClasses) {
  struct Row {
    const int8* cid;
    const char* category;
    const char* sub;
  } rows[] = {{mirravox::component, "Audio Module Class", "Fx|Delay"},
              {mirravox::controller, "Component Controller Class", ""}};
  IPluginFactory2* f2 = factory2();
  for (int32 i = 0; i < 2; ++i) {
    PClassInfo info;
    ASSERT_EQ(factory->getClassInfo(i, &info), kResultOk);
    // Class ids are 16 raw bytes that may contain zeros, so they are not compared as strings.
    EXPECT_TRUE(mirravox::same(info.cid, rows[i].cid));
    EXPECT_EQ(info.cardinality, PClassInfo::kManyInstances);
    EXPECT_STREQ(info.category, rows[i].category);
    EXPECT_STREQ(info.name, "Pelluvan MIRRAVOX");

    PClassInfo2 info2;
    ASSERT_EQ(f2->getClassInfo2(i, &info2), kResultOk);
    EXPECT_TRUE(mirravox::same(info2.cid, rows[i].cid));
    // The same number as kManyInstances above, so both record versions must agree.
    EXPECT_EQ(info2.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(info2.category, rows[i].category);
    EXPECT_STREQ(info2.name, "Pelluvan MIRRAVOX");
    EXPECT_EQ(info2.classFlags, 0u);
    EXPECT_STREQ(info2.subCategories, rows[i].sub);
    EXPECT_STREQ(info2.vendor, "VESTRAN");
    EXPECT_STREQ(info2.version, PROJECT_VERSION_TEXT);
    EXPECT_STREQ(info2.sdkVersion, "VST 3.8.1");
  }
  EXPECT_FALSE(mirravox::same(mirravox::component, mirravox::controller));
}

TEST_F(FactoryTest, ClassInfoRefusesBadIndicesAndLeavesTheRecordAlone) {
  IPluginFactory2* f2 = factory2();
  // 2 is the first index past the two classes, and -1 catches a check that tests the upper bound
  // only with a signed index.
  for (int32 index : {2, -1, 1000}) {
    PClassInfo info;
    std::memset(static_cast<void*>(&info), 0x5A, sizeof info);
    EXPECT_EQ(factory->getClassInfo(index, &info), kInvalidArgument);
    EXPECT_EQ(static_cast<unsigned char>(info.name[0]), 0x5A);
    PClassInfo2 info2;
    std::memset(static_cast<void*>(&info2), 0x5A, sizeof info2);
    EXPECT_EQ(f2->getClassInfo2(index, &info2), kInvalidArgument);
    EXPECT_EQ(static_cast<unsigned char>(info2.vendor[0]), 0x5A);
  }
  EXPECT_EQ(factory->getClassInfo(0, nullptr), kInvalidArgument);
  EXPECT_EQ(f2->getClassInfo2(0, nullptr), kInvalidArgument);
}

// A null class id gives the same result as an unknown one, but a null interface id or output
// pointer is an invalid argument.
TEST_F(FactoryTest, CreateInstanceErrors) {
  struct Row {
    const int8* cid;
    const int8* iid;
    bool nullObj;
    tresult result;
  } rows[] = {
      {mirravox::controller, Vst::IComponent_iid, false, kNoInterface},  // not a controller interface
      {mirravox::component, Vst::IEditController_iid, false, kNoInterface},
      {Vst::IComponent_iid, Vst::IComponent_iid, false, kNoInterface},  // unknown class
      {nullptr, Vst::IComponent_iid, false, kNoInterface},
      {mirravox::component, nullptr, false, kInvalidArgument},
      {mirravox::component, Vst::IComponent_iid, true, kInvalidArgument},
  };
  for (const Row& r : rows) {
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->createInstance(r.cid, r.iid, r.nullObj ? nullptr : &obj), r.result);
    // With a null interface id only the result code is checked, and what happens to the output
    // pointer is left open.
    if (!r.nullObj && r.iid) {
      EXPECT_EQ(obj, nullptr);
    }
  }
}

TEST_F(FactoryTest, ProcessorSharesOneCountAcrossItsInterfaces) {
  void* obj = nullptr;
  ASSERT_EQ(factory->createInstance(mirravox::component, Vst::IAudioProcessor_iid, &obj), kResultOk);
  auto* audio = static_cast<Vst::IAudioProcessor*>(obj);
  EXPECT_EQ(countOf(audio), 1u);

  const int8* ids[] = {Vst::IComponent_iid, Vst::IAudioProcessor_iid, Vst::IProcessContextRequirements_iid,
                       Vst::IConnectionPoint_iid};
  FUnknown* pointers[4] = {};
  for (int k = 0; k < 4; ++k) {
    void* p = nullptr;
    ASSERT_EQ(audio->queryInterface(ids[k], &p), kResultOk);
    // The cast from void* relies on each of these interfaces having FUnknown at its start, through
    // single inheritance.
    pointers[k] = static_cast<FUnknown*>(p);
    EXPECT_EQ(countOf(pointers[k]), 2u);
    // Back to 1 through a different interface than the one just obtained.
    EXPECT_EQ((k == 1 ? static_cast<FUnknown*>(pointers[0]) : audio)->release(), 1u);
  }
  // Different addresses show separate base subobjects, so the equal counts above come from one
  // shared counter.
  EXPECT_NE(static_cast<void*>(pointers[0]), static_cast<void*>(pointers[1]));
  EXPECT_NE(static_cast<void*>(pointers[2]), static_cast<void*>(pointers[3]));
  // The IAudioProcessor handed out by createInstance is the processor's IAudioProcessor base.
  void* again = nullptr;
  ASSERT_EQ(audio->queryInterface(Vst::IAudioProcessor_iid, &again), kResultOk);
  EXPECT_EQ(again, obj);
  // FUnknown and IPluginBase give the IComponent pointer, not the IAudioProcessor one.
  void* unknown = nullptr;
  void* base = nullptr;
  void* component = nullptr;
  ASSERT_EQ(audio->queryInterface(FUnknown_iid, &unknown), kResultOk);
  ASSERT_EQ(audio->queryInterface(IPluginBase_iid, &base), kResultOk);
  ASSERT_EQ(audio->queryInterface(Vst::IComponent_iid, &component), kResultOk);
  EXPECT_EQ(unknown, component);
  EXPECT_EQ(base, component);
  EXPECT_NE(unknown, obj);
  // One reference from createInstance plus again, unknown, base and component makes five.
  EXPECT_EQ(countOf(audio), 5u);
  // Four releases through other interfaces, the last one destroys it.
  static_cast<FUnknown*>(unknown)->release();
  static_cast<Vst::IComponent*>(base)->release();
  static_cast<Vst::IComponent*>(component)->release();
  static_cast<Vst::IAudioProcessor*>(again)->release();
  // The four releases before this leave 1, so audio holds the last reference and must not be used
  // afterwards.
  EXPECT_EQ(audio->release(), 0u);
}

TEST_F(FactoryTest, ControllerAnswersItsInterfaces) {
  void* obj = nullptr;
  ASSERT_EQ(factory->createInstance(mirravox::controller, Vst::IEditController_iid, &obj), kResultOk);
  auto* edit = static_cast<Vst::IEditController*>(obj);
  void* p = nullptr;
  for (const int8* iid : {FUnknown_iid, IPluginBase_iid, Vst::IEditController_iid}) {
    ASSERT_EQ(edit->queryInterface(iid, &p), kResultOk);
    EXPECT_EQ(p, obj);
    // Each query's reference is returned inside the loop, so the count is 1 again before the
    // connection point is requested.
    edit->release();
  }
  ASSERT_EQ(edit->queryInterface(Vst::IConnectionPoint_iid, &p), kResultOk);
  // The connection point is a base at another address, yet it shares the count: edit reads 2 while
  // it is held, and releasing through it reports 1.
  EXPECT_NE(p, obj);
  EXPECT_EQ(countOf(edit), 2u);
  EXPECT_EQ(static_cast<Vst::IConnectionPoint*>(p)->release(), 1u);
  p = reinterpret_cast<void*>(1);
  EXPECT_EQ(edit->queryInterface(Vst::IAudioProcessor_iid, &p), kNoInterface);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(edit->release(), 0u);
}

TEST(Same, ComparesSixteenBytesAndNeverMatchesNull) {
  EXPECT_TRUE(mirravox::same(Vst::IComponent_iid, Vst::IComponent_iid));
  EXPECT_FALSE(mirravox::same(Vst::IComponent_iid, Vst::IAudioProcessor_iid));
  EXPECT_FALSE(mirravox::same(nullptr, Vst::IComponent_iid));
  EXPECT_FALSE(mirravox::same(Vst::IComponent_iid, nullptr));
  // Two null ids do not match either, so a null id cannot select a class or interface by
  // comparison.
  EXPECT_FALSE(mirravox::same(nullptr, nullptr));
}

}  // namespace
