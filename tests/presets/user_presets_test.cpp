/*
 * Exercises saving, loading, listing and importing of preset files on a real disk, and the choice
 * of the preset folder. Each file test works in its own temporary folder and looks both at the
 * results and at what lies in that folder afterwards, so a leftover temporary file counts as a
 * failure. The expected 100-byte images are built by hand in imageOf, so the format is checked
 * independently of the code that writes it. The folder tests change environment variables, which
 * ScopedEnvironment puts back.
 */
#include "presets/user_presets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/system.h"
#include "presets/factory_presets.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

namespace mirravox {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Gives a path as UTF-8 bytes on every platform, so names beyond ASCII can be compared and printed
// without going through the Windows code page.
std::string utf8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// Stores the value low byte first whatever the machine's own order: 1.0f is 0x3F800000 and becomes
// 00 00 80 3F. The vector is not enlarged, so at + 3 has to lie inside it.
void putFloat(Bytes& bytes, std::size_t at, float value) {
  const auto b = std::bit_cast<std::uint32_t>(value);
  for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<unsigned char>(b >> (8 * k));
}

// The inverse of putFloat.
float floatAt(const Bytes& bytes, std::size_t at) {
  std::uint32_t b = 0;
  for (int k = 0; k < 4; ++k) b |= static_cast<std::uint32_t>(bytes[at + k]) << (8 * k);
  return std::bit_cast<float>(b);
}

// A file image made by hand: the magic and each value as a float.
Bytes imageOf(const ParamValues& values) {
  // 8 bytes of magic and 23 floats of 4 bytes make 100. The value with index i starts at 8 + 4 *
  // i, which puts Bypass, index 10, at offset 48.
  Bytes bytes(100);
  std::memcpy(bytes.data(), "MXPSET01", 8);
  for (int i = 0; i < kParamCount; ++i) putFloat(bytes, 8 + 4 * i, static_cast<float>(values[i]));
  return bytes;
}

// A file that cannot be opened gives an empty vector, which then fails the comparison with an
// expected image.
Bytes readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& p, const Bytes& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed assertion leaves only this helper; the calling test is marked as failed but runs on.
  ASSERT_TRUE(out.good()) << utf8(p);
}

// Compares bytes rather than numbers, so -0.0 in place of 0.0 counts as a change.
bool sameBits(const ParamValues& a, const ParamValues& b) {
  return std::memcmp(a.data(), b.data(), sizeof a) == 0;
}

// Values whose every entry differs from the defaults and from the factory rows.
ParamValues sampleValues(double shift = 0.0) {
  ParamValues v{};
  // Runs from 0.013 to 0.299 in distinct steps; with a shift of 0.1 the values still stay well
  // inside 0..1.
  for (int i = 0; i < kParamCount; ++i) v[i] = 0.013 * (i + 1) + shift;
  v[Bypass] = 0.0;
  return v;
}

// A fresh folder per test under the system's temporary folder, removed afterwards.
class PresetFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    // The process id separates test programs that run at the same time, and the serial number
    // separates tests that start within the same clock tick.
    root = fs::temp_directory_path() / ("mirravox-presets-" + std::to_string(sys::processId()) + "-" +
                                        std::to_string(sys::tickCount64()) + "-" + std::to_string(++serial));
    fs::create_directories(root);
  }
  void TearDown() override {
    std::error_code ignored;
#if !defined(_WIN32)
    // One test takes the write permission away from the folder; without giving it back, the files
    // inside could not be deleted.
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
#endif
    // The form with an error code is used so that a failed clean-up does not throw out of the
    // teardown.
    fs::remove_all(root, ignored);
  }

  // The names in a folder, sorted bytewise: shows leftovers such as temporary files.
  static std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(utf8(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }

  // Keeps the order in which listedUserPresets answers, unlike namesIn, because that order is
  // under test.
  static std::vector<std::string> listedNames(const fs::path& dir) {
    std::vector<std::string> names;
    for (const fs::path& p : listedUserPresets(dir)) names.push_back(utf8(p.filename()));
    return names;
  }

  fs::path root;
};

// ---- File image and loading --------------------------------------------------

