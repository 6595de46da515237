#include "presets/user_presets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "params/bytes.h"
#include "platform/system.h"
#include "presets/files.h"

namespace mirravox {

namespace fs = std::filesystem;
using files::Path;

namespace {

constexpr int kMaxImportNumber = 99;

// ASCII text appended to a native path string (char on POSIX, wchar_t on Windows).
template <class Char>
void appendAscii(Path::string_type& to, const Char* text) {
  for (; *text; ++text) to += static_cast<Path::value_type>(*text);
}

// "<path>.tmp-<pid>-<tick>": unique per process and millisecond, created exclusively.
Path temporarySibling(const Path& path) {
  Path::string_type name = path.native();
  const std::string suffix =
      ".tmp-" + std::to_string(sys::processId()) + "-" + std::to_string(sys::tickCount64());
  appendAscii(name, suffix.c_str());
  return Path(std::move(name));
}

// True when the file opens and holds exactly `size` bytes, which are then in `buffer`.
bool readExactly(const Path& path, unsigned char* buffer, std::size_t size) noexcept {
  std::FILE* file = files::openForReading(path);
  if (!file) return false;
  const bool whole = std::fread(buffer, 1, size, file) == size;
  const bool atEnd = whole && std::fgetc(file) == EOF && std::feof(file);
  std::fclose(file);
  return whole && atEnd;
}

// What is stored for one value: non-finite and negative (also -0) as 0, above 1 as 1.
float storedValue(double v) noexcept {
  if (!std::isfinite(v) || !(v > 0.0)) return 0.0f;
  return static_cast<float>(v > 1.0 ? 1.0 : v);
}

}  // namespace

fs::path userPresetDirectory() noexcept {
  try {
    const Path base = files::dataDirectory();
    if (base.empty()) return {};
    return base / "VESTRAN" / "MIRRAVOX" / "Presets";
  } catch (...) {
    return {};
  }
}

bool loadUserPreset(const fs::path& path, ParamValues& values) noexcept {
  unsigned char image[kPresetFileSize] = {};
  if (!readExactly(path, image, kPresetFileSize)) return false;
  if (std::memcmp(image, kPresetMagic, sizeof kPresetMagic) != 0) return false;
  ParamValues read{};
  for (int i = 0; i < kParamCount; ++i) {
    const float v = getFloatLE(image + 8 + 4 * i);
    if (!(v >= 0.0f && v <= 1.0f)) return false;  // also refuses NaN; -0 compares equal to 0
    read[i] = v;
  }
  // A preset never carries the bypass state: the caller's entry stays.
  for (int i = 0; i < kParamCount; ++i)
    if (i != Bypass) values[i] = read[i];
  return true;
}

bool saveUserPreset(const fs::path& path, const ParamValues& values, bool overwrite) noexcept {
  try {
    if (path.empty() || !path.has_filename()) return false;
    unsigned char image[kPresetFileSize];
    std::memcpy(image, kPresetMagic, sizeof kPresetMagic);
    for (int i = 0; i < kParamCount; ++i)
      putFloatLE(image + 8 + 4 * i, i == Bypass ? 0.0f : storedValue(values[i]));

    const Path temporary = temporarySibling(path);
    if (!files::createNew(temporary, image, kPresetFileSize)) return false;
    if (!files::moveInto(temporary, path, overwrite)) {
      files::removeFile(temporary);
      return false;
    }
    return true;
  } catch (...) {
    return false;  // only allocation can fail before the temporary exists
  }
}

fs::path importUserPreset(const fs::path& source, const fs::path& directory,
                          const ParamValues& values) noexcept {
  try {
    if (directory.empty() || !source.has_filename()) return {};
    const Path direct = directory / source.filename();
    std::error_code error;
    if (fs::equivalent(source, direct, error) && !error) return direct;  // already one of ours

    const Path::string_type stem = source.stem().native();
    for (int n = 1; n <= kMaxImportNumber; ++n) {
      Path::string_type name = stem;
      if (n > 1) appendAscii(name, (" (" + std::to_string(n) + ")").c_str());
      appendAscii(name, presetExtension);
      const Path candidate = directory / name;
      if (saveUserPreset(candidate, values, false)) return candidate;
      // Only a taken name is worth another try; anything else (no folder, no
      // permission) fails the same way for every name.
      std::error_code statusError;
      const fs::file_status status = fs::symlink_status(candidate, statusError);
      if (statusError || !fs::exists(status)) return {};
    }
  } catch (...) {
  }
  return {};
}

std::vector<fs::path> listedUserPresets(const fs::path& directory) noexcept {
  struct Entry {
    Path::string_type name;
    Path path;
  };
  std::vector<Entry> kept;
  try {
    if (directory.empty()) return {};
    std::error_code error;
    fs::directory_iterator it(directory, error);
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
      const Path& path = it->path();
      ParamValues scratch = defaults;
      if (files::hasExtension(path, presetExtension) && files::isPlainFile(path) &&
          loadUserPreset(path, scratch))
        kept.push_back({path.filename().native(), path});
    }
  } catch (...) {
    // Out of memory: answer what was collected.
  }
  std::sort(kept.begin(), kept.end(),
            [](const Entry& a, const Entry& b) { return files::nameLess(a.name, b.name); });
  std::vector<fs::path> listed;
  try {
    listed.reserve(kept.size());
    for (Entry& entry : kept) listed.push_back(std::move(entry.path));
  } catch (...) {
  }
  return listed;
}

}  // namespace mirravox
