// POSIX counterparts of the KERNEL32 file calls the presets use on Windows.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "presets/files.h"

namespace mirravox::files {

namespace {

// An environment variable holding an absolute path, else the empty path.
Path absoluteVariable(const char* name) {
  const char* value = getenv(name);
  if (!value || !*value) return {};
  Path path(value);
  return path.is_absolute() ? path : Path();
}

bool writeAll(int fd, const unsigned char* data, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Makes a finished rename durable, like MOVEFILE_WRITE_THROUGH; best effort.
void syncParent(const Path& path) noexcept {
  try {
    Path parent = path.parent_path();
    if (parent.empty()) parent = ".";
    const int fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
  } catch (...) {
  }
}

// One UTF-16 unit after simple upper-casing of the common alphabets (ASCII,
// Latin-1, Latin Extended-A, Greek, Cyrillic); every other unit stays.
char16_t upper(char16_t u) noexcept {
  if (u >= u'a' && u <= u'z') return static_cast<char16_t>(u - 0x20);
  if (u < 0xE0) return u;
  if (u <= 0xFE) return u == 0xF7 ? u : static_cast<char16_t>(u - 0x20);
  if (u == 0xFF) return 0x178;
  if (u >= 0x100 && u <= 0x17F) {
    if (u == 0x130 || u == 0x131 || u == 0x138 || u == 0x149 || u == 0x17F) return u;
    const bool oddIsLower = (u >= 0x100 && u <= 0x137) || (u >= 0x14A && u <= 0x177);
    const bool evenIsLower = (u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E);
    if (oddIsLower && (u & 1)) return static_cast<char16_t>(u - 1);
    if (evenIsLower && !(u & 1)) return static_cast<char16_t>(u - 1);
    return u;
  }
  if (u >= 0x3B1 && u <= 0x3CB && u != 0x3C2) return static_cast<char16_t>(u - 0x20);
  if (u == 0x3C2) return 0x3A3;  // final sigma
  if (u >= 0x430 && u <= 0x44F) return static_cast<char16_t>(u - 0x20);
  if (u >= 0x450 && u <= 0x45F) return static_cast<char16_t>(u - 0x50);
  return u;
}

// File names are UTF-8 here; a byte that is not part of a valid sequence stands
// for itself as U+DC80..U+DCFF so that every name has a defined place.
std::u16string utf16(const std::string& name) {
  std::u16string out;
  out.reserve(name.size());
  const auto* s = reinterpret_cast<const unsigned char*>(name.data());
  const std::size_t n = name.size();
  for (std::size_t k = 0; k < n;) {
    const unsigned char b = s[k];
    std::uint32_t cp = 0;
    std::size_t len = 0;
    if (b < 0x80) {
      cp = b;
      len = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      cp = b & 0x1Fu;
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      cp = b & 0x0Fu;
      len = 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      cp = b & 0x07u;
      len = 4;
    }
    bool valid = len > 0 && k + len <= n;
    for (std::size_t j = 1; valid && j < len; ++j) {
      if ((s[k + j] & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (s[k + j] & 0x3Fu);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not valid UTF-8.
    if (valid && ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || (cp >= 0xD800 && cp <= 0xDFFF) ||
                  cp > 0x10FFFF))
      valid = false;
    if (!valid) {
      out += static_cast<char16_t>(0xDC00 + b);
      ++k;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    k += len;
  }
  return out;
}

}  // namespace

Path dataDirectory() noexcept {
  try {
    // A relative XDG_DATA_HOME is ignored, as the base directory rules ask.
    Path xdg = absoluteVariable("XDG_DATA_HOME");
    if (!xdg.empty()) return xdg;
    const Path home = absoluteVariable("HOME");
    if (home.empty()) return {};
    return home / ".local" / "share";
  } catch (...) {
    return {};
  }
}

std::FILE* openForReading(const Path& path) noexcept {
  // Non-blocking, so that opening a FIFO does not wait for a writer; then only a
  // regular file is kept.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "rb");
  if (!file) close(fd);
  return file;
}

bool createNew(const Path& path, const unsigned char* data, std::size_t size) noexcept {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = writeAll(fd, data, size) && fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (!ok) unlink(path.c_str());
  return ok;
}

bool moveInto(const Path& from, const Path& to, bool replace) noexcept {
  if (replace) {
    if (rename(from.c_str(), to.c_str()) != 0) return false;
  } else if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    // File systems without RENAME_NOREPLACE: a hard link also refuses an existing name.
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (link(from.c_str(), to.c_str()) != 0) return false;
    unlink(from.c_str());
  }
  syncParent(to);
  return true;
}

void removeFile(const Path& path) noexcept { unlink(path.c_str()); }

bool isPlainFile(const Path& path) noexcept {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool hasExtension(const Path& path, const wchar_t* extension) noexcept {
  try {
    const std::string ext = path.extension().native();
    std::size_t k = 0;
    for (; k < ext.size() && extension[k]; ++k) {
      const auto a = static_cast<unsigned char>(ext[k]);
      const wchar_t b = extension[k];
      const auto fold = [](std::uint32_t c) { return c >= 'A' && c <= 'Z' ? c + 0x20 : c; };
      if (fold(a) != fold(static_cast<std::uint32_t>(b))) return false;
    }
    return k == ext.size() && !extension[k];
  } catch (...) {
    return false;
  }
}

bool nameLess(const Path::string_type& a, const Path::string_type& b) noexcept {
  try {
    const std::u16string ua = utf16(a), ub = utf16(b);
    const std::size_t n = ua.size() < ub.size() ? ua.size() : ub.size();
    for (std::size_t k = 0; k < n; ++k) {
      const char16_t x = upper(ua[k]), y = upper(ub[k]);
      if (x != y) return x < y;
    }
    return ua.size() < ub.size();
  } catch (...) {
    return a < b;
  }
}

}  // namespace mirravox::files
