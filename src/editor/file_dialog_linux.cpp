// The preset file dialog as a child process: the program is looked up on PATH, started
// with posix_spawn and an argument vector (file names reach it verbatim, no shell), and
// its first line of output is the answer. Signal dispositions of the host are left
// alone; a host that reaps children by itself still gets an answer from the output.
#include "editor/file_dialog_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace mirravox::linuxdialog {

namespace {

constexpr std::size_t kOutputLimit = 64 * 1024;
constexpr int kPollMilliseconds = 20;
constexpr char kSaveTitle[] = "Save MIRRAVOX User Preset";
constexpr char kImportTitle[] = "Import MIRRAVOX User Preset";
constexpr char kSuggestedName[] = "My Mirravox Preset.mirravoxpreset";
constexpr char kExtension[] = ".mirravoxpreset";

// The first executable regular file called `name` in an absolute entry of PATH, or "".
std::string findProgram(const char* name) {
  const char* variable = std::getenv("PATH");
  const std::string list = variable ? variable : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    const std::string entry = list.substr(start, end - start);
    start = end + 1;
    if (entry.empty() || entry[0] != '/') continue;  // the current folder is never searched
    std::string candidate = entry;
    if (candidate.back() != '/') candidate += '/';
    candidate += name;
    struct stat status;
    if (access(candidate.c_str(), X_OK) == 0 && stat(candidate.c_str(), &status) == 0 &&
        S_ISREG(status.st_mode))
      return candidate;
  }
  return {};
}

std::vector<std::string> zenityArguments(bool save, const std::string& start) {
  std::vector<std::string> a{"--file-selection"};
  if (save) {
    a.insert(a.end(), {"--save", "--confirm-overwrite", std::string("--title=") + kSaveTitle});
    if (!start.empty()) a.push_back("--filename=" + start + kSuggestedName);
  } else {
    a.push_back(std::string("--title=") + kImportTitle);
    if (!start.empty()) a.push_back("--filename=" + start);
  }
  a.push_back("--file-filter=MIRRAVOX user presets | *.mirravoxpreset");
  return a;
}

// kdialog takes the start folder and the filter as positional arguments; without a
// folder neither is given.
std::vector<std::string> kdialogArguments(bool save, const std::string& folder, const std::string& start) {
  std::vector<std::string> a{"--title", save ? kSaveTitle : kImportTitle,
                             save ? "--getsavefilename" : "--getopenfilename"};
  if (!start.empty()) {
    a.push_back(save ? start + kSuggestedName : folder);
    a.push_back("*.mirravoxpreset|MIRRAVOX user presets");
  }
  return a;
}

// Both ends of a pipe, closed when it goes out of scope.
struct Pipe {
  int read = -1, write = -1;
  ~Pipe() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
  }
};

// Moves `fd` above the standard descriptors (keeping close-on-exec), so that the child's
// redirections can never overwrite it or leave it open in the child.
bool aboveStandard(int& fd) {
  if (fd > 2) return true;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return false;
  close(fd);
  fd = moved;
  return true;
}

// What became of the child.
struct Ending {
  bool known = false;  // false: someone else reaped it (SIGCHLD ignored or handled by the host)
  int status = 0;
};

// Waits for the child without blocking the caller's window; retries after signals.
Ending reap(pid_t pid, Waiting waiting, void* context) {
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return {true, status};
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return {};  // ECHILD
    if (waiting) waiting(context);
    poll(nullptr, 0, kPollMilliseconds);
  }
}

// Ends a child whose answer is of no use and collects it.
void killAndReap(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Runs `program` with `arguments` and collects its standard output. False when it could
// not be started or said too much (then it is killed).
bool run(const std::string& program, const std::vector<std::string>& arguments, std::string& output,
         Ending& ending, Waiting waiting, void* context) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::unique_ptr<char[]> buffer(new char[kOutputLimit + 1]);

  Pipe channel;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  channel.read = ends[0];
  channel.write = ends[1];
  if (!aboveStandard(channel.read) || !aboveStandard(channel.write)) return false;

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  // The child starts with no signal blocked and the usual dispositions, whatever the host
  // ignores (a host that ignores SIGCHLD or SIGPIPE must not pass that on).
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2})
    sigaddset(&defaults, s);
  bool prepared =
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0 &&
      posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
      posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
      posix_spawn_file_actions_adddup2(&actions, channel.write, 1) == 0 &&
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0;
  pid_t pid = -1;
  if (prepared)
    prepared = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ) == 0;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (!prepared) return false;
  close(channel.write);
  channel.write = -1;

  // Read until the end of the output, or until the child has gone and nothing more came
  // for a while (a grandchild may hold the pipe open).
  std::size_t used = 0;
  bool gone = false;
  for (;;) {
    pollfd watched{channel.read, POLLIN, 0};
    const int ready = poll(&watched, 1, kPollMilliseconds);
    if (ready < 0) {
      if (errno == EINTR) continue;
      if (!gone) killAndReap(pid);  // once reaped, the number may belong to another process
      return false;
    }
    if (ready == 0) {
      if (gone) break;
      if (waiting) waiting(context);
      int status = 0;
      const pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        ending = {true, status};
        gone = true;
      } else if (r < 0 && errno == ECHILD) {
        ending = {};
        gone = true;
      }
      continue;
    }
    const ssize_t n = read(channel.read, buffer.get() + used, kOutputLimit + 1 - used);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      if (!gone) killAndReap(pid);
      return false;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
    if (used > kOutputLimit) {
      if (!gone) killAndReap(pid);
      return false;
    }
  }
  if (!gone) ending = reap(pid, waiting, context);
  output.assign(buffer.get(), used);
  return true;
}

}  // namespace

FileChoice choose(bool save, const std::filesystem::path& directory, std::filesystem::path& chosen,
                  Waiting waiting, void* context) noexcept {
  try {
    std::string program = findProgram("zenity");
    const bool zenity = !program.empty();
    if (!zenity) program = findProgram("kdialog");
    if (program.empty()) return FileChoice::NoDialog;

    // The folder as given, and as the prefix of a name in it.
    const std::string& folder = directory.native();
    std::string start = folder;
    if (!start.empty() && start.back() != '/') start += '/';
    const std::vector<std::string> arguments =
        zenity ? zenityArguments(save, start) : kdialogArguments(save, folder, start);

    std::string output;
    Ending ending;
    if (!run(program, arguments, output, ending, waiting, context)) return FileChoice::Failed;

    const std::string line = output.substr(0, output.find('\n'));
    if (ending.known) {
      if (WIFEXITED(ending.status) && WEXITSTATUS(ending.status) == 1) return FileChoice::Cancelled;
      if (!WIFEXITED(ending.status) || WEXITSTATUS(ending.status) != 0 || line.empty())
        return FileChoice::Failed;
    } else if (line.empty()) {
      return FileChoice::Cancelled;  // no exit status to tell: an empty answer is no choice
    }
    if (line.find('\0') != std::string::npos) return FileChoice::Failed;
    std::filesystem::path file(line);
    if (!file.is_absolute() || !file.has_filename()) return FileChoice::Failed;
    if (save && !file.has_extension()) file += kExtension;
    chosen = std::move(file);
    return FileChoice::Chosen;
  } catch (...) {
    return FileChoice::Failed;
  }
}

}  // namespace mirravox::linuxdialog
