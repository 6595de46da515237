/*
 * Describes the module's two classes to the host and creates them by id. Index 0 is the component
 * and index 1 the controller; countClasses, both getClassInfo methods and createInstance must
 * agree on that pair. The texts and ids come from the constants in ids.h. The factory keeps no
 * state besides its reference count, so calls may come in any order.
 */
#include "module/factory.h"

#include <cstring>

#include "module/ids.h"
#include "module/objects.h"

namespace mirravox {

using namespace Steinberg;

// Zeroing the field first supplies the terminator, since the loop stops one short of the end:
// "Delay" into a 4-byte field becomes "Del" plus a zero. A null text leaves the field empty.
void copyField(char* field, std::size_t size, const char* text) noexcept {
  std::memset(field, 0, size);
  if (size == 0 || !text) return;
  for (std::size_t i = 0; i + 1 < size && text[i]; ++i) field[i] = text[i];
}

tresult PLUGIN_API Factory::getFactoryInfo(PFactoryInfo* info) noexcept {
  if (!info) return kInvalidArgument;
  std::memset(static_cast<void*>(info), 0, sizeof *info);
  copyField(info->vendor, sizeof info->vendor, vendor);
  copyField(info->url, sizeof info->url, vendorUrl);
  copyField(info->email, sizeof info->email, vendorEmail);
  info->flags = PFactoryInfo::kUnicode;
  return kResultOk;
}

int32 PLUGIN_API Factory::countClasses() noexcept { return 2; }

namespace {

// Any index other than 0 yields the controller, so callers must check the range first.
void fillClassInfo(int32 index, PClassInfo& info) noexcept {
  std::memset(static_cast<void*>(&info), 0, sizeof info);
  std::memcpy(info.cid, index == 0 ? component : controller, sizeof(TUID));
  info.cardinality = PClassInfo::kManyInstances;
  copyField(info.category, sizeof info.category, index == 0 ? processorCategory : controllerCategory);
  copyField(info.name, sizeof info.name, name);
}

}  // namespace

tresult PLUGIN_API Factory::getClassInfo(int32 index, PClassInfo* info) noexcept {
  if (!info || (index != 0 && index != 1)) return kInvalidArgument;
  fillClassInfo(index, *info);
  return kResultOk;
}

tresult PLUGIN_API Factory::getClassInfo2(int32 index, PClassInfo2* info) noexcept {
  if (!info || (index != 0 && index != 1)) return kInvalidArgument;
  // The shared fields are filled through the older struct, so both class info versions report the
  // same id, category and name.
  PClassInfo first;
  fillClassInfo(index, first);
  std::memset(static_cast<void*>(info), 0, sizeof *info);
  std::memcpy(info->cid, first.cid, sizeof(TUID));
  info->cardinality = first.cardinality;
  std::memcpy(info->category, first.category, sizeof info->category);
  std::memcpy(info->name, first.name, sizeof info->name);
  info->classFlags = 0;
  copyField(info->subCategories, sizeof info->subCategories, index == 0 ? processorSubCategories : "");
  copyField(info->vendor, sizeof info->vendor, vendor);
  copyField(info->version, sizeof info->version, version);
  copyField(info->sdkVersion, sizeof info->sdkVersion, sdkVersion);
  return kResultOk;
}

tresult PLUGIN_API Factory::createInstance(FIDString cid, FIDString iid, void** obj) noexcept {
  if (!obj || !iid) return kInvalidArgument;
  *obj = nullptr;
  FUnknown* made = nullptr;
  if (same(cid, component)) {
    made = newProcessor();
  } else if (same(cid, controller)) {
    made = newController();
  } else {
    return kNoInterface;
  }
  if (!made) return kOutOfMemory;
  // The caller ends up with the only reference, or with nothing when the object
  // lacks the interface (it is then destroyed at once).
  const tresult result = made->queryInterface(iid, obj);
  // Drops the maker's own reference: the count goes 1, 2, 1 on success and 1, 0 on failure.
  made->release();
  return result;
}

}  // namespace mirravox
