// Host-side stand-ins for the controller tests: a component handler that records
// every call, a peer connection point, a host application that logs its release,
// and a few helpers to make controllers, streams and values.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "controller/controller.h"
#include "hostkit/hostkit.h"
#include "module/objects.h"
#include "params/state.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace mirravox::test {

using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::tresult;
using Steinberg::Vst::ParamID;

// One call the controller made on the component handler. `id` and `value` are
// used by the parameter calls only.
struct Call {
  std::string what;
  ParamID id = 0;
  double value = 0.0;
  bool operator==(const Call&) const = default;
};

inline void PrintTo(const Call& call, std::ostream* os) {
  *os << call.what;
  if (call.what == "begin" || call.what == "perform" || call.what == "end") {
    *os << " base";
    const auto offset = static_cast<long long>(call.id) - static_cast<long long>(PARAM_ID_BASE);
    *os << (offset < 0 ? "" : "+") << offset;
  }
  if (call.what == "perform") {
    char text[40];
    std::snprintf(text, sizeof text, " %.17g", call.value);
    *os << text;
  }
}

inline ParamID idOf(int index) { return PARAM_ID_BASE + static_cast<ParamID>(index); }
inline Call B(int index) { return {"begin", idOf(index), 0.0}; }
inline Call P(int index, double value) { return {"perform", idOf(index), value}; }
inline Call E(int index) { return {"end", idOf(index), 0.0}; }
// Appends the three calls of one complete edit.
inline void addEdit(std::vector<Call>& into, int index, double value) {
  into.push_back(B(index));
  into.push_back(P(index, value));
  into.push_back(E(index));
}
inline const Call SG{"startGroup"};
inline const Call FG{"finishGroup"};

// Records every IComponentHandler and IComponentHandler2 call. `group` decides
// whether it answers the IComponentHandler2 query; `startResult` is what
// startGroupEdit returns; `onPerform` runs inside performEdit after the record.
class FakeHandler : public Steinberg::Vst::IComponentHandler,
                    public Steinberg::Vst::IComponentHandler2,
                    public hostkit::Counted {
 public:
  explicit FakeHandler(bool group = true, tresult startResult = kResultOk)
      : group(group), startResult(startResult) {}

  Steinberg::uint32 PLUGIN_API addRef() override { return up(); }
  Steinberg::uint32 PLUGIN_API release() override {
    if (releaseLog) releaseLog->push_back("handler");
    return down();
  }
  tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
    if (!obj) return Steinberg::kInvalidArgument;
    *obj = nullptr;
    if (hostkit::sameId(iid, Steinberg::FUnknown_iid) ||
        hostkit::sameId(iid, Steinberg::Vst::IComponentHandler_iid)) {
      *obj = static_cast<Steinberg::Vst::IComponentHandler*>(this);
    } else if (group && hostkit::sameId(iid, Steinberg::Vst::IComponentHandler2_iid)) {
      *obj = static_cast<Steinberg::Vst::IComponentHandler2*>(this);
    } else {
      return Steinberg::kNoInterface;
    }
    up();
    return kResultOk;
  }

  tresult PLUGIN_API beginEdit(ParamID id) override { return record({"begin", id, 0.0}); }
  tresult PLUGIN_API performEdit(ParamID id, Steinberg::Vst::ParamValue value) override {
    record({"perform", id, value});
    if (onPerform) onPerform(id, value);
    return kResultOk;
  }
  tresult PLUGIN_API endEdit(ParamID id) override { return record({"end", id, 0.0}); }
  tresult PLUGIN_API restartComponent(Steinberg::int32) override { return record({"restart"}); }

  tresult PLUGIN_API setDirty(Steinberg::TBool) override { return record({"setDirty"}); }
  tresult PLUGIN_API requestOpenEditor(Steinberg::FIDString) override {
    return record({"requestOpenEditor"});
  }
  tresult PLUGIN_API startGroupEdit() override {
    record(SG);
    return startResult;
  }
  tresult PLUGIN_API finishGroupEdit() override { return record(FG); }

  std::vector<Call> calls;
  bool group;
  tresult startResult;
  std::function<void(ParamID, double)> onPerform;
  std::vector<std::string>* releaseLog = nullptr;

 private:
  tresult record(const Call& call) {
    calls.push_back(call);
    return kResultOk;
  }
};

