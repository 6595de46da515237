// The controller as the host sees it: parameter descriptions, texts, ids,
// setParamNormalized, interfaces, counted references and teardown.
#include <cmath>
#include <cstring>
#include <limits>

#include "fakes.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstcomponent.h"

namespace mirravox::test {
namespace {

using namespace Steinberg;
using Vst::ParameterInfo;

// UTF-16 (or wide) text as ASCII, '?' for anything else.
template <class Unit>
std::string ascii(const Unit* text) {
  std::string out;
  // Casting through unsigned turns a negative char into a huge number, so it becomes '?' as well.
  // A surrogate pair gives two question marks, one for each unit. The text must end in a zero
  // unit.
  for (; *text; ++text) out.push_back(static_cast<unsigned>(*text) < 128 ? static_cast<char>(*text) : '?');
  return out;
}

TEST(ParameterInfoTable, DescribesAllParameters) {
  Made c;
  ASSERT_EQ(c->getParameterCount(), 23);
  for (int i = 0; i < kParamCount; ++i) {
    SCOPED_TRACE(i);
    ParameterInfo info;
    // Filled with a non-zero pattern so that a field the controller fails to write shows up
    // instead of passing as zero.
    std::memset(&info, 0x5A, sizeof info);
    ASSERT_EQ(c->getParameterInfo(i, info), kResultOk);
    EXPECT_EQ(info.id, PARAM_ID_BASE + static_cast<Vst::ParamID>(i));
    EXPECT_EQ(ascii(info.title), ascii(labels[i]));
    EXPECT_EQ(ascii(info.shortTitle), ascii(labels[i]));
    EXPECT_EQ(ascii(info.units), ascii(units[i]));
    EXPECT_EQ(info.defaultNormalizedValue, defaults[i]);
    EXPECT_EQ(info.unitId, 0);
    EXPECT_EQ(info.title[127], 0);  // the whole record was cleared, not just the text
    EXPECT_EQ(info.units[127], 0);
    // Bypass and the entries from Voice1Enabled to the end of the table are switches. A step count
    // of 1 means two states in VST 3, and 0 means continuous.
    const bool toggle = i == Bypass || i >= Voice1Enabled;
    EXPECT_EQ(info.stepCount, toggle ? 1 : 0);
    EXPECT_EQ(info.flags, i == Bypass ? (ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass)
                                      : ParameterInfo::kCanAutomate);
  }
  ParameterInfo bypass{};
  c->getParameterInfo(Bypass, bypass);
  EXPECT_EQ(ascii(bypass.title), "Bypass");
  // Written as a number to pin the bits the host receives: kCanAutomate is bit 0 and kIsBypass is
  // bit 16.
  EXPECT_EQ(bypass.flags, 0x10001);
  EXPECT_EQ(bypass.defaultNormalizedValue, 0.0);
}

TEST(ParameterInfoTable, RefusesIndicesOutsideTheTable) {
  Made c;
  // -1 and 23 are the nearest indices outside the 23 entries; the extremes would expose index
  // arithmetic that overflows.
  for (int32 bad : {-1, 23, 24, std::numeric_limits<int32>::min(), std::numeric_limits<int32>::max()}) {
    SCOPED_TRACE(bad);
    ParameterInfo info;
    std::memset(&info, 0x5A, sizeof info);
    ParameterInfo before = info;
    EXPECT_EQ(c->getParameterInfo(bad, info), kInvalidArgument);
    // A refused call must leave the caller's record exactly as it was, with no clearing before the
    // index check.
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
  }
}

// The text shows the plain value with two decimals and no unit. Voice 1 Delay is 5 + 95 * value,
// so its default prints as 20.00. Switches snap to an end, so 0.7 reads 1.00, and NaN reads as
// 0.00.
TEST(HostText, ValueToText) {
  struct Case {
    int index;
    double value;
    const char* text;
  } cases[] = {
      {Voice1Delay, defaults[Voice1Delay], "20.00"},
      {Voice1Pan, 0.15, "-70.00"},
      {Bypass, 0.7, "1.00"},
      {Voice1Enabled, 0.2, "0.00"},
      {StereoWidth, 1.0, "200.00"},
      {Voice2Detune, 0.46, "-8.00"},
      {Direct, std::nan(""), "0.00"},
  };
  Made c;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    Vst::String128 text;
    ASSERT_EQ(c->getParamStringByValue(idOf(k.index), k.value, text), kResultOk);
    EXPECT_EQ(ascii(text), k.text);
  }
}

TEST(HostText, TextToValue) {
  // No valid case produces this value, so finding it afterwards proves that a refused text did not
  // write the output.
  const double untouched = 0.123;
  // Blanks around the number are accepted, but anything else after it is refused, even a unit. For
  // the delay, "12.5" gives (12.5 - 5) / 95, and "250" is above the maximum of 100 and clamps to
  // 1.0. Infinities, NaN and the overflowing "1e999" are refused, not clamped.
  struct Case {
    int index;
    const char* text;
    tresult result;
    double value;
  } cases[] = {
      {Voice1Delay, "12.5", kResultOk, 7.5 / 95.0},
      {Voice1Delay, "   12.5", kResultOk, 7.5 / 95.0},
      {Voice1Delay, "12.5\t ", kResultOk, 7.5 / 95.0},
      {Voice1Delay, "12.5  ", kResultOk, 7.5 / 95.0},
      {Voice1Delay, "2e1", kResultOk, 15.0 / 95.0},
      {StereoWidth, "2e1", kResultOk, 0.1},
      {Voice1Delay, "250", kResultOk, 1.0},
      {Voice1Pan, "-70", kResultOk, 0.15},
      {Bypass, "0.7", kResultOk, 1.0},
      {Bypass, "0.2", kResultOk, 0.0},
      {Voice1Delay, "", kResultFalse, untouched},
      {Voice1Delay, "   ", kResultFalse, untouched},
      {Voice1Delay, "abc", kResultFalse, untouched},
      {Voice1Delay, "12.5ms", kResultFalse, untouched},
      {Voice1Delay, "12.5 ms", kResultFalse, untouched},
      {Direct, "1x", kResultFalse, untouched},
      {Voice1Pan, "L 70", kResultFalse, untouched},
      {Direct, "inf", kResultFalse, untouched},
      {Direct, "-inf", kResultFalse, untouched},
      {Direct, "nan", kResultFalse, untouched},
      {Direct, "1e999", kResultFalse, untouched},
  };
  Made c;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    WideText text = wide(k.text);
    double value = untouched;
    EXPECT_EQ(c->getParamValueByString(idOf(k.index), text.data(), value), k.result);
    // Compared within a few units in the last place, since a quotient such as 7.5 / 95 may round
    // differently depending on how it is computed.
    EXPECT_DOUBLE_EQ(value, k.value);
  }
  double value = untouched;
  EXPECT_EQ(c->getParamValueByString(idOf(Direct), nullptr, value), kInvalidArgument);
  EXPECT_EQ(value, untouched);
}