TEST_F(PresetFiles, SaveWritesTheExactHundredByteImage) {
  ParamValues values = factoryPresets[3].values;
  values[Bypass] = 1.0;  // never stored
  const fs::path target = root / "Stack.mirravoxpreset";
  ASSERT_TRUE(saveUserPreset(target, values, false));

  ParamValues expected = values;
  expected[Bypass] = 0.0;
  EXPECT_EQ(readBytes(target), imageOf(expected));
  // The folder holds the target and nothing else, so any temporary file used on the way has been
  // renamed or removed.
  EXPECT_EQ(namesIn(root), std::vector<std::string>{"Stack.mirravoxpreset"});
}

// Saving repairs values instead of refusing them: NaN and both infinities become 0, values below 0
// become 0 and values above 1 become 1. Loading is strict, as the tests further down show.
TEST_F(PresetFiles, SaveSanitizesEveryValue) {
  ParamValues values = sampleValues();
  values[Voice1Delay] = kNaN;
  values[Voice1Detune] = -0.5;
  values[Voice1Pan] = 2.0;
  values[Voice1Level] = kInf;
  values[Voice2Delay] = -kInf;
  values[Voice2Detune] = 1.0;
  values[Voice4Enabled] = 0.0;
  values[Voice4Level] = -0.0;
  values[Bypass] = 0.75;
  const fs::path target = root / "Odd.mirravoxpreset";
  ASSERT_TRUE(saveUserPreset(target, values, false));

  const Bytes bytes = readBytes(target);
  ASSERT_EQ(bytes.size(), 100u);
  const struct {
    int index;
    float stored;
  } cases[] = {
      {Voice1Delay, 0.0f},   {Voice1Detune, 0.0f}, {Voice1Pan, 1.0f},
      {Voice1Level, 0.0f},   {Voice2Delay, 0.0f},  {Voice2Detune, 1.0f},
      {Voice4Enabled, 0.0f}, {Bypass, 0.0f},       {Voice3Pan, static_cast<float>(values[Voice3Pan])},
      {Voice4Level, 0.0f}};  // +0, bit for bit
  // Compared as bits because the -0.0 given for Voice4Level has to arrive as +0, and an ordinary
  // comparison would accept either.
  for (const auto& c : cases)
    EXPECT_EQ(std::bit_cast<std::uint32_t>(floatAt(bytes, 8 + 4 * c.index)),
              std::bit_cast<std::uint32_t>(c.stored))
        << "index " << c.index;
}

TEST_F(PresetFiles, SaveThenLoadGivesTheValuesInSinglePrecisionAndKeepsBypass) {
  const ParamValues saved = sampleValues(0.1);
  const fs::path target = root / "Round.mirravoxpreset";
  ASSERT_TRUE(saveUserPreset(target, saved, false));

  ParamValues loaded = defaults;
  // Set to a value that the file does not hold, since saving stores 0 there. It can survive only
  // if loading skips the slot.
  loaded[Bypass] = 1.0;
  ASSERT_TRUE(loadUserPreset(target, loaded));
  EXPECT_EQ(loaded[Bypass], 1.0);
  for (int i = 0; i < kParamCount; ++i) {
    if (i == Bypass) continue;
    EXPECT_EQ(loaded[i], static_cast<double>(static_cast<float>(saved[i]))) << i;
    // All values here lie below 0.4, where neighbouring floats are at most about 3e-8 apart, and
    // rounding errs by no more than half of that.
    EXPECT_LT(std::fabs(loaded[i] - saved[i]), 3e-8) << i;
  }
}

