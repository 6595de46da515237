/*
 * Compares two class or interface ids; two nulls do not match.
 */
#include "module/ids.h"

#include <cstring>

namespace mirravox {

bool same(const void* a, const void* b) noexcept {
  return a && b && std::memcmp(a, b, sizeof(Steinberg::TUID)) == 0;
}

}  // namespace mirravox
