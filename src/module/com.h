// Object-model plumbing shared by every plug-in object: the one reference count
// (Ref<T>) and the table-driven queryInterface. Nothing here knows what the
// objects do.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>

#include "module/ids.h"
#include "pluginterfaces/base/funknown.h"

namespace mirravox {

// The single reference count of an object. Every interface pointer of the object
// shares it; the thread that brings it to zero destroys the object.
// Thread contract: any thread.
template <class T>
class Ref {
 public:
  Steinberg::uint32 inc() noexcept { return static_cast<Steinberg::uint32>(count.fetch_add(1) + 1); }
  Steinberg::uint32 dec() noexcept {
    const std::int32_t left = count.fetch_sub(1) - 1;
    if (left == 0) delete static_cast<T*>(this);
    return static_cast<Steinberg::uint32>(left);
  }
  std::int32_t refCount() const noexcept { return count.load(); }

 protected:
  Ref() = default;
  ~Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;

 private:
  std::atomic<std::int32_t> count{1};
};

// Holds an extra reference while an object calls into the host, which may drop the
// last outside reference meanwhile; the object then goes away when this ends.
template <class T>
class KeepAlive {
 public:
  explicit KeepAlive(Ref<T>& object) noexcept : object(object) { object.inc(); }
  ~KeepAlive() { object.dec(); }
  KeepAlive(const KeepAlive&) = delete;
  KeepAlive& operator=(const KeepAlive&) = delete;

 private:
  Ref<T>& object;
};

// One row of a queryInterface table: an interface id and the pointer handed out for it.
struct Answer {
  const Steinberg::int8* iid;
  void* pointer;
};

// Looks `iid` up in `table`; on a match stores the pointer and returns true (the
// caller then adds the reference). `*obj` is cleared first.
inline Steinberg::tresult lookUp(const Steinberg::TUID iid, void** obj, std::initializer_list<Answer> table,
                                 bool& found) noexcept {
  found = false;
  if (!obj) return Steinberg::kInvalidArgument;
  *obj = nullptr;
  for (const Answer& a : table) {
    if (same(iid, a.iid)) {
      *obj = a.pointer;
      found = true;
      return Steinberg::kResultOk;
    }
  }
  return Steinberg::kNoInterface;
}

}  // namespace mirravox

// The counting half of FUnknown for a class deriving from Ref<Class>. One override
// serves every interface base, so calls through any pointer reach the same count.
#define MIRRAVOX_COUNTED                                                    \
  Steinberg::uint32 PLUGIN_API addRef() noexcept override { return inc(); } \
  Steinberg::uint32 PLUGIN_API release() noexcept override { return dec(); }

// queryInterface of a class deriving from Ref<Class>: `...` is the table of Answers.
#define MIRRAVOX_QUERY(...)                                                                               \
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) noexcept override { \
    bool found = false;                                                                                   \
    const Steinberg::tresult r = ::mirravox::lookUp(iid, obj, {__VA_ARGS__}, found);                      \
    if (found) inc();                                                                                     \
    return r;                                                                                             \
  }
