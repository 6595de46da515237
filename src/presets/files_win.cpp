// KERNEL32 file calls of the presets.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "presets/files.h"

namespace mirravox::files {

namespace {

bool isSeparator(wchar_t c) noexcept { return c == L'\\' || c == L'/'; }

// Whether a path has both a root name and a root directory: "X:\..." or a share
// "\\server\..." (also "\\?\..." and "\\.\..."). Tested on the text because
// libstdc++ does not take "\\server" for a root name.
bool hasRootNameAndDirectory(const std::wstring& s) noexcept {
  if (s.size() >= 3 && ((s[0] >= L'A' && s[0] <= L'Z') || (s[0] >= L'a' && s[0] <= L'z')) && s[1] == L':' &&
      isSeparator(s[2]))
    return true;
  if (s.size() >= 3 && isSeparator(s[0]) && isSeparator(s[1]) && !isSeparator(s[2])) {
    std::size_t k = 2;
    while (k < s.size() && !isSeparator(s[k])) ++k;
    return k < s.size();  // the server name is followed by a separator
  }
  return false;
}

}  // namespace

Path dataDirectory() noexcept {
  try {
    constexpr DWORD kBufferSize = 32768;
    std::wstring buffer(kBufferSize, L'\0');
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer.data(), kBufferSize);
    if (length == 0 || length > kBufferSize - 1) return {};  // missing, empty or too long
    buffer.resize(length);
    // A drive with its separator or a network share; "C:foo" and "\foo" are not enough.
    if (!hasRootNameAndDirectory(buffer)) return {};
    return Path(buffer);
  } catch (...) {
    return {};
  }
}

std::FILE* openForReading(const Path& path) noexcept {
  // Only a file on a disk: folders, pipes, consoles and devices are refused at once.
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(handle);
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "rb");
  if (!file) _close(fd);  // closes the handle too
  return file;
}

bool createNew(const Path& path, const unsigned char* data, std::size_t size) noexcept {
  if (size > MAXDWORD) return false;
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) && written == size &&
                  FlushFileBuffers(file);
  CloseHandle(file);
  if (!ok) DeleteFileW(path.c_str());
  return ok;
}

bool moveInto(const Path& from, const Path& to, bool replace) noexcept {
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  return MoveFileExW(from.c_str(), to.c_str(), flags) != 0;
}

void removeFile(const Path& path) noexcept { DeleteFileW(path.c_str()); }

bool isPlainFile(const Path& path) noexcept {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

bool hasExtension(const Path& path, const wchar_t* extension) noexcept {
  try {
    return _wcsicmp(path.extension().c_str(), extension) == 0;
  } catch (...) {
    return false;
  }
}

bool nameLess(const Path::string_type& a, const Path::string_type& b) noexcept {
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
}

}  // namespace mirravox::files