TEST(ParameterIds, EveryIdTakingMethodRefusesForeignIds) {
  Made c;
  const ParamValues before = c->values;
  // Covers both edges of the id range and both ends of the type. ParamID is unsigned, so for
  // PARAM_ID_BASE - 1 the difference to the base wraps to 0xFFFFFFFF instead of going negative.
  for (Vst::ParamID bad :
       {PARAM_ID_BASE + 23, PARAM_ID_BASE - 1, Vst::ParamID{0}, Vst::ParamID{0xFFFFFFFF}}) {
    SCOPED_TRACE(bad);
    Vst::String128 text;
    text[0] = 'x';
    EXPECT_EQ(c->getParamStringByValue(bad, 0.5, text), kInvalidArgument);
    WideText input = wide("1");
    double value = 0.25;
    EXPECT_EQ(c->getParamValueByString(bad, input.data(), value), kInvalidArgument);
    EXPECT_EQ(value, 0.25);
    // These three return a plain double and have no way to report an error, so a foreign id yields
    // 0.0.
    EXPECT_EQ(c->normalizedParamToPlain(bad, 0.5), 0.0);
    EXPECT_EQ(c->plainParamToNormalized(bad, 50.0), 0.0);
    EXPECT_EQ(c->getParamNormalized(bad), 0.0);
    EXPECT_EQ(c->setParamNormalized(bad, 0.5), kInvalidArgument);
  }
  EXPECT_EQ(c->values, before);
  EXPECT_EQ(c->revisions, (std::array<std::int64_t, kParamCount>{}));

  // The last id of the table is ours.
  EXPECT_EQ(c->setParamNormalized(PARAM_ID_BASE + 22, 0.0), kResultOk);
  EXPECT_EQ(c->getParamNormalized(PARAM_ID_BASE + 22), 0.0);
  // Together with the "12.5" text case this fixes the delay scale: 0.0 is 5 and 1.0 is 100.
  EXPECT_EQ(c->normalizedParamToPlain(idOf(Voice1Delay), 1.0), 100.0);
  EXPECT_EQ(c->plainParamToNormalized(idOf(StereoWidth), 100.0), 0.5);
}

