/*
 * Saves and loads the parameter values and the project title as two separate tagged blocks. The
 * parameter block is a four-byte tag followed by little-endian floats in index order; the title
 * block is a tag, a length byte and 16-bit units. Loading checks everything before handing it on:
 * bad parameter data leaves the caller's values untouched, and a bad title block yields the
 * default title.
 */
#include "params/state.h"

#include <cmath>
#include <cstring>

#include "params/bytes.h"

namespace mirravox {

using namespace Steinberg;

const WideText defaultTitle = {'P', 'r', 'e', 's', 'e', 't', 's'};

namespace {

// Counted in UTF-16 units; it must stay below 256 because the length is stored in one byte.
constexpr int kMaxTitleUnits = 95;

// A short read counts as failure even when the stream reports success.
bool readExactly(IBStream* stream, void* buffer, int32 size) noexcept {
  int32 got = 0;
  return stream->read(buffer, size, &got) == kResultOk && got == size;
}

bool writeExactly(IBStream* stream, void* buffer, int32 size) noexcept {
  int32 put = 0;
  return stream->write(buffer, size, &put) == kResultOk && put == size;
}

}  // namespace

tresult state(IBStream* stream, ParamValues& values, bool write) noexcept {
  if (!stream) return kInvalidArgument;
  unsigned char block[kParamBlockSize];
  if (write) {
    std::memcpy(block, "MXB3", 4);
    for (int i = 0; i < kParamCount; ++i) putFloatLE(block + 4 + 4 * i, static_cast<float>(values[i]));
    return writeExactly(stream, block, kParamBlockSize) ? kResultOk : kResultFalse;
  }

  if (!readExactly(stream, block, 4)) return kResultFalse;
  int count = 0;
  if (std::memcmp(block, "MXB", 3) == 0) {
    // Later formats only append: 11 values cover voices 1 and 2, direct, width and bypass, 19 add
    // voices 3 and 4, and 23 add the enable switches. This is why existing indices must not be
    // reordered.
    if (block[3] == '1') count = 11;
    if (block[3] == '2') count = 19;
    if (block[3] == '3') count = 23;
  }
  if (count == 0) return kResultFalse;
  if (!readExactly(stream, block + 4, 4 * count)) return kResultFalse;

  // Values an older block lacks keep their defaults, so a 19-value state loads with its four
  // voices enabled.
  ParamValues read = defaults;
  for (int i = 0; i < count; ++i) {
    const float v = getFloatLE(block + 4 + 4 * i);
    // One bad value rejects the whole block; `values` is assigned only after the loop has passed.
    if (!std::isfinite(v) || v < 0.0f || v > 1.0f) return kResultFalse;
    read[i] = v;
  }
  // Needed because the default level of both voices is 1.0.
  if (count == 11) {
    // A two-voice state: voices 3 and 4 did not exist, so they stay silent.
    read[Voice3Level] = 0.0;
    read[Voice4Level] = 0.0;
  }
  values = read;
  return kResultOk;
}

// Refuses control characters and unpaired surrogates. A surrogate pair counts as two units towards
// the limit, and an empty title is valid.
bool validProjectTitle(const WideText& title) noexcept {
  if (title.size() > kMaxTitleUnits) return false;
  for (std::size_t k = 0; k < title.size(); ++k) {
    const auto u = static_cast<std::uint32_t>(title[k]);
    if (u < 0x20 || u == 0x7F || u > 0xFFFF) return false;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (k + 1 >= title.size()) return false;
      const auto next = static_cast<std::uint32_t>(title[k + 1]);
      if (next < 0xDC00 || next > 0xDFFF) return false;
      ++k;  // the pair's low half
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

tresult writeProjectTitle(IBStream* stream, const WideText& title) noexcept {
  // The default title writes nothing and succeeds even without a stream; readProjectTitle returns
  // the same title when it finds no block.
  if (title == defaultTitle) return kResultOk;
  if (!validProjectTitle(title)) return kResultFalse;
  if (!stream) return kInvalidArgument;
  unsigned char block[5 + 2 * kMaxTitleUnits];
  std::memcpy(block, "MTL1", 4);
  block[4] = static_cast<unsigned char>(title.size());
  for (std::size_t k = 0; k < title.size(); ++k) {
    const auto u = static_cast<std::uint32_t>(title[k]);
    // Low byte first: 0x00E9 is stored as E9 00.
    block[5 + 2 * k] = static_cast<unsigned char>(u & 0xFF);
    block[6 + 2 * k] = static_cast<unsigned char>(u >> 8);
  }
  const auto size = static_cast<int32>(5 + 2 * title.size());
  return writeExactly(stream, block, size) ? kResultOk : kResultFalse;
}

WideText readProjectTitle(IBStream* stream) noexcept {
  try {
    if (!stream) return defaultTitle;
    unsigned char head[5];
    // The length is checked before the body is read, since it decides how many bytes go into the
    // fixed buffer.
    if (!readExactly(stream, head, 5) || std::memcmp(head, "MTL1", 4) != 0 || head[4] > kMaxTitleUnits)
      return defaultTitle;
    const int n = head[4];
    unsigned char body[2 * kMaxTitleUnits];
    if (n > 0 && !readExactly(stream, body, 2 * n)) return defaultTitle;
    WideText title(static_cast<std::size_t>(n), 0);
    for (int k = 0; k < n; ++k) title[k] = static_cast<char16>(body[2 * k] | (body[2 * k + 1] << 8));
    // Stream data gets the same check as a title being written, so a lone surrogate falls back to
    // the default.
    return validProjectTitle(title) ? title : defaultTitle;
  } catch (...) {
    // "Presets" fits the string's own buffer: returning it cannot fail.
    return defaultTitle;
  }
}

}  // namespace mirravox
