// The handful of file-system services the preset files need beyond the standard
// library: exclusive creation with a flushed write, an atomic rename that can
// refuse to replace, the per-user data folder and the name rules of the listing.
// KERNEL32 on Windows (files_win.cpp), POSIX elsewhere (files_posix.cpp).
// Thread contract: any thread; nothing here throws.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>

namespace mirravox::files {

using Path = std::filesystem::path;

// The user's local application data folder (LOCALAPPDATA on Windows,
// XDG_DATA_HOME or ~/.local/share elsewhere); empty unless absolute.
Path dataDirectory() noexcept;

// Opens a regular file for reading in byte mode, or null. Anything else (a folder, a
// FIFO, a device, a pipe) is refused at once, without waiting for a peer.
std::FILE* openForReading(const Path& path) noexcept;

// Creates `path` only if nothing exists under that name, writes `size` bytes and
// flushes them to the device. On false nothing is left behind.
bool createNew(const Path& path, const unsigned char* data, std::size_t size) noexcept;

// Atomically renames `from` to `to`. Without `replace` it fails when `to` exists.
bool moveInto(const Path& from, const Path& to, bool replace) noexcept;

// Deletes a file, quietly.
void removeFile(const Path& path) noexcept;

// An existing file that is neither a folder nor a link (reparse point).
bool isPlainFile(const Path& path) noexcept;

// Whether the extension of `path` equals `extension` (ASCII), ignoring case.
bool hasExtension(const Path& path, const wchar_t* extension) noexcept;

// Ordinal order of file names as UTF-16 units, ignoring case: a10 before a2.
bool nameLess(const Path::string_type& a, const Path::string_type& b) noexcept;

}  // namespace mirravox::files