// A revision counts a real change by the host, judged after clamping. Undo compares revisions to
// see whether the host has taken a parameter over, so a repeated value must not raise one.
TEST(SetParamNormalized, ClampsCountsRevisionsAndRefusesNonFinite) {
  Made c;
  auto* handler = new FakeHandler;
  c->setComponentHandler(handler);
  const int i = Voice2Level;  // default 1.0

  EXPECT_EQ(c->setParamNormalized(idOf(i), 1.5), kResultOk);  // clamped to the value it has
  EXPECT_EQ(c->values[i], 1.0);
  EXPECT_EQ(c->revisions[i], 0);

  EXPECT_EQ(c->setParamNormalized(idOf(i), 0.25), kResultOk);
  EXPECT_EQ(c->getParamNormalized(idOf(i)), 0.25);
  EXPECT_EQ(c->revisions[i], 1);
  EXPECT_EQ(c->setParamNormalized(idOf(i), 0.25), kResultOk);  // same value: no new revision
  EXPECT_EQ(c->revisions[i], 1);
  EXPECT_EQ(c->setParamNormalized(idOf(i), 7.0), kResultOk);
  EXPECT_EQ(c->values[i], 1.0);
  EXPECT_EQ(c->revisions[i], 2);
  EXPECT_EQ(c->setParamNormalized(idOf(i), -3.0), kResultOk);
  EXPECT_EQ(c->values[i], 0.0);
  // Clamping -3.0 must give a positive zero. Equality cannot tell, since -0.0 == 0.0.
  EXPECT_FALSE(std::signbit(c->values[i]));
  EXPECT_EQ(c->revisions[i], 3);

  // Unlike edit(), which turns such numbers into 0.0, the host's entry point refuses them and
  // changes neither value nor revision.
  for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    EXPECT_EQ(c->setParamNormalized(idOf(i), bad), kInvalidArgument);
    EXPECT_EQ(c->values[i], 0.0);
    EXPECT_EQ(c->revisions[i], 3);
  }
  // The host's own moves are not echoed back to it and are no undo steps.
  EXPECT_TRUE(handler->calls.empty());
  EXPECT_TRUE(c->history.empty());
  c->setComponentHandler(nullptr);
  EXPECT_EQ(handler->count(), 1);
  handler->release();
}