TEST_F(PresetFiles, LoadRefusesAnythingButAValidHundredByteImage) {
  const Bytes good = imageOf(sampleValues());
  const float aboveOne = std::nextafter(1.0f, 2.0f);
  const struct {
    const char* what;
    // Damages one thing in a fresh copy of a good image. The float offsets follow 8 + 4 * index:
    // 20 is index 3, 40 is index 8 and 96 is index 22. The Bypass slot at 48 has to be in range
    // too, although its value is not used.
    std::function<void(Bytes&)> spoil;
  } cases[] = {
      {"99 bytes", [](Bytes& b) { b.pop_back(); }},
      {"101 bytes", [](Bytes& b) { b.push_back(0); }},
      {"empty", [](Bytes& b) { b.clear(); }},
      {"magic 02", [](Bytes& b) { b[7] = '2'; }},
      {"magic in lower case", [](Bytes& b) { std::memcpy(b.data(), "mxpset01", 8); }},
      {"state block magic", [](Bytes& b) { std::memcpy(b.data(), "MXB3\0\0\0\0", 8); }},
      {"next float above 1 at offset 92", [&](Bytes& b) { putFloat(b, 92, aboveOne); }},
      {"NaN", [](Bytes& b) { putFloat(b, 8, std::numeric_limits<float>::quiet_NaN()); }},
      {"infinity", [](Bytes& b) { putFloat(b, 96, std::numeric_limits<float>::infinity()); }},
      {"-0.5", [](Bytes& b) { putFloat(b, 20, -0.5f); }},
      {"smallest negative float",
       [](Bytes& b) { putFloat(b, 40, -std::numeric_limits<float>::denorm_min()); }},
      {"Bypass slot above 1", [](Bytes& b) { putFloat(b, 48, 2.0f); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = good;
    c.spoil(bytes);
    const fs::path file = root / "bad.mirravoxpreset";
    writeBytes(file, bytes);
    ParamValues values = factoryPresets[7].values;
    EXPECT_FALSE(loadUserPreset(file, values));
    // The target must be untouched even when the bad float is the last one, so the file has to be
    // checked completely before values are copied.
    EXPECT_TRUE(sameBits(values, factoryPresets[7].values));
  }
}

TEST_F(PresetFiles, LoadRefusesWhatIsNotAReadableFile) {
  // The name has the right extension, so only the kind of the entry can lead to the refusal.
  fs::create_directory(root / "folder.mirravoxpreset");
  ParamValues values = defaults;
  EXPECT_FALSE(loadUserPreset(root / "missing.mirravoxpreset", values));
  EXPECT_FALSE(loadUserPreset(root / "folder.mirravoxpreset", values));
  EXPECT_FALSE(loadUserPreset(fs::path(), values));
  EXPECT_TRUE(sameBits(values, defaults));
}

// Things that are not regular files are refused at once: opening a FIFO with no
// writer, or a pipe or a device, must not block the interface thread.
TEST_F(PresetFiles, LoadRefusesNonRegularFilesWithoutWaiting) {
  std::vector<fs::path> others;
#if defined(_WIN32)
  const std::wstring pipeName = L"\\\\.\\pipe\\mirravox-preset-test-" + std::to_wstring(sys::processId());
  // The pipe exists but nobody writes to it, so a read from it would wait.
  const HANDLE pipe =
      CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 256, 256, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  // The null device is tried both by its device path and by its plain name, which Windows also
  // maps to the device.
  others = {fs::path(pipeName), fs::path(L"\\\\.\\NUL"), fs::path(L"NUL")};
#else
  const fs::path fifo = root / "fifo.mirravoxpreset";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Each one fails a naive reader differently: opening the FIFO waits for a writer, /dev/null
  // looks like an empty file, and /dev/zero has no end.
  others = {fifo, fs::path("/dev/null"), fs::path("/dev/zero")};
#endif
  for (const fs::path& other : others) {
    ParamValues values = defaults;
    EXPECT_FALSE(loadUserPreset(other, values)) << utf8(other);
    EXPECT_TRUE(sameBits(values, defaults));
  }
#if defined(_WIN32)
  CloseHandle(pipe);
#endif
}

TEST_F(PresetFiles, LoadAcceptsNegativeZeroAndABypassSlotOfOne) {
  Bytes bytes = imageOf(sampleValues());
  putFloat(bytes, 92, -0.0f);  // Voice3Enabled
  putFloat(bytes, 48, 1.0f);   // Bypass
  const fs::path file = root / "edge.mirravoxpreset";
  writeBytes(file, bytes);

  ParamValues values = defaults;
  values[Bypass] = 0.25;
  ASSERT_TRUE(loadUserPreset(file, values));
  EXPECT_EQ(values[Voice3Enabled], 0.0);
  // A Bypass slot of 1 is accepted as valid but not taken over; the caller's 0.25 stays.
  EXPECT_EQ(values[Bypass], 0.25);
  EXPECT_EQ(values[Voice4Enabled], static_cast<double>(static_cast<float>(sampleValues()[Voice4Enabled])));
}

// ---- Atomic save ---------------------------------------------------------------

TEST_F(PresetFiles, SaveWithoutOverwriteLeavesAnExistingFileAlone) {
  const fs::path target = root / "Keep.mirravoxpreset";
  ASSERT_TRUE(saveUserPreset(target, factoryPresets[1].values, false));
  const Bytes before = readBytes(target);

  // Without permission to overwrite, an existing name makes the save fail, and the old content
  // stays byte for byte.
  EXPECT_FALSE(saveUserPreset(target, factoryPresets[2].values, false));
  EXPECT_EQ(readBytes(target), before);
  EXPECT_EQ(namesIn(root), std::vector<std::string>{"Keep.mirravoxpreset"});

  // With permission, the same call replaces the content, and again no second file remains.
  ASSERT_TRUE(saveUserPreset(target, factoryPresets[2].values, true));
  EXPECT_EQ(readBytes(target), imageOf(factoryPresets[2].values));
  EXPECT_EQ(namesIn(root), std::vector<std::string>{"Keep.mirravoxpreset"});
}

TEST_F(PresetFiles, FailedSaveLeavesTheTargetAndNoTemporaryFile) {
  // No such folder: the temporary file cannot even be created.
  EXPECT_FALSE(saveUserPreset(root / "missing" / "x.mirravoxpreset", defaults, true));
  // An empty path is refused like an unusable folder.
  EXPECT_FALSE(saveUserPreset(fs::path(), defaults, true));
  EXPECT_TRUE(namesIn(root).empty());

  // The rename fails: a non-empty folder holds the name.
  const fs::path occupied = root / "Busy.mirravoxpreset";
  // A file cannot be renamed over a folder that has content, so this failure comes after the
  // temporary file was written. The checks below show that it is cleaned up and that the folder
  // keeps its content.
  fs::create_directory(occupied);
  writeBytes(occupied / "inside", Bytes{1, 2, 3});
  EXPECT_FALSE(saveUserPreset(occupied, defaults, true));
  EXPECT_TRUE(fs::is_directory(occupied));
  EXPECT_EQ(namesIn(root), std::vector<std::string>{"Busy.mirravoxpreset"});
  EXPECT_EQ(namesIn(occupied), std::vector<std::string>{"inside"});
}

#if !defined(_WIN32)
TEST_F(PresetFiles, SaveIntoAReadOnlyFolderFailsCleanly) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const fs::path target = root / "Locked.mirravoxpreset";
  ASSERT_TRUE(saveUserPreset(target, factoryPresets[4].values, false));
  // Creating or renaming a file needs write permission on the folder, not on the file, so saving
  // fails although the preset itself could be written.
  fs::permissions(root, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_FALSE(saveUserPreset(target, factoryPresets[5].values, true));
  EXPECT_EQ(readBytes(target), imageOf(factoryPresets[4].values));
  EXPECT_EQ(namesIn(root), std::vector<std::string>{"Locked.mirravoxpreset"});
}

// A write that fails halfway (here: the file-size limit of the process) leaves the
// existing preset as it was and no temporary file behind; this holds for the superuser too.
TEST_F(PresetFiles, AFailedWriteLeavesTheExistingPresetIntact) {
  const fs::path target = root / "Kept.mirravoxpreset";
  ASSERT_TRUE(saveUserPreset(target, factoryPresets[4].values, false));
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  // Only the soft limit is lowered; a process may raise that again up to the hard limit without
  // special rights.
  rlimit small = before;
  // Less than the 100 bytes of a preset, so the write breaks off partway.
  small.rlim_cur = 50;
  // By default this signal ends the process. When it is ignored, the write returns an error that
  // the code under test can handle.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool saved = saveUserPreset(target, factoryPresets[5].values, true);
  // The limit is lifted before anything is checked, because it would also hit files that the test
  // framework writes.
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(saved);
  EXPECT_EQ(readBytes(target), imageOf(factoryPresets[4].values));
  EXPECT_EQ(namesIn(root), std::vector<std::string>{"Kept.mirravoxpreset"});
}
#endif

// ---- Listing ---------------------------------------------------------------------

TEST_F(PresetFiles, ListingKeepsValidPresetFilesSortedWithoutRegardToCase) {
  // All these files hold valid content, so the name alone decides. The extension matches in either
  // case, but a bare "mirravoxpreset" without a dot and a name with something after the extension
  // are left out.
  const Bytes valid = imageOf(sampleValues());
  for (const char* name : {"b.mirravoxpreset", "A.mirravoxpreset", "c.MIRRAVOXPRESET", "d.txt",
                           "mirravoxpreset", "h.mirravoxpreset.tmp-12-345"})
    writeBytes(root / name, valid);
  fs::create_directory(root / "e.mirravoxpreset");
  Bytes shortFile = valid;
  // Has the right name but 99 bytes, so the listing has to look at the content as well.
  shortFile.pop_back();
  writeBytes(root / "f.mirravoxpreset", shortFile);
#if !defined(_WIN32)
  // The link points to a valid preset and is still not listed.
  fs::create_symlink(root / "b.mirravoxpreset", root / "g.mirravoxpreset");
#endif

  EXPECT_EQ(listedNames(root),
            (std::vector<std::string>{"A.mirravoxpreset", "b.mirravoxpreset", "c.MIRRAVOXPRESET"}));
  // The entries are full paths that can be passed straight to loadUserPreset.
  for (const fs::path& p : listedUserPresets(root)) EXPECT_EQ(p.parent_path(), root);
}

// Digits are not read as numbers, so A10 comes between a1 and a2. Case is ignored beyond ASCII
// too: the two umlauts count as equal, and the digit at the end decides.
TEST_F(PresetFiles, ListingComparesNamesUnitByUnit) {
  const Bytes valid = imageOf(sampleValues());
  for (const char8_t* name :
       {u8"a2.mirravoxpreset", u8"A10.mirravoxpreset", u8"a1.mirravoxpreset",
        u8"Stimme \u00C4 \u2013 2.mirravoxpreset", u8"Stimme \u00E4 \u2013 1.mirravoxpreset",
        u8"Stimme B.mirravoxpreset", u8"Mic \U0001F3A4.mirravoxpreset", u8"a_.mirravoxpreset"})
    writeBytes(root / name, valid);
  // Upper-cased units: '1' < '2' < 'B' < '_' (0x5F) < U+00C4 < U+2013; the microphone is a surrogate pair.
  EXPECT_EQ(listedNames(root), (std::vector<std::string>{
                                   "a1.mirravoxpreset",
                                   "A10.mirravoxpreset",
                                   "a2.mirravoxpreset",
                                   "a_.mirravoxpreset",
                                   "Mic \xF0\x9F\x8E\xA4.mirravoxpreset",
                                   "Stimme B.mirravoxpreset",
                                   "Stimme \xC3\xA4 \xE2\x80\x93 1.mirravoxpreset",
                                   "Stimme \xC3\x84 \xE2\x80\x93 2.mirravoxpreset",
                               }));
}

TEST_F(PresetFiles, ListingOfNothingIsEmpty) {
  EXPECT_TRUE(listedUserPresets(fs::path()).empty());
  EXPECT_TRUE(listedUserPresets(root / "missing").empty());
  EXPECT_TRUE(listedUserPresets(root).empty());
  writeBytes(root / "file.mirravoxpreset", imageOf(defaults));
  // A path that names a file instead of a folder lists nothing, even if that file is a valid
  // preset.
  EXPECT_TRUE(listedUserPresets(root / "file.mirravoxpreset").empty());
}

// ---- Import ------------------------------------------------------------------------

TEST_F(PresetFiles, ImportNumbersTakenNamesAndNeverOverwrites) {
  const fs::path elsewhere = root / "elsewhere";
  const fs::path presets = root / "presets";
  fs::create_directories(elsewhere);
  fs::create_directories(presets);
  const fs::path source = elsewhere / "Vocal.txt";
  writeBytes(source, imageOf(defaults));

  const char* expected[] = {"Vocal.mirravoxpreset", "Vocal (2).mirravoxpreset", "Vocal (3).mirravoxpreset"};
  for (int k = 0; k < 3; ++k) {
    // The values to store come from the caller; the source supplies only the name. The source
    // holds the defaults while other values are passed, so the check below shows which ones were
    // written.
    const fs::path made = importUserPreset(source, presets, factoryPresets[k + 1].values);
    EXPECT_EQ(made, presets / expected[k]);
  }
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(readBytes(presets / expected[k]), imageOf(factoryPresets[k + 1].values));
  // The sort is bytewise, and a blank (0x20) comes before a point (0x2E), so the numbered names
  // stand before the plain one.
  EXPECT_EQ(namesIn(presets), (std::vector<std::string>{expected[1], expected[2], expected[0]}));
  EXPECT_EQ(readBytes(source), imageOf(defaults));
}

// An extension in capitals is replaced, not kept or doubled, and numbering starts from the same
// stem.
TEST_F(PresetFiles, ImportGivesThePresetExtensionInLowerCase) {
  const fs::path elsewhere = root / "elsewhere";
  const fs::path presets = root / "presets";
  fs::create_directories(elsewhere);
  fs::create_directories(presets);
  const fs::path source = elsewhere / "Lead.MIRRAVOXPRESET";
  writeBytes(source, imageOf(defaults));

  EXPECT_EQ(importUserPreset(source, presets, defaults), presets / "Lead.mirravoxpreset");
  EXPECT_EQ(importUserPreset(source, presets, defaults), presets / "Lead (2).mirravoxpreset");
  EXPECT_EQ(namesIn(presets), (std::vector<std::string>{"Lead (2).mirravoxpreset", "Lead.mirravoxpreset"}));
}

TEST_F(PresetFiles, ImportOfAFileAlreadyInTheFolderWritesNothing) {
  const fs::path own = root / "Mine.mirravoxpreset";
  ASSERT_TRUE(saveUserPreset(own, factoryPresets[9].values, false));
  // The values passed differ from those in the file, so an unwanted write would show. The answer
  // is the path of the file itself, not a numbered copy.
  EXPECT_EQ(importUserPreset(own, root, factoryPresets[10].values), own);
  EXPECT_EQ(readBytes(own), imageOf(factoryPresets[9].values));
  EXPECT_EQ(namesIn(root), std::vector<std::string>{"Mine.mirravoxpreset"});
}

TEST_F(PresetFiles, ImportFailsWithoutAUsableFolderOrAFreeName) {
  const fs::path source = root / "Pad.txt";
  writeBytes(source, imageOf(defaults));
  // An empty path is the sign of failure. The folder is not created on demand.
  EXPECT_EQ(importUserPreset(source, root / "missing", defaults), fs::path());
  EXPECT_EQ(importUserPreset(source, fs::path(), defaults), fs::path());

  const fs::path presets = root / "presets";
  fs::create_directories(presets);
  // One byte is enough, because a name counts as taken when the file exists, whether or not it is
  // a valid preset.
  writeBytes(presets / "Pad.mirravoxpreset", Bytes{1});
  for (int n = 2; n <= 99; ++n)
    writeBytes(presets / ("Pad (" + std::to_string(n) + ").mirravoxpreset"), Bytes{1});
  // The plain name and the numbers 2 to 99 are all taken, which makes 99 files; the import gives
  // up instead of trying 100.
  EXPECT_EQ(importUserPreset(source, presets, defaults), fs::path());
  EXPECT_EQ(namesIn(presets).size(), 99u);
  EXPECT_EQ(readBytes(presets / "Pad (99).mirravoxpreset"), Bytes{1});
}

TEST_F(PresetFiles, NonAsciiNamesWorkEverywhere) {
  // Folder, target and source all have names beyond ASCII, and some characters take two UTF-16
  // units, so a narrow conversion anywhere on the way would show.
  const fs::path presets = root / u8"Stimme \u00C4 \u2013 1";
  fs::create_directories(presets);
  const fs::path saved = presets / u8"Gr\u00FC\u00DFe \U0001F3A4.mirravoxpreset";
  ASSERT_TRUE(saveUserPreset(saved, factoryPresets[12].values, false));

  const fs::path source = root / u8"\u00C9cho \u2603.txt";
  writeBytes(source, imageOf(factoryPresets[13].values));
  const fs::path imported = importUserPreset(source, presets, factoryPresets[13].values);
  EXPECT_EQ(imported, presets / u8"\u00C9cho \u2603.mirravoxpreset");

  const std::vector<fs::path> listed = listedUserPresets(presets);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0], saved);  // 'G' before U+00C9
  EXPECT_EQ(listed[1], imported);
  ParamValues values = defaults;
  ASSERT_TRUE(loadUserPreset(listed[0], values));
  // Direct is 0 in this row and exact as a float, so it needs no cast. The width of 114 / 200 =
  // 0.57 is rounded and has to be narrowed for the comparison.
  EXPECT_EQ(values[Direct], factoryPresets[12].values[Direct]);
  EXPECT_EQ(values[StereoWidth],
            static_cast<double>(static_cast<float>(factoryPresets[12].values[StereoWidth])));
}

