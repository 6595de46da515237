// The Linux preset dialog against fake dialog programs: shell scripts placed on PATH
// that record their arguments and where their standard streams lead, then answer as
// each case says. Covers the program search, the exact arguments, every way the
// program can end, the output limit, hosts that reap children themselves, and the
// waiting callback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "editor/file_dialog_linux.h"

namespace mirravox::test {
namespace {

namespace fs = std::filesystem;

// Where the fake programs live, and which PATH the case runs with.
enum class Layout {
  Zenity,
  Kdialog,
  Both,
  None,    // PATH names an empty folder only
  Decoys,  // "zenity" only in places that must not be used: the current folder (an empty
           // entry), a relative entry, a file without execute permission, a folder
};

// One run of the dialog: the layout decides which programs exist, body decides how they end, and
// the remaining fields say what the caller must see. Trailing fields have defaults, so a row names
// just the ones up to the last it changes.
struct Case {
  const char* what;
  Layout layout;
  bool save;
  const char* body;  // shell text run after the recording
  FileChoice expected;
  // Read just when expected is Chosen, so the other rows can leave it null.
  const char* chosen;                  // on Chosen
  // An empty list skips the argument check instead of demanding that no arguments were passed.
  std::vector<std::string> argv = {};  // when not empty: exactly these arguments ("%D": the folder)
  bool noDirectory = false;
  bool hostReaps = false;  // SIGCHLD ignored: children vanish without a status
  // A lower bound, because the real number of callbacks depends on timing; zero accepts any
  // number.
  int minWaits = 0;
};

// A folder with every character a shell would act on.
const char kOddFolder[] = R"(it's "odd" $(touch pwned); x)";

// These are compared as a whole list, so the order matters as well as the text. The %D is filled
// in per case, since the folder is not known until the temporary directory exists.
const std::vector<std::string> zenitySave = {"--file-selection",
                                             "--save",
                                             "--confirm-overwrite",
                                             "--title=Save MIRRAVOX User Preset",
                                             "--filename=%D/My Mirravox Preset.mirravoxpreset",
                                             "--file-filter=MIRRAVOX user presets | *.mirravoxpreset"};

// The two limit rows differ by one byte: "/music/Mine" and its newline are 12 bytes, so 65524 more
// make 65536, which must pass, and 65525 make 65537, which must fail although the first line is a
// good answer. In the two rows where the host reaps, the exit status is lost, so the output alone
// decides: exit 5 with a path counts as Chosen, exit 0 with no output as Cancelled.
const Case cases[] = {
    {"zenity save", Layout::Zenity, true, "echo /music/Mine.mirravoxpreset", FileChoice::Chosen,
     "/music/Mine.mirravoxpreset", zenitySave},
    {"zenity open without a folder",
     Layout::Zenity,
     false,
     "echo /music/Mine.mirravoxpreset",
     FileChoice::Chosen,
     "/music/Mine.mirravoxpreset",
     {"--file-selection", "--title=Import MIRRAVOX User Preset",
      "--file-filter=MIRRAVOX user presets | *.mirravoxpreset"},
     true},
    {"zenity open",
     Layout::Zenity,
     false,
     "echo /music/Mine.mirravoxpreset",
     FileChoice::Chosen,
     "/music/Mine.mirravoxpreset",
     {"--file-selection", "--title=Import MIRRAVOX User Preset", "--filename=%D/",
      "--file-filter=MIRRAVOX user presets | *.mirravoxpreset"}},
    {"kdialog open when zenity is missing",
     Layout::Kdialog,
     false,
     "echo /music/Mine.mirravoxpreset",
     FileChoice::Chosen,
     "/music/Mine.mirravoxpreset",
     {"--title", "Import MIRRAVOX User Preset", "--getopenfilename", "%D",
      "*.mirravoxpreset|MIRRAVOX user presets"}},
    {"kdialog save",
     Layout::Kdialog,
     true,
     "echo /music/Mine",
     FileChoice::Chosen,
     "/music/Mine.mirravoxpreset",
     {"--title", "Save MIRRAVOX User Preset", "--getsavefilename", "%D/My Mirravox Preset.mirravoxpreset",
      "*.mirravoxpreset|MIRRAVOX user presets"}},
    {"zenity first when both exist", Layout::Both, false, "echo /music/Mine.mirravoxpreset",
     FileChoice::Chosen, "/music/Mine.mirravoxpreset"},
    {"save adds the extension", Layout::Zenity, true, "echo /music/Fresh", FileChoice::Chosen,
     "/music/Fresh.mirravoxpreset"},
    {"save keeps another extension", Layout::Zenity, true, "echo /music/Fresh.bin", FileChoice::Chosen,
     "/music/Fresh.bin"},
    {"open takes the first line as it is", Layout::Zenity, false, R"(printf '/music/Odd name \n/second\n')",
     FileChoice::Chosen, "/music/Odd name "},
    {"an answer full of shell characters", Layout::Zenity, false,
     R"(printf '%s\n' "/music/it's \$(x); \"q\".mirravoxpreset")", FileChoice::Chosen,
     R"(/music/it's $(x); "q".mirravoxpreset)"},
    {"chatter on stderr is not the answer", Layout::Zenity, false,
     "yes noise | head -c 200000 >&2; echo /music/Mine.mirravoxpreset", FileChoice::Chosen,
     "/music/Mine.mirravoxpreset"},
    {"a slow dialog keeps the caller's window alive",
     Layout::Zenity,
     false,
     "sleep 0.2; echo /music/Mine.mirravoxpreset",
     FileChoice::Chosen,
     "/music/Mine.mirravoxpreset",
     {},
     false,
     false,
     3},
    {"a program left behind holds the output open", Layout::Zenity, false,
     "sleep 3 & echo $! > \"$here/holder\"; echo /music/Mine.mirravoxpreset", FileChoice::Chosen,
     "/music/Mine.mirravoxpreset"},
    {"output of exactly the limit", Layout::Zenity, false,
     "echo /music/Mine; head -c 65524 /dev/zero | tr '\\000' x", FileChoice::Chosen, "/music/Mine"},
    {"output one byte over the limit", Layout::Zenity, false,
     "echo /music/Mine; head -c 65525 /dev/zero | tr '\\000' x", FileChoice::Failed, nullptr},
    {"output without end", Layout::Zenity, false, "exec yes /music/Mine", FileChoice::Failed, nullptr},
    {"cancelled", Layout::Zenity, true, "exit 1", FileChoice::Cancelled, nullptr},
    {"another exit status", Layout::Zenity, true, "echo /music/Mine; exit 5", FileChoice::Failed, nullptr},
    {"killed by a signal", Layout::Kdialog, true, "echo /music/Mine; kill -KILL $$", FileChoice::Failed,
     nullptr},
    {"success without an answer", Layout::Zenity, false, "echo", FileChoice::Failed, nullptr},
    {"a relative answer", Layout::Zenity, false, "echo music/Mine.mirravoxpreset", FileChoice::Failed,
     nullptr},
    {"no dialog program", Layout::None, true, "", FileChoice::NoDialog, nullptr},
    {"no usable dialog program", Layout::Decoys, false, "echo /music/Mine.mirravoxpreset",
     FileChoice::NoDialog, nullptr},
    {"host reaps, an answer came",
     Layout::Zenity,
     false,
     "echo /music/Mine.mirravoxpreset; exit 5",
     FileChoice::Chosen,
     "/music/Mine.mirravoxpreset",
     {},
     false,
     true},
    {"host reaps, no answer",
     Layout::Zenity,
     true,
     "exit 0",
     FileChoice::Cancelled,
     nullptr,
     {},
     false,
     true},
};

// A file that is missing or cannot be opened gives an empty string, which the test uses to tell
// whether a case left a holder file.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Splits at newlines and drops text after the last one: "a\nb\n" gives a and b, but "a\nb" gives
// just a. That suits the recordings, where printf ends each argument with a newline; an argument
// containing a newline would show up as two entries.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    out.push_back(text.substr(start, end - start));
  return out;
}

// A fake dialog program ($here: the folder of `record`): records its arguments (one a line) and the targets
// of its stdin and stderr into `record`.args / `record`.streams, then runs `body`.
void writeProgram(const fs::path& file, const fs::path& record, const std::string& body, bool executable) {
  std::ofstream out(file, std::ios::trunc);
  // The script sets its own PATH because the one it inherits holds the case's folders, where
  // sleep, head or readlink would not be found. The record path stands in single quotes, so it
  // must not contain one itself; the odd folder is passed as an argument and never written into
  // the script.
  out << "#!/bin/sh\nPATH=/usr/bin:/bin\nhere='" << record.parent_path().native() << "'\n"
      << "printf '%s\\n' \"$@\" > '" << record.native() << ".args'\n"
      << "readlink /proc/$$/fd/0 /proc/$$/fd/2 > '" << record.native() << ".streams'\n"
      << body << "\n";
  // Closing flushes the buffer, so a write that fails late is still caught by the check below.
  out.close();
  ASSERT_TRUE(out.good()) << file;
  // This replaces the whole mode: 0700 for a program that can run, 0600 for one the search must
  // pass over.
  fs::permissions(file, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
}

// Points this program's stdin and stderr at a file while it lives, so that a child that
// inherited them would show it.
class Streams {
 public:
  explicit Streams(const fs::path& file) {
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    // Stdout is left alone. The saved copies are numbered 3 or higher, so they cannot land on a
    // standard stream, and they close on exec, so the child does not get them. The duplicates made
    // by dup2 do not carry the close-on-exec flag, so a child would inherit the file unless its
    // streams are redirected.
    for (int s : {0, 2}) {
      saved[s] = fcntl(s, F_DUPFD_CLOEXEC, 3);
      dup2(fd, s);
    }
    close(fd);
  }
  ~Streams() {
    for (int s : {0, 2}) {
      dup2(saved[s], s);
      close(saved[s]);
    }
  }
  Streams(const Streams&) = delete;
  Streams& operator=(const Streams&) = delete;

 private:
  int saved[3] = {-1, -1, -1};
};

// The context must point to an int that outlives the call to choose.
void countWait(void* context) noexcept { ++*static_cast<int*>(context); }

class LinuxFileDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* path = getenv("PATH")) savedPath = path;
    std::string pattern = (fs::temp_directory_path() / "mirravox-dialog-XXXXXX").native();
    // mkdtemp replaces the six X characters in place, so pattern holds the real folder name
    // afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    top = pattern;
    savedFolder = fs::current_path();
  }
  // Repeats the restoring done inside the loop, because a failed ASSERT leaves the test body early
  // with the changed PATH, folder or signal handling still in force.
  void TearDown() override {
    fs::current_path(savedFolder);
    setenv("PATH", savedPath.c_str(), 1);
    signal(SIGCHLD, SIG_DFL);
    std::error_code ignored;
    fs::remove_all(top, ignored);
  }

  std::string savedPath;
  fs::path top, savedFolder;
};

