/*
 * Implements the objects a VST 3 host lends to a plug-in: a byte stream, attribute lists,
 * messages, the host application and parameter changes. Their queryInterface methods share one
 * helper, which hands out a counted reference. The host application creates messages and attribute
 * lists, and a message owns the list it carries. Parameter changes find or create a queue by
 * parameter id, and a queue keeps its points in the order they were added. Several classes have
 * switches that make calls fail or fall short, so tests can provoke those cases.
 */
#include "hostkit/hostkit.h"

#include <algorithm>
#include <cstring>

namespace hostkit {

using namespace Steinberg;

// Compares the 16 bytes of two TUIDs; a null on either side is no match, even with another null.
bool sameId(const void* a, const void* b) noexcept { return a && b && std::memcmp(a, b, 16) == 0; }

namespace {

// Shared body of the queryInterface methods: answers for the class's one interface and for
// FUnknown, both with the same pointer. Callers pass an already cast iface, because obj is a
// void** and the pointer must be that of the interface base, not of the whole object.
template <class Self, class Iface>
tresult answer(Self* self, Iface* iface, const TUID want, const TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  if (sameId(iid, want) || sameId(iid, FUnknown_iid)) {
    *obj = iface;
    // This reference belongs to the caller, who must release it.
    self->up();
    return kResultOk;
  }
  return kNoInterface;
}

}  // namespace

// ---- MemoryStream ---------------------------------------------------------

tresult PLUGIN_API MemoryStream::queryInterface(const TUID iid, void** obj) {
  return answer(this, static_cast<IBStream*>(this), IBStream_iid, iid, obj);
}

// Reads and writes share this counter; seek and tell do not touch it. With callsBeforeFault = 2,
// calls 0 and 1 go through, and the third and later ones fail, since failed calls are counted too.
bool MemoryStream::faultNow() {
  const bool fault = callsBeforeFault >= 0 && calls >= callsBeforeFault;
  ++calls;
  return fault;
}

tresult PLUGIN_API MemoryStream::read(void* buffer, int32 size, int32* got) {
  if (got) *got = 0;
  if (faultNow()) return faultCode;
  if (size < 0 || !buffer) return kInvalidArgument;
  // Negative when an earlier seek went past the end; the clamp below turns that into a read of 0
  // bytes, which still answers kResultOk.
  const auto available = static_cast<std::int64_t>(data.size()) - position;
  std::int64_t n = std::min<std::int64_t>(size, std::max<std::int64_t>(available, 0));
  // With 10 bytes left, size 8 and shortBy 3, the caller gets 5. The position moves by those 5, so
  // the withheld bytes come with a later read.
  n = std::max<std::int64_t>(0, n - shortBy);
  if (n > 0) std::memcpy(buffer, data.data() + position, static_cast<std::size_t>(n));
  position += n;
  if (got) *got = static_cast<int32>(n);
  return kResultOk;
}

tresult PLUGIN_API MemoryStream::write(void* buffer, int32 size, int32* put) {
  if (put) *put = 0;
  if (faultNow()) return faultCode;
  if (size < 0 || !buffer) return kInvalidArgument;
  const int32 n = std::max(0, size - shortBy);
  // Grows the data but never cuts it. After a seek past the end the gap is filled with zeros: 4
  // bytes held, position 6 and n = 2 give 8 bytes, with bytes 4 and 5 zero.
  if (static_cast<std::int64_t>(data.size()) < position + n)
    data.resize(static_cast<std::size_t>(position + n));
  if (n > 0) std::memcpy(data.data() + position, buffer, static_cast<std::size_t>(n));
  position += n;
  if (put) *put = n;
  return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek(int64 pos, int32 mode, int64* result) {
  // A mode other than kIBSeekCur and kIBSeekEnd counts from the start. With 10 bytes held,
  // kIBSeekEnd and -4 lead to 6. A target before the start is refused and leaves the position
  // alone; one past the end is accepted.
  std::int64_t base = 0;
  if (mode == kIBSeekCur) base = position;
  if (mode == kIBSeekEnd) base = static_cast<std::int64_t>(data.size());
  if (base + pos < 0) return kInvalidArgument;
  position = base + pos;
  if (result) *result = position;
  return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell(int64* pos) {
  if (!pos) return kInvalidArgument;
  *pos = position;
  return kResultOk;
}

// ---- AttributeList ----------------------------------------------------------

tresult PLUGIN_API AttributeList::queryInterface(const TUID iid, void** obj) {
  return answer(this, static_cast<Vst::IAttributeList*>(this), Vst::IAttributeList_iid, iid, obj);
}

tresult PLUGIN_API AttributeList::setInt(AttrID id, int64 value) {
  // A null id must stop here, as the map key is a std::string and cannot be built from null. Each
  // value type has its own map, so one id can hold an integer and a float side by side.
  if (!id) return kInvalidArgument;
  ints[id] = value;
  return kResultOk;
}

tresult PLUGIN_API AttributeList::getInt(AttrID id, int64& value) {
  // A null id is treated as not found; on kResultFalse the caller's value stays as it was.
  auto it = id ? ints.find(id) : ints.end();
  if (it == ints.end()) return kResultFalse;
  value = it->second;
  return kResultOk;
}

tresult PLUGIN_API AttributeList::setFloat(AttrID id, double value) {
  if (!id) return kInvalidArgument;
  floats[id] = value;
  return kResultOk;
}

tresult PLUGIN_API AttributeList::getFloat(AttrID id, double& value) {
  auto it = id ? floats.find(id) : floats.end();
  if (it == floats.end()) return kResultFalse;
  value = it->second;
  return kResultOk;
}

tresult PLUGIN_API AttributeList::setString(AttrID id, const Vst::TChar* string) {
  if (!id || !string) return kInvalidArgument;
  strings[id] = string;
  return kResultOk;
}

tresult PLUGIN_API AttributeList::getString(AttrID id, Vst::TChar* string, uint32 sizeInBytes) {
  auto it = id ? strings.find(id) : strings.end();
  // Room for at least the terminator is required; without this check the subtraction below would
  // wrap around for a size of 0 or 1.
  if (it == strings.end() || !string || sizeInBytes < sizeof(Vst::TChar)) return kResultFalse;
  // The size is in bytes, not characters: a buffer of 6 bytes holds 3 units, so "Gain" comes back
  // as "Ga" and a terminator, still with kResultOk.
  const std::size_t units = std::min<std::size_t>(it->second.size(), sizeInBytes / sizeof(Vst::TChar) - 1);
  std::memcpy(string, it->second.data(), units * sizeof(Vst::TChar));
  string[units] = 0;
  return kResultOk;
}

tresult PLUGIN_API AttributeList::setBinary(AttrID id, const void* bytes, uint32 sizeInBytes) {
  // Null bytes are fine with a size of 0, which stores an empty entry.
  if (!id || (!bytes && sizeInBytes)) return kInvalidArgument;
  const auto* b = static_cast<const unsigned char*>(bytes);
  binaries[id] = std::vector<unsigned char>(b, b + sizeInBytes);
  return kResultOk;
}

tresult PLUGIN_API AttributeList::getBinary(AttrID id, const void*& bytes, uint32& sizeInBytes) {
  auto it = id ? binaries.find(id) : binaries.end();
  if (it == binaries.end()) return kResultFalse;
  // Lends a pointer into the stored vector, good until the same id is set again or the list goes
  // away.
  bytes = it->second.data();
  sizeInBytes = static_cast<uint32>(it->second.size());
  return kResultOk;
}

// ---- Message ------------------------------------------------------------------

Message::Message() : attributes(new AttributeList) {}
// Gives up the message's own reference; a list on which someone else holds a reference lives on.
Message::~Message() { attributes->release(); }

tresult PLUGIN_API Message::queryInterface(const TUID iid, void** obj) {
  return answer(this, static_cast<Vst::IMessage*>(this), Vst::IMessage_iid, iid, obj);
}

void PLUGIN_API Message::setMessageID(FIDString newId) {
  // The flag keeps a null id apart from an empty one, since the string cannot hold null:
  // getMessageID answers null again after a null was set.
  hasId = newId != nullptr;
  id = newId ? newId : "";
}

// ---- HostApplication ------------------------------------------------------------

tresult PLUGIN_API HostApplication::queryInterface(const TUID iid, void** obj) {
  return answer(this, static_cast<Vst::IHostApplication*>(this), Vst::IHostApplication_iid, iid, obj);
}

tresult PLUGIN_API HostApplication::getName(Vst::String128 name) {
  if (!name) return kInvalidArgument;
  const char text[] = "mirravox hostkit";
  // sizeof counts the terminator, so the loop copies 16 characters and the closing zero.
  for (std::size_t k = 0; k < sizeof text; ++k) name[k] = static_cast<Vst::TChar>(text[k]);
  return kResultOk;
}

tresult PLUGIN_API HostApplication::createInstance(TUID cid, TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  // Despite its name the switch refuses attribute lists as well.
  if (refuseMessages) return kResultFalse;
  // Class and interface id must both name the same interface. A new object starts with a count of
  // 1, and that reference passes to the caller, so no up() is needed.
  if (sameId(cid, Vst::IMessage_iid) && sameId(iid, Vst::IMessage_iid)) {
    *obj = static_cast<Vst::IMessage*>(new Message);
    ++messagesMade;
    return kResultOk;
  }
  if (sameId(cid, Vst::IAttributeList_iid) && sameId(iid, Vst::IAttributeList_iid)) {
    *obj = static_cast<Vst::IAttributeList*>(new AttributeList);
    return kResultOk;
  }
  return kNoInterface;
}

// ---- Parameter changes ----------------------------------------------------------

tresult PLUGIN_API ParamValueQueue::queryInterface(const TUID iid, void** obj) {
  return answer(this, static_cast<Vst::IParamValueQueue*>(this), Vst::IParamValueQueue_iid, iid, obj);
}

tresult PLUGIN_API ParamValueQueue::getPoint(int32 index, int32& sampleOffset, Vst::ParamValue& value) {
  // A point marked as failing still counts in getPointCount, so a caller that loops over the count
  // meets the refusal.
  if (index < 0 || index >= static_cast<int32>(points.size()) || points[index].fails) return kResultFalse;
  sampleOffset = points[index].offset;
  value = points[index].value;
  return kResultOk;
}

tresult PLUGIN_API ParamValueQueue::addPoint(int32 sampleOffset, Vst::ParamValue value, int32& index) {
  // Points are appended, not sorted by offset; the index is the new point's place in the vector.
  index = static_cast<int32>(points.size());
  points.push_back({sampleOffset, value});
  return kResultOk;
}

tresult PLUGIN_API ParameterChanges::queryInterface(const TUID iid, void** obj) {
  return answer(this, static_cast<Vst::IParameterChanges*>(this), Vst::IParameterChanges_iid, iid, obj);
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index) {
  if (index < 0 || index >= static_cast<int32>(queues.size())) return nullptr;
  // The count still includes this last queue, so a caller trusting getParameterCount gets null for
  // an index in range.
  if (nullQueueAtEnd && index + 1 == static_cast<int32>(queues.size())) return nullptr;
  // Borrowed: no reference is added, and the queue goes when clear() or the end of this object
  // drops it.
  return queues[static_cast<std::size_t>(index)].get();
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const Vst::ParamID& id, int32& index) {
  // A known id gets its existing queue back, so repeated calls do not make duplicates.
  for (std::size_t k = 0; k < queues.size(); ++k) {
    if (queues[k]->id == id) {
      index = static_cast<int32>(k);
      return queues[k].get();
    }
  }
  index = static_cast<int32>(queues.size());
  // Queues sit behind unique_ptr, so pointers handed out earlier stay good when the vector grows.
  queues.push_back(std::make_unique<ParamValueQueue>(id));
  return queues.back().get();
}

ParamValueQueue& ParameterChanges::queue(Vst::ParamID id) {
  int32 index = 0;
  // The downcast holds because addParameterData returns nothing but ParamValueQueue objects from
  // queues.
  return *static_cast<ParamValueQueue*>(addParameterData(id, index));
}

}  // namespace hostkit
