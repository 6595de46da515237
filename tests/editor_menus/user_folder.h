// A throw-away folder that stands in for the user's local application data while a
// test runs, so the preset browser reads and writes only there.
#pragma once

#include <filesystem>
#include <string>

namespace mirravox::test {

class UserFolder {
 public:
  // Makes a fresh, empty folder under the system's temporary folder and points the
  // per-user data variable (XDG_DATA_HOME, or LOCALAPPDATA on Windows) at it.
  UserFolder();
  // Restores the variable and deletes the folder with everything in it.
  ~UserFolder();
  UserFolder(const UserFolder&) = delete;
  UserFolder& operator=(const UserFolder&) = delete;

  // The stand-in for the data folder (absolute).
  const std::filesystem::path& base() const { return root; }
  // Where the user presets live below it.
  std::filesystem::path presets() const { return root / "VESTRAN" / "MIRRAVOX" / "Presets"; }

 private:
  std::filesystem::path root;
  bool had = false;
  std::filesystem::path::string_type previous;
};

}  // namespace mirravox::test