TEST(ObjectModel, BothInterfacesShareOneCount) {
  Made c;
  auto* primary = static_cast<Vst::IEditController*>(c.get());
  auto* connection = static_cast<Vst::IConnectionPoint*>(c.get());
  // The two bases sit at different addresses in the object. Without that, the pointer comparisons
  // below could not tell a wrong cast from a right one.
  ASSERT_NE(static_cast<void*>(primary), static_cast<void*>(connection));

  struct Case {
    const TUID& iid;
    void* expected;
  } cases[] = {
      {Vst::IEditController_iid, primary},
      {IPluginBase_iid, primary},
      {FUnknown_iid, primary},
      {Vst::IConnectionPoint_iid, connection},
  };
  // Asks through each base in turn. FUnknown must come back as the same pointer both times,
  // because COM-style identity is decided by comparing it.
  for (FUnknown* through : {static_cast<FUnknown*>(primary), static_cast<FUnknown*>(connection)}) {
    for (const Case& k : cases) {
      void* obj = nullptr;
      ASSERT_EQ(through->queryInterface(k.iid, &obj), kResultOk);
      EXPECT_EQ(obj, k.expected);
      // One reference belongs to `c` and one came from the query.
      EXPECT_EQ(c->refCount(), 2);
      // Released through the other interface: one count for both.
      (through == primary ? static_cast<FUnknown*>(connection) : static_cast<FUnknown*>(primary))->release();
      EXPECT_EQ(c->refCount(), 1);
    }
    // Starts as a non-null junk pointer to prove that a failed query clears it.
    void* obj = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(through->queryInterface(Vst::IComponent_iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(through->queryInterface(Vst::IEditController2_iid, &obj), kNoInterface);
    EXPECT_EQ(through->queryInterface(FUnknown_iid, nullptr), kInvalidArgument);
    EXPECT_EQ(c->refCount(), 1);
  }
  EXPECT_EQ(connection->addRef(), 2u);
  EXPECT_EQ(primary->release(), 1u);
}

TEST(ObjectModel, CreateViewGivesNoViewForOtherNames) {
  Made c;
  // The name must match "editor" exactly, including case; null is refused as well.
  for (const char* name : {static_cast<const char*>(nullptr), "Editor", "", "editor2"})
    EXPECT_EQ(c->createView(name), nullptr);
  // A refused name must not leave a reference on the controller behind.
  EXPECT_EQ(c->refCount(), 1);
}

TEST(ObjectModel, CreateViewMakesTheEditorForThisWindowSystem) {
  Made c;
  Steinberg::IPlugView* view = c->createView("editor");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(c->refCount(), 2);  // the view holds the controller
#if defined(_WIN32)
  EXPECT_EQ(view->isPlatformTypeSupported("HWND"), kResultTrue);
  EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), kResultFalse);
#else
  EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), kResultTrue);
  EXPECT_EQ(view->isPlatformTypeSupported("HWND"), kResultFalse);
#endif
  // The test holds the view's sole reference, so this destroys it, and the view gives its
  // reference on the controller back.
  EXPECT_EQ(view->release(), 0u);
  EXPECT_EQ(c->refCount(), 1);
}

TEST(ComponentHandler, HeldWithACountedReference) {
  Made c;
  auto* first = new FakeHandler;
  auto* second = new FakeHandler;
  EXPECT_EQ(c->setComponentHandler(first), kResultOk);
  EXPECT_EQ(first->count(), 2);
  // Setting the current handler again must leave the count balanced: a second addRef without a
  // release would leak it, and releasing without a new addRef would leave the controller with a
  // pointer it does not own.
  EXPECT_EQ(c->setComponentHandler(first), kResultOk);  // the same one again
  EXPECT_EQ(first->count(), 2);
  EXPECT_EQ(c->setComponentHandler(second), kResultOk);
  EXPECT_EQ(first->count(), 1);
  EXPECT_EQ(second->count(), 2);
  EXPECT_EQ(c->handler, second);
  EXPECT_EQ(c->setComponentHandler(nullptr), kResultOk);
  EXPECT_EQ(second->count(), 1);
  EXPECT_EQ(c->handler, nullptr);
  // Nothing but the counting was asked of them.
  EXPECT_TRUE(first->calls.empty());
  EXPECT_TRUE(second->calls.empty());
  first->release();
  second->release();
}

// A context that is not a host application.
class PlainContext : public FUnknown, public hostkit::Counted {
 public:
  uint32 PLUGIN_API addRef() override { return up(); }
  uint32 PLUGIN_API release() override { return down(); }
  // Refuses every id, FUnknown included, so a query for IHostApplication finds nothing.
  tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
    if (obj) *obj = nullptr;
    return kNoInterface;
  }
};

