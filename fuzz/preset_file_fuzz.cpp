// Writes arbitrary bytes to a file and loads it as a user preset. Checks that the
// loader accepts exactly the valid 100-byte images, that refused files change
// nothing, that accepted values are normalized and leave Bypass alone, and that
// saving the loaded values and loading them again gives the same values (-0 as
// +0) and the same bytes (with the Bypass slot written as 0 and every -0 as +0).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "check.h"
#include "params/bytes.h"
#include "platform/system.h"
#include "presets/user_presets.h"

using namespace mirravox;
namespace fs = std::filesystem;

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The value as a saved file holds it: -0 becomes +0.
double stored(double v) { return v == 0.0 ? 0.0 : v; }

ParamValues sentinel(double base) {
  ParamValues v{};
  for (int i = 0; i < kParamCount; ++i) v[i] = base + 0.01 * i;
  return v;
}

// The file rule, stated independently of the loader.
bool validImage(const std::uint8_t* data, std::size_t size) {
  if (size != 100 || std::memcmp(data, "MXPSET01", 8) != 0) return false;
  for (int i = 0; i < kParamCount; ++i) {
    const float v = getFloatLE(data + 8 + 4 * i);
    if (std::isnan(v) || v < 0.0f || v > 1.0f) return false;
  }
  return true;
}

std::vector<unsigned char> fileBytes(const fs::path& p) {
  std::vector<unsigned char> bytes;
  if (std::FILE* f = std::fopen(p.c_str(), "rb")) {
    unsigned char chunk[256];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
  }
  return bytes;
}

struct Scratch {
  fs::path folder, input, resaved;
  Scratch() {
    folder = fs::temp_directory_path() / ("mirravox-fuzz-preset-" + std::to_string(sys::processId()));
    fs::create_directories(folder);
    input = folder / "input.mirravoxpreset";
    resaved = folder / "resaved.mirravoxpreset";
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch scratch;  // one folder per fuzzing process
  std::FILE* f = std::fopen(scratch.input.c_str(), "wb");
  FUZZ_CHECK(f != nullptr);
  FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, f) == size);
  FUZZ_CHECK(std::fclose(f) == 0);

  const ParamValues before = sentinel(0.3);
  ParamValues values = before;
  const bool loaded = loadUserPreset(scratch.input, values);
  FUZZ_CHECK(loaded == validImage(data, size));
  if (!loaded) {
    for (int i = 0; i < kParamCount; ++i) FUZZ_CHECK(sameBits(values[i], before[i]));
    return 0;
  }
  FUZZ_CHECK(sameBits(values[Bypass], before[Bypass]));
  for (int i = 0; i < kParamCount; ++i)
    FUZZ_CHECK(std::isfinite(values[i]) && values[i] >= 0.0 && values[i] <= 1.0);

  FUZZ_CHECK(saveUserPreset(scratch.resaved, values, true));
  // Saving writes Bypass as 0 and stores -0 as +0; every other byte comes back as it was.
  std::vector<unsigned char> expected(data, data + size);
  std::memset(expected.data() + 8 + 4 * Bypass, 0, 4);
  for (int i = 0; i < kParamCount; ++i) {
    unsigned char* slot = expected.data() + 8 + 4 * i;
    if (getFloatLE(slot) == 0.0f) std::memset(slot, 0, 4);
  }
  FUZZ_CHECK(fileBytes(scratch.resaved) == expected);

  const ParamValues second = sentinel(0.2);
  ParamValues again = second;
  FUZZ_CHECK(loadUserPreset(scratch.resaved, again));
  for (int i = 0; i < kParamCount; ++i)
    FUZZ_CHECK(sameBits(again[i], i == Bypass ? second[i] : stored(values[i])));
  return 0;
}
