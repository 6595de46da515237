/*
 * Points the process's per-user data variable at a new, empty folder for as long as a UserFolder
 * lives. The constructor makes the folder, keeps the old value and then writes the new one; the
 * destructor puts the value back before it deletes the folder. The variable belongs to the whole
 * process, so overlapping objects must end in the reverse order of their start.
 */
#include "user_folder.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <stdlib.h>
#endif

#include <atomic>
#include <chrono>
#include <system_error>

namespace mirravox::test {

namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
constexpr const wchar_t* kVariable = L"LOCALAPPDATA";

bool readVariable(fs::path::string_type& value) {
  const DWORD needed = GetEnvironmentVariableW(kVariable, nullptr, 0);
  if (needed == 0) return false;
  // The first call counts the terminating null and the second does not, so the resize drops it.
  value.assign(needed, L'\0');
  const DWORD length = GetEnvironmentVariableW(kVariable, value.data(), needed);
  value.resize(length);
  return true;
}
void writeVariable(const fs::path::string_type* value) {
  SetEnvironmentVariableW(kVariable, value ? value->c_str() : nullptr);
}
#else
constexpr const char* kVariable = "XDG_DATA_HOME";

bool readVariable(fs::path::string_type& value) {
  const char* found = getenv(kVariable);
  if (!found) return false;
  value = found;
  return true;
}
void writeVariable(const fs::path::string_type* value) {
  if (value) {
    setenv(kVariable, value->c_str(), 1);
  } else {
    unsetenv(kVariable);
  }
}
#endif

}  // namespace

UserFolder::UserFolder() {
  static std::atomic<unsigned> serial{0};
  const fs::path temporary = fs::absolute(fs::temp_directory_path());
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (;;) {
    root = temporary / ("mirravox-menus-" + std::to_string(stamp) + "-" + std::to_string(++serial));
    std::error_code error;
    // False without an error means that the name is taken: try the next serial.
    if (fs::create_directory(root, error)) break;
    if (error) throw fs::filesystem_error("cannot make a test folder", root, error);
  }
  had = readVariable(previous);
  writeVariable(&root.native());
}

UserFolder::~UserFolder() {
  writeVariable(had ? &previous : nullptr);
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

}  // namespace mirravox::test