TEST(Lifecycle, InitializeTakesTheHostApplication) {
  Made c;
  auto* first = new LoggedHost;
  auto* second = new LoggedHost;
  EXPECT_EQ(c->initialize(first), kResultOk);
  EXPECT_EQ(c->host, static_cast<Vst::IHostApplication*>(first));
  EXPECT_EQ(first->count(), 2);
  EXPECT_EQ(c->initialize(second), kResultOk);  // again: the previous one is let go
  EXPECT_EQ(first->count(), 1);
  EXPECT_EQ(second->count(), 2);

  PlainContext plain;
  // A context without IHostApplication is no error. The call succeeds, but the earlier host is
  // still let go and `host` becomes null.
  EXPECT_EQ(c->initialize(&plain), kResultOk);
  EXPECT_EQ(c->host, nullptr);
  EXPECT_EQ(second->count(), 1);
  EXPECT_EQ(c->initialize(nullptr), kResultOk);
  EXPECT_EQ(c->host, nullptr);
  first->release();
  second->release();
}

struct Attached {
  // Shared by the three fakes, so it shows the order of releases across them. A temporary
  // reference that is released again would add an entry too.
  std::vector<std::string> log;
  FakeHandler* handler = new FakeHandler;
  FakePeer* peer = new FakePeer;
  LoggedHost* host = new LoggedHost;

  // Returns void because the ASSERT macros need that. A failed one leaves this function but not
  // the calling test.
  void attach(Controller& c) {
    handler->releaseLog = &log;
    peer->releaseLog = &log;
    host->releaseLog = &log;
    ASSERT_EQ(c.initialize(host), kResultOk);
    ASSERT_EQ(c.setComponentHandler(handler), kResultOk);
    ASSERT_EQ(c.connect(peer), kResultOk);
    // One reference held here and one by the controller, for each of the three.
    EXPECT_EQ(handler->count(), 2);
    EXPECT_EQ(peer->count(), 2);
    EXPECT_EQ(host->count(), 2);
  }
  void expectAllLetGo() {
    // Compares the whole log, so both a wrong order and an extra release fail.
    EXPECT_EQ((std::vector<std::string>{"handler", "peer", "host"}), log);
    EXPECT_EQ(handler->count(), 1);
    EXPECT_EQ(peer->count(), 1);
    EXPECT_EQ(host->count(), 1);
  }
  ~Attached() {
    // Unhooked first, so the releases below are not logged, and a controller that still held one
    // of the fakes could not write to the log after it is gone.
    handler->releaseLog = peer->releaseLog = host->releaseLog = nullptr;
    handler->release();
    peer->release();
    host->release();
  }
};

TEST(Lifecycle, TerminateDropsHandlerPeerAndHostInThatOrder) {
  Made c;
  Attached a;
  a.attach(*c);
  // Distinct non-zero values, so that a reset of any of them would show after terminate.
  c->issuedTicket = 7;
  c->acceptedTicket = 5;
  c->lastMeterSerial = 40;
  c->levelsTime = 1234;
  EXPECT_EQ(c->terminate(), kResultOk);
  a.expectAllLetGo();
  EXPECT_EQ(c->handler, nullptr);
  EXPECT_EQ(c->peer, nullptr);
  EXPECT_EQ(c->host, nullptr);
  // The meter members are not touched.
  EXPECT_EQ(c->issuedTicket, 7);
  EXPECT_EQ(c->acceptedTicket, 5);
  EXPECT_EQ(c->lastMeterSerial, 40);
  EXPECT_EQ(c->levelsTime, 1234u);
  EXPECT_EQ(c->terminate(), kResultOk);  // a second terminate has nothing left to drop
  // Still the three entries of the first terminate; the pointers were nulled, so nothing is
  // released twice.
  EXPECT_EQ(a.log.size(), 3u);
}

TEST(Lifecycle, LastReleaseDropsHandlerPeerAndHostInThatOrder) {
  // Declared outside the inner block so that the log and the fakes outlive the controller.
  Attached a;
  {
    Made c;
    a.attach(*c);
    // Goes up to 2 and back to 1, to show that release drops the connections when the count
    // reaches zero and not on each call.
    c->addRef();
    c->release();
    EXPECT_TRUE(a.log.empty());  // not the last reference
  }
  // terminate was never called here, so the drops come from the destruction of the controller at
  // the end of the block.
  a.expectAllLetGo();
}

}  // namespace
}  // namespace mirravox::test
