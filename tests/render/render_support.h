// Helpers of the mirravox-render tests: a scratch folder, running a program with its
// output captured, and writing/reading audio files with libsndfile.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace rendertest {

namespace fs = std::filesystem;

// A fresh folder for one test, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name) {
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
    }
    path = fs::temp_directory_path() /
           ("mirravox-render-test-" + name + "-" + std::to_string(std::random_device{}()));
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path operator/(const std::string& name) const { return path / name; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path path;
};

struct RunResult {
  int exitCode = -1;
  std::string out, err;
};

inline std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

#if defined(_WIN32)
inline std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
    } else if (c == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
      out += c;
      backslashes = 0;
    } else {
      out.append(backslashes, L'\\');
      out += c;
      backslashes = 0;
    }
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}
#endif

// Runs `program` with `args`; stdout and stderr go to files in `folder`.
#if defined(_WIN32)
inline RunResult run(const fs::path& program, const std::vector<std::string>& args, const fs::path& folder) {
  // Names of their own for every run: under Wine an ended child's copies of the handles
  // can keep the last run's files open a moment longer, and a new file of the same name
  // could not be made then.
  static int runs = 0;
  const std::string n = std::to_string(++runs);
  const fs::path outFile = folder / (".run-stdout-" + n), errFile = folder / (".run-stderr-" + n);
  RunResult r;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE out = CreateFileW(outFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
  HANDLE err = CreateFileW(errFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
  std::wstring line = quoted(program.wstring());
  for (const std::string& a : args)
    line += L" " + quoted(fs::path(std::u8string(a.begin(), a.end())).wstring());
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    r.exitCode = static_cast<int>(code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(out);
  CloseHandle(err);
  r.out = readText(outFile);
  r.err = readText(errFile);
  // Under Wine the ended child's copies of the two handles can close a moment after it is
  // seen to end, and a file still open cannot be removed: wait for that briefly. The files
  // are scratch (the folder goes at the end of the test), so a failed removal is not a check.
  for (const fs::path& f : {outFile, errFile}) {
    std::error_code ec;
    for (int i = 0; i < 100 && !fs::remove(f, ec) && ec; ++i) Sleep(20);
  }
  return r;
}
#else
// A started program; finish() waits for it and collects its output.
struct Child {
  pid_t pid = -1;
  fs::path outFile, errFile;
};

inline Child start(const fs::path& program, const std::vector<std::string>& args, const fs::path& folder) {
  Child child{-1, folder / ".run-stdout", folder / ".run-stderr"};
  child.pid = fork();
  if (child.pid == 0) {
    const int out = open(child.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(child.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<std::string> all{program.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return child;
}

inline RunResult finish(const Child& child) {
  RunResult r;
  int status = 0;
  if (child.pid > 0 && waitpid(child.pid, &status, 0) == child.pid && WIFEXITED(status)) {
    r.exitCode = WEXITSTATUS(status);
  }
  r.out = readText(child.outFile);
  r.err = readText(child.errFile);
  fs::remove(child.outFile);
  fs::remove(child.errFile);
  return r;
}

inline RunResult run(const fs::path& program, const std::vector<std::string>& args, const fs::path& folder) {
  return finish(start(program, args, folder));
}
#endif

// Interleaved audio held in doubles.
struct Audio {
  int channels = 2;
  int sampleRate = 48000;
  int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  std::vector<double> samples;
  std::int64_t frames() const { return static_cast<std::int64_t>(samples.size()) / channels; }
  double at(std::int64_t frame, int channel) const { return samples[frame * channels + channel]; }
};

// A voice-like test signal: a few harmonics with vibrato, a little noise, an onset
// and a pause, different on each channel. Stays within +-0.5.
inline Audio testSignal(int channels, int sampleRate, double seconds, std::uint32_t seed = 1) {
  Audio a;
  a.channels = channels;
  a.sampleRate = sampleRate;
  const auto frames = static_cast<std::int64_t>(seconds * sampleRate);
  a.samples.resize(static_cast<std::size_t>(frames * channels));
  std::uint32_t noise = seed;
  const double pi = 3.14159265358979323846;
  double phase[2] = {0, 0};
  for (std::int64_t j = 0; j < frames; ++j) {
    const double t = static_cast<double>(j) / sampleRate;
    const bool pause = t > 0.4 * seconds && t < 0.5 * seconds;
    for (int c = 0; c < channels; ++c) {
      const double f0 = (c ? 196.0 : 220.0) * (1.0 + 0.01 * std::sin(2 * pi * 5.5 * t));
      phase[c] += 2 * pi * f0 / sampleRate;
      double v =
          0.25 * std::sin(phase[c]) + 0.1 * std::sin(2 * phase[c] + 0.3) + 0.05 * std::sin(3 * phase[c]);
      noise = noise * 1664525u + 1013904223u;
      v += 0.02 * (static_cast<double>(noise >> 8) / 16777216.0 - 0.5);
      a.samples[static_cast<std::size_t>(j * channels + c)] = pause ? 0.0 : v;
    }
  }
  return a;
}

inline void writeAudio(const fs::path& path, const Audio& a) {
  SF_INFO info{};
  info.channels = a.channels;
  info.samplerate = a.sampleRate;
  info.format = a.format;
#if defined(_WIN32)
  SNDFILE* f = sf_wchar_open(path.c_str(), SFM_WRITE, &info);
#else
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
#endif
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  ASSERT_EQ(sf_writef_double(f, a.samples.data(), a.frames()), a.frames());
  sf_close(f);
}

inline Audio readAudio(const fs::path& path) {
  Audio a;
  SF_INFO info{};
#if defined(_WIN32)
  SNDFILE* f = sf_wchar_open(path.c_str(), SFM_READ, &info);
#else
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
#endif
  if (!f) {
    ADD_FAILURE() << "cannot read " << path.string() << ": " << sf_strerror(nullptr);
    return a;
  }
  a.channels = info.channels;
  a.sampleRate = info.samplerate;
  a.format = info.format;
  a.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_double(f, a.samples.data(), info.frames);
  sf_close(f);
  return a;
}

// Largest per-sample difference; fails the test when the shapes differ.
inline double maxDifference(const Audio& a, const Audio& b) {
  EXPECT_EQ(a.channels, b.channels);
  EXPECT_EQ(a.frames(), b.frames());
  if (a.channels != b.channels || a.frames() != b.frames()) return INFINITY;
  double worst = 0;
  for (std::size_t k = 0; k < a.samples.size(); ++k)
    worst = std::max(worst, std::fabs(a.samples[k] - b.samples[k]));
  return worst;
}

}  // namespace rendertest