// ---- Preset folder -------------------------------------------------------------------

// Sets or clears environment variables for one test and restores them afterwards.
class ScopedEnvironment {
 public:
  ~ScopedEnvironment() {
    // Undone in reverse order: if a name was set twice, its first saved value is applied last, and
    // that is the original one.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) apply(it->first, it->second);
  }
  void set(const char* name, std::optional<std::string> value) {
    // The old value has to be read before the change. No value stands for a variable that is not
    // set.
    saved.emplace_back(name, current(name));
    apply(name, value);
  }

 private:
#if defined(_WIN32)
  static std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }
  static std::optional<std::string> current(const std::string& name) {
    wchar_t buffer[32768];
    const DWORD n = GetEnvironmentVariableW(wide(name).c_str(), buffer, 32768);
    // 0 means unset or empty, and both are restored as unset. A result of the buffer's size or
    // more means that the value did not fit.
    if (n == 0 || n >= 32768) return std::nullopt;
    return std::string(buffer, buffer + n);  // ASCII in the test environments
  }
  static void apply(const std::string& name, const std::optional<std::string>& value) {
    // A null value removes the variable.
    SetEnvironmentVariableW(wide(name).c_str(), value ? wide(*value).c_str() : nullptr);
  }
#else
  static std::optional<std::string> current(const std::string& name) {
    const char* v = getenv(name.c_str());
    // Copied into a string at once, because the pointer from getenv may become invalid when the
    // environment is changed.
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  static void apply(const std::string& name, const std::optional<std::string>& value) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
#endif
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// The part below the base folder, which is the same on both platforms.
const fs::path presetsTail = fs::path("VESTRAN") / "MIRRAVOX" / "Presets";

#if defined(_WIN32)
TEST(UserPresetDirectory, FollowsLocalAppDataWhenItIsAnAbsolutePath) {
  // A drive without a backslash after it depends on the current folder, and a leading backslash
  // alone depends on the current drive, so neither is absolute. A network path needs a server and
  // a share, and it may be written with forward slashes.
  const struct {
    std::optional<std::string> localAppData;
    std::optional<std::string> base;  // none: the empty path
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"relative\\AppData", std::nullopt},
      {"C:Users\\name", std::nullopt},
      {"\\Users\\name", std::nullopt},
      {"C:\\Users\\name\\AppData\\Local", "C:\\Users\\name\\AppData\\Local"},
      {"\\\\server", std::nullopt},
      {"\\\\server\\share\\Local", "\\\\server\\share\\Local"},
      {"//server/share/Local", "//server/share/Local"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.localAppData.value_or("<unset>"));
    // Created inside the loop, so each case starts from the original environment.
    ScopedEnvironment env;
    env.set("LOCALAPPDATA", c.localAppData);
    EXPECT_EQ(userPresetDirectory(), c.base ? fs::path(*c.base) / presetsTail : fs::path());
  }
  ScopedEnvironment env;
  env.set("LOCALAPPDATA", std::nullopt);
  // With no base the folder is the empty path, and listing that has to give an empty result rather
  // than an error.
  EXPECT_TRUE(listedUserPresets(userPresetDirectory()).empty());
}
#else
TEST(UserPresetDirectory, FollowsXdgDataHomeOrHomeWhenAbsolute) {
  // An absolute XDG_DATA_HOME wins. When it is unset, empty or relative, HOME is used with
  // .local/share added, but only if HOME is absolute. If neither serves, the result is the empty
  // path.
  const struct {
    std::optional<std::string> xdg, home;
    std::optional<std::string> base;  // none: the empty path
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {"", "", std::nullopt},
      {"relative/share", std::nullopt, std::nullopt},
      {std::nullopt, "home/name", std::nullopt},
      {"/data/name", "/home/name", "/data/name"},
      {"", "/home/name", "/home/name/.local/share"},
      {"relative/share", "/home/name", "/home/name/.local/share"},
      {std::nullopt, "/home/name", "/home/name/.local/share"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xdg.value_or("<unset>") + " | " + c.home.value_or("<unset>"));
    ScopedEnvironment env;
    env.set("XDG_DATA_HOME", c.xdg);
    // Both variables are set or cleared in each case, so the settings of the user who runs the
    // tests cannot leak in.
    env.set("HOME", c.home);
    EXPECT_EQ(userPresetDirectory(), c.base ? fs::path(*c.base) / presetsTail : fs::path());
  }
  ScopedEnvironment env;
  env.set("XDG_DATA_HOME", std::nullopt);
  env.set("HOME", std::nullopt);
  EXPECT_TRUE(listedUserPresets(userPresetDirectory()).empty());
}
#endif

}  // namespace
}  // namespace mirravox
