// Little-endian encoding of the binary blocks (state streams and preset files).
#pragma once

#include <cstdint>
#include <cstring>

namespace mirravox {

inline void putFloatLE(unsigned char* at, float value) noexcept {
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  for (int k = 0; k < 4; ++k) at[k] = static_cast<unsigned char>(bits >> (8 * k));
}

inline float getFloatLE(const unsigned char* at) noexcept {
  std::uint32_t bits = 0;
  for (int k = 0; k < 4; ++k) bits |= static_cast<std::uint32_t>(at[k]) << (8 * k);
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

}  // namespace mirravox
