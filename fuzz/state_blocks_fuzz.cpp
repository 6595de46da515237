// Feeds arbitrary bytes as a host stream to the parameter block reader and then to
// the title block reader, as Controller::setState does, and checks what comes out:
// refused input changes nothing, accepted values are normalized, the title is valid,
// and writing what was read and reading it back gives the same values and title.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "check.h"
#include "hostkit/hostkit.h"
#include "params/state.h"

using namespace mirravox;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A starting point that differs from the defaults everywhere a block could write.
ParamValues sentinel() {
  ParamValues v{};
  for (int i = 0; i < kParamCount; ++i) v[i] = 0.5 + 0.01 * i;
  return v;
}

int countOf(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || std::memcmp(data, "MXB", 3) != 0) return 0;
  return data[3] == '1' ? 11 : data[3] == '2' ? 19 : data[3] == '3' ? 23 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hostkit::MemoryStream in(std::vector<unsigned char>(data, data + size));
  const ParamValues before = sentinel();
  ParamValues values = before;
  const Steinberg::tresult result = state(&in, values, false);
  const WideText title = readProjectTitle(&in);
  FUZZ_CHECK(validProjectTitle(title));

  if (result != kResultOk) {
    FUZZ_CHECK(result == kResultFalse);
    for (int i = 0; i < kParamCount; ++i) FUZZ_CHECK(sameBits(values[i], before[i]));
    return 0;
  }
  const int count = countOf(data, size);
  FUZZ_CHECK(count > 0 && size >= static_cast<std::size_t>(4 + 4 * count));
  for (int i = 0; i < kParamCount; ++i)
    FUZZ_CHECK(std::isfinite(values[i]) && values[i] >= 0.0 && values[i] <= 1.0);
  // The block's own values are single-precision floats; the rest are defaults.
  for (int i = 0; i < count; ++i) FUZZ_CHECK(values[i] == static_cast<double>(static_cast<float>(values[i])));
  const std::size_t blockEnd = static_cast<std::size_t>(4 + 4 * count);
  const std::size_t titleEnd = static_cast<std::size_t>(in.position);
  FUZZ_CHECK(titleEnd >= blockEnd && titleEnd <= size);

  // Round trip through the writer, as Controller::getState does.
  hostkit::MemoryStream out;
  FUZZ_CHECK(state(&out, values, true) == kResultOk);
  FUZZ_CHECK(out.data.size() == 96 && std::memcmp(out.data.data(), "MXB3", 4) == 0);
  if (count == 23) FUZZ_CHECK(std::memcmp(out.data.data(), data, 96) == 0);
  FUZZ_CHECK(writeProjectTitle(&out, title) == kResultOk);
  if (title != defaultTitle) {
    // The title block came from the input and is written back byte for byte.
    FUZZ_CHECK(out.data.size() == 96 + (titleEnd - blockEnd));
    FUZZ_CHECK(std::memcmp(out.data.data() + 96, data + blockEnd, titleEnd - blockEnd) == 0);
  } else {
    FUZZ_CHECK(out.data.size() == 96);
  }

  out.position = 0;
  ParamValues again = sentinel();
  FUZZ_CHECK(state(&out, again, false) == kResultOk);
  for (int i = 0; i < kParamCount; ++i) FUZZ_CHECK(sameBits(again[i], static_cast<float>(values[i])));
  for (int i = 0; i < count; ++i) FUZZ_CHECK(sameBits(again[i], values[i]));
  FUZZ_CHECK(readProjectTitle(&out) == title);
  FUZZ_CHECK(out.position == static_cast<std::int64_t>(out.data.size()));
  return 0;
}