TEST_F(LinuxFileDialog, EveryOutcome) {
  int index = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A folder per case keeps the records apart, so a file found there was written by this case.
    const fs::path root = top / std::to_string(index++);
    const fs::path bin = root / "bin", empty = root / "empty", folder = root / kOddFolder;
    for (const fs::path& f : {bin, empty, folder}) fs::create_directories(f);
    const fs::path zenityRecord = root / "zenity", kdialogRecord = root / "kdialog";

    std::string path = bin.native();
    switch (k.layout) {
      case Layout::Zenity:
        writeProgram(bin / "zenity", zenityRecord, k.body, true);
        break;
      case Layout::Kdialog:
        writeProgram(bin / "kdialog", kdialogRecord, k.body, true);
        break;
      case Layout::Both:
        writeProgram(bin / "zenity", zenityRecord, k.body, true);
        writeProgram(bin / "kdialog", kdialogRecord, k.body, true);
        break;
      case Layout::None:
        path = empty.native();
        break;
      case Layout::Decoys:
        // All decoys share one record, so running any of them would create zenity.args, which must
        // not exist for this layout.
        writeProgram(root / "zenity", zenityRecord, k.body, true);
        fs::create_directories(root / "relative");
        writeProgram(root / "relative" / "zenity", zenityRecord, k.body, true);
        writeProgram(bin / "zenity", zenityRecord, k.body, false);
        fs::create_directories(empty / "zenity");
        fs::create_directories(empty / "kdialog");
        fs::current_path(root);
        // The leading colon makes an empty entry, which stands for the current folder, here root.
        // The search then meets the relative entry, the file without execute permission and
        // finally the folders named like the programs.
        path = ":relative:" + bin.native() + ":" + empty.native();
        break;
    }
    ASSERT_EQ(setenv("PATH", path.c_str(), 1), 0);
    // With SIGCHLD ignored the kernel discards ended children, so waiting for one yields no
    // status.
    if (k.hostReaps) signal(SIGCHLD, SIG_IGN);

    // A marker that must survive every outcome except Chosen.
    fs::path chosen = "/untouched";
    int waits = 0;
    FileChoice answer;
    {
      // The inner block puts the real streams back before the checks run. If the dialog inherited
      // ours, the recording would name this file instead of /dev/null.
      const Streams streams(root / "ours");
      answer = linuxdialog::choose(k.save, k.noDirectory ? fs::path() : folder, chosen, countWait, &waits);
    }
    signal(SIGCHLD, SIG_DFL);
    fs::current_path(savedFolder);
    setenv("PATH", savedPath.c_str(), 1);

    EXPECT_EQ(answer, k.expected);
    EXPECT_EQ(chosen, fs::path(k.expected == FileChoice::Chosen ? k.chosen : "/untouched"));
    EXPECT_GE(waits, k.minWaits);
    if (const std::string holder = readAll(root / "holder"); !holder.empty()) {
      // The file holds the process id and a newline; stoi stops at the newline.
      const pid_t pid = std::stoi(holder);
      // Still sleeping (not gone, not a zombie waiting for its reaper).
      const std::string stat = readAll("/proc/" + holder.substr(0, holder.find('\n')) + "/stat");
      // The stat line reads like "1234 (sleep) S 1 ...". The name in parentheses may itself
      // contain a parenthesis, so the state is looked for after the last one. An empty read, when
      // the process is gone, gives npos and fails the check without calling compare.
      const std::size_t state = stat.rfind(')');
      EXPECT_TRUE(state != std::string::npos && stat.compare(state, 3, ") S") == 0)
          << "the answer came when the dialog ended, not when its output closed";
      // Ends the sleeper now instead of leaving it to run out its three seconds.
      kill(pid, SIGKILL);
    }

    // With both programs present zenity alone may run, so a kdialog record there is a failure too.
    const bool zenityRan = k.layout == Layout::Zenity || k.layout == Layout::Both;
    const bool kdialogRan = k.layout == Layout::Kdialog;
    EXPECT_EQ(fs::exists(root / "zenity.args"), zenityRan);
    EXPECT_EQ(fs::exists(root / "kdialog.args"), kdialogRan);
    // Nothing ran, so there is no recording to compare.
    if (!zenityRan && !kdialogRan) continue;
    const fs::path record = zenityRan ? zenityRecord : kdialogRecord;
    EXPECT_EQ(readAll(record.native() + ".streams"), "/dev/null\n/dev/null\n")
        << "stdin and stderr lead nowhere";
    if (!k.argv.empty()) {
      std::vector<std::string> expected = k.argv;
      // The first %D in each argument becomes the odd folder. Finding its quotes, spaces and $( )
      // unchanged in the recording shows that no shell took the argument apart.
      for (std::string& a : expected)
        if (const std::size_t at = a.find("%D"); at != std::string::npos) a.replace(at, 2, folder.native());
      EXPECT_EQ(lines(readAll(record.native() + ".args")), expected);
    }
  }
  // Had a shell evaluated the folder name, its touch would have left this file in the current
  // folder.
  EXPECT_FALSE(fs::exists(savedFolder / "pwned"));
}

}  // namespace
}  // namespace mirravox::test
