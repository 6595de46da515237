// User presets: 100-byte files ("MXPSET01" and 23 little-endian floats) in a
// per-user directory, written atomically and listed by name.
// Thread contract: user-interface thread; synchronous file access, no locks.
// None of these functions throws: failures are reported by their results.
#pragma once

#include <filesystem>
#include <vector>

#include "params/params.h"

namespace mirravox {

inline constexpr int kPresetFileSize = 100;
inline constexpr char kPresetMagic[8] = {'M', 'X', 'P', 'S', 'E', 'T', '0', '1'};
inline constexpr wchar_t presetExtension[] = L".mirravoxpreset";  // ASCII

// <local application data>/VESTRAN/MIRRAVOX/Presets, or the empty path when the
// environment names no usable absolute folder. Never creates anything.
std::filesystem::path userPresetDirectory() noexcept;

// True when `path` is a valid preset; then every entry of `values` but Bypass is
// replaced by the file's values. On false `values` is untouched.
bool loadUserPreset(const std::filesystem::path& path, ParamValues& values) noexcept;

// Writes `values` (sanitized; Bypass as 0) to a temporary sibling and renames it
// onto `path`: the target is either untouched or completely replaced. With
// `overwrite` false the call fails when `path` exists. True when the file is on disk.
bool saveUserPreset(const std::filesystem::path& path, const ParamValues& values, bool overwrite) noexcept;

// Copies `values` into `directory` under the name of `source` with the preset
// extension, adding " (2)" .. " (99)" when the name is taken; never overwrites.
// When `source` already is that file in `directory`, answers it and writes nothing.
// Returns the file that holds `values`, or the empty path.
std::filesystem::path importUserPreset(const std::filesystem::path& source,
                                       const std::filesystem::path& directory,
                                       const ParamValues& values) noexcept;

// The valid preset files of `directory` (not recursive), ordered by file name
// without regard to case. What was found before a read error is still returned.
std::vector<std::filesystem::path> listedUserPresets(const std::filesystem::path& directory) noexcept;

}  // namespace mirravox
