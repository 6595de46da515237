// Host-side VST 3 objects: what a host hands to a plug-in. Used by the command-line
// host and by the tests. Each object is reference counted like the real thing;
// one made with `new` goes away on its last release, one on the stack never does
// as long as its maker keeps the initial reference.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstattributes.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

namespace hostkit {

bool sameId(const void* a, const void* b) noexcept;

// Reference count for host objects.
class Counted {
 public:
  virtual ~Counted() = default;
  Steinberg::uint32 up() noexcept { return static_cast<Steinberg::uint32>(++refs); }
  Steinberg::uint32 down() noexcept {
    const int left = --refs;
    if (left == 0) delete this;
    return static_cast<Steinberg::uint32>(left);
  }
  int count() const noexcept { return refs.load(); }

 private:
  std::atomic<int> refs{1};
};

#define HOSTKIT_COUNTED                                           \
  Steinberg::uint32 PLUGIN_API addRef() override { return up(); } \
  Steinberg::uint32 PLUGIN_API release() override { return down(); }

// A growable in-memory stream with optional faults for tests.
class MemoryStream : public Steinberg::IBStream, public Counted {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<unsigned char> bytes) : data(std::move(bytes)) {}

  HOSTKIT_COUNTED
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 size, Steinberg::int32* got) override;
  Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 size, Steinberg::int32* put) override;
  Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode,
                                     Steinberg::int64* result) override;
  Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override;

  std::vector<unsigned char> data;
  std::int64_t position = 0;
  // Faults: a call fails with `faultCode` once `callsBeforeFault` calls went well
  // (-1: never); `shortBy` bytes are withheld from every transfer.
  int callsBeforeFault = -1;
  Steinberg::tresult faultCode = Steinberg::kResultFalse;
  int shortBy = 0;
  int calls = 0;

 private:
  bool faultNow();
};

class AttributeList : public Steinberg::Vst::IAttributeList, public Counted {
 public:
  HOSTKIT_COUNTED
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::tresult PLUGIN_API setInt(AttrID id, Steinberg::int64 value) override;
  Steinberg::tresult PLUGIN_API getInt(AttrID id, Steinberg::int64& value) override;
  Steinberg::tresult PLUGIN_API setFloat(AttrID id, double value) override;
  Steinberg::tresult PLUGIN_API getFloat(AttrID id, double& value) override;
  Steinberg::tresult PLUGIN_API setString(AttrID id, const Steinberg::Vst::TChar* string) override;
  Steinberg::tresult PLUGIN_API getString(AttrID id, Steinberg::Vst::TChar* string,
                                          Steinberg::uint32 sizeInBytes) override;
  Steinberg::tresult PLUGIN_API setBinary(AttrID id, const void* data,
                                          Steinberg::uint32 sizeInBytes) override;
  Steinberg::tresult PLUGIN_API getBinary(AttrID id, const void*& data,
                                          Steinberg::uint32& sizeInBytes) override;

  std::map<std::string, Steinberg::int64> ints;
  std::map<std::string, double> floats;
  std::map<std::string, std::basic_string<Steinberg::Vst::TChar>> strings;
  std::map<std::string, std::vector<unsigned char>> binaries;
};

class Message : public Steinberg::Vst::IMessage, public Counted {
 public:
  Message();
  ~Message() override;
  HOSTKIT_COUNTED
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::FIDString PLUGIN_API getMessageID() override { return hasId ? id.c_str() : nullptr; }
  void PLUGIN_API setMessageID(Steinberg::FIDString newId) override;
  Steinberg::Vst::IAttributeList* PLUGIN_API getAttributes() override { return attributes; }

  std::string id;
  bool hasId = false;
  AttributeList* attributes;  // owned reference
};

// Makes messages and attribute lists for the plug-in.
class HostApplication : public Steinberg::Vst::IHostApplication, public Counted {
 public:
  HOSTKIT_COUNTED
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 name) override;
  Steinberg::tresult PLUGIN_API createInstance(Steinberg::TUID cid, Steinberg::TUID iid, void** obj) override;

  int messagesMade = 0;
  bool refuseMessages = false;
};

class ParamValueQueue : public Steinberg::Vst::IParamValueQueue, public Counted {
 public:
  explicit ParamValueQueue(Steinberg::Vst::ParamID id) : id(id) {}
  HOSTKIT_COUNTED
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
  Steinberg::int32 PLUGIN_API getPointCount() override {
    return static_cast<Steinberg::int32>(points.size());
  }
  Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                         Steinberg::Vst::ParamValue& value) override;
  Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                         Steinberg::int32& index) override;

  struct Point {
    Steinberg::int32 offset;
    double value;
    bool fails = false;  // getPoint answers kResultFalse for it
  };
  Steinberg::Vst::ParamID id;
  std::vector<Point> points;
};

// Holds its queues by value; queues live as long as this object.
class ParameterChanges : public Steinberg::Vst::IParameterChanges, public Counted {
 public:
  HOSTKIT_COUNTED
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::int32 PLUGIN_API getParameterCount() override {
    return static_cast<Steinberg::int32>(queues.size());
  }
  Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
  Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                Steinberg::int32& index) override;

  // Convenience for tests and the command-line host.
  ParamValueQueue& queue(Steinberg::Vst::ParamID id);
  void add(Steinberg::Vst::ParamID id, Steinberg::int32 offset, double value) {
    queue(id).points.push_back({offset, value});
  }
  void clear() { queues.clear(); }

  std::vector<std::unique_ptr<ParamValueQueue>> queues;
  bool nullQueueAtEnd = false;  // getParameterData of the last index answers null
};

}  // namespace hostkit