// The processor's side of the connection, as far as the controller sees it.
class FakePeer : public Steinberg::Vst::IConnectionPoint, public hostkit::Counted {
 public:
  Steinberg::uint32 PLUGIN_API addRef() override { return up(); }
  Steinberg::uint32 PLUGIN_API release() override {
    if (releaseLog) releaseLog->push_back("peer");
    return down();
  }
  tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
    if (!obj) return Steinberg::kInvalidArgument;
    *obj = nullptr;
    if (!hostkit::sameId(iid, Steinberg::FUnknown_iid) &&
        !hostkit::sameId(iid, Steinberg::Vst::IConnectionPoint_iid))
      return Steinberg::kNoInterface;
    *obj = static_cast<Steinberg::Vst::IConnectionPoint*>(this);
    up();
    return kResultOk;
  }
  tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint*) override { return kResultOk; }
  tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint*) override { return kResultOk; }
  tresult PLUGIN_API notify(Steinberg::Vst::IMessage*) override {
    ++notified;
    return kResultOk;
  }

  int notified = 0;
  std::vector<std::string>* releaseLog = nullptr;
};

// A host application whose releases can be logged.
class LoggedHost : public hostkit::HostApplication {
 public:
  Steinberg::uint32 PLUGIN_API release() override {
    if (releaseLog) releaseLog->push_back("host");
    return down();
  }
  std::vector<std::string>* releaseLog = nullptr;
};

// A controller made the way the factory makes it, released at the end of scope.
class Made {
 public:
  Made()
      : controller(static_cast<Controller*>(static_cast<Steinberg::Vst::IEditController*>(newController()))) {
  }
  ~Made() {
    if (controller) controller->release();
  }
  Made(const Made&) = delete;
  Made& operator=(const Made&) = delete;
  Controller* operator->() const { return controller; }
  Controller& operator*() const { return *controller; }
  Controller* get() const { return controller; }
  // Gives up the reference without releasing it (for tests that release it themselves).
  Controller* take() {
    Controller* c = controller;
    controller = nullptr;
    return c;
  }

 private:
  Controller* controller;
};

// A controller with a recording handler; checks that every reference the
// controller took on the handler was given back.
class WithHandler : public ::testing::Test {
 protected:
  WithHandler() { c->setComponentHandler(handler); }
  ~WithHandler() override {
    c->setComponentHandler(nullptr);
    EXPECT_EQ(handler->count(), 1);
    handler->release();
  }

  // The calls recorded since the last take().
  std::vector<Call> take() {
    std::vector<Call> calls;
    calls.swap(handler->calls);
    return calls;
  }

  Made c;
  FakeHandler* handler = new FakeHandler;
};

// Parameter block bytes for `values` ("MXB3" and 23 little-endian floats).
inline std::vector<unsigned char> paramBlock(const ParamValues& values) {
  std::vector<unsigned char> bytes = {'M', 'X', 'B', '3'};
  for (double v : values) {
    const float f = static_cast<float>(v);
    unsigned char raw[4];
    std::memcpy(raw, &f, 4);  // both targets are little-endian
    bytes.insert(bytes.end(), raw, raw + 4);
  }
  return bytes;
}

// Title block bytes ("MTL1", the unit count, the units low byte first).
inline std::vector<unsigned char> titleBlock(const WideText& title) {
  std::vector<unsigned char> bytes = {'M', 'T', 'L', '1', static_cast<unsigned char>(title.size())};
  for (auto unit : title) {
    bytes.push_back(static_cast<unsigned char>(static_cast<unsigned>(unit) & 0xFF));
    bytes.push_back(static_cast<unsigned char>(static_cast<unsigned>(unit) >> 8));
  }
  return bytes;
}

inline std::vector<unsigned char> operator+(std::vector<unsigned char> a,
                                            const std::vector<unsigned char>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// UTF-16 text from ASCII.
inline WideText wide(const char* ascii) {
  WideText text;
  for (; *ascii; ++ascii) text.push_back(static_cast<Steinberg::char16>(*ascii));
  return text;
}

// Values that survive the trip through a single-precision state block unchanged.
inline ParamValues floatExact(ParamValues values) {
  for (double& v : values) v = static_cast<float>(v);
  return values;
}

}  // namespace mirravox::test
