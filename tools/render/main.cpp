// mirravox-render: renders audio files through the plug-in module, driving it
// exactly as a VST 3 host does (see plugin.h), with factory presets, parameter
// settings and raw component states.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "mirravox_version.h"
#include "render/audiofile.h"
#include "render/module.h"
#include "render/plugin.h"
#include "render/presets.h"
#include "render/text.h"

#if defined(_WIN32)
#include <windows.h>
// after windows.h
#include <io.h>
#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace render {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Renders one audio file through a plug-in from the command line and reports timing, levels and
// clipping. `main` gathers the arguments and maps exceptions to exit codes; `run` parses them into
// `Options`, opens the input, loads the module, applies the settings, then configures and starts
// the plug-in before asking it for latency and tail. `renderFile` pushes the audio through block
// by block and fills the `RenderResult` that `printSummary` prints. The output gets its final name
// only after rendering has finished and the plug-in has stopped. A signal sets a shared flag that
// the render loop polls.
constexpr const char* kProgram = "mirravox-render";
constexpr const char* kBundleName = "Pelluvan MIRRAVOX.vst3";

// Set by the signal handler, polled once per block in `renderFile`, and read by `main` to choose
// the exit code. `volatile sig_atomic_t` is the type a handler may portably write, so the handler
// does nothing beyond setting it; closing and removing files is left to normal unwinding.
volatile std::sig_atomic_t interrupted = 0;
void onSignal(int) { interrupted = 1; }

// Filled by `parse` and read-only afterwards. An empty `input` means there is nothing to render,
// and an empty `bundle` means `defaultBundle` picks one. The optionals tell an option that was not
// given from one given with an empty value.
struct Options {
  std::string input, output, bundle;
  std::optional<std::string> preset, stateFile, saveStateFile;
  std::vector<std::string> sets;
  bool bypass = false, listPresets = false, listParams = false, monoOut = false, keepFormat = false;
  bool noTail = false, quiet = false, noProgress = false;
  int block = 512;
  int precision = 64;
};

void printUsage() {
  std::printf(
      "usage: %s [options] INPUT OUTPUT\n"
      "       %s [options] --list-params | --save-state FILE\n"
      "       %s --list-presets\n"
      "\n"
      "Renders an audio file (WAV, AIFF, FLAC, ...; mono or stereo) through the Pelluvan MIRRAVOX\n"
      "plug-in, loaded from its VST 3 bundle and driven as a host drives it. The output format\n"
      "follows OUTPUT's extension (.wav .aiff .flac .w64 .rf64 .caf); the output is stereo and\n"
      "includes the plug-in's tail.\n"
      "\n"
      "Settings (applied in this order):\n"
      "  --state FILE         start from a raw component state block (as saved by a host)\n"
      "  --preset NAME|NUMBER start from a factory preset (see --list-presets)\n"
      "  --set \"TITLE=VALUE\"  set a parameter to a plain value, e.g. --set \"Voice 1 Delay=25\"\n"
      "                       (repeatable; see --list-params for titles and ranges)\n"
      "  --bypass             switch the plug-in's bypass on\n"
      "\n"
      "Processing:\n"
      "  --block N            frames per process call (1 to 65536, default 512)\n"
      "  --precision 32|64    sample size handed to the plug-in (default 64)\n"
      "  --mono-out           write a mono file\n"
      "  --keep-format        write the input's sample format instead of 32-bit float\n"
      "  --no-tail            stop at the input's end instead of rendering the plug-in's tail\n"
      "  --bundle PATH        plug-in bundle (default: the one next to this program)\n"
      "\n"
      "Other:\n"
      "  --save-state FILE    write the resulting component state block\n"
      "  --list-presets       list the factory presets\n"
      "  --list-params        list the parameters with their current values\n"
      "  --quiet              no summary; --no-progress: no progress bar\n"
      "  --help, --version\n",
      kProgram, kProgram, kProgram);
}

// Parses a whole decimal number and throws `UsageError` unless the complete text is consumed and
// lies within `low` to `high`, both inclusive.
int parseInt(const std::string& option, const std::string& text, int low, int high) {
  char* end = nullptr;
  // `strtol` reports overflow through `errno` but does not reset it on success, so a leftover
  // error would otherwise reject a good number.
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  // The empty text needs its own test: `strtol` consumes nothing there and `*end` is already the
  // terminator. "512x" fails because `end` stops at the "x", and "0" for --block fails the range
  // test against 1.
  if (text.empty() || *end != '\0' || errno || v < low || v > high) {
    throw UsageError(option + " wants a whole number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not '" + text + "'");
  }
  return static_cast<int>(v);
}

// Returns false when the program has nothing more to do (help, version).
bool parse(const std::vector<std::string>& args, Options& o) {
  std::vector<std::string> positional;
  for (std::size_t k = 0; k < args.size(); ++k) {
    std::string arg = args[k];
    std::optional<std::string> inlineValue;
    if (arg.rfind("--", 0) == 0) {
      // Splitting at the first "=" keeps later ones in the value: "--set=Voice 1 Delay=25" becomes
      // the option "--set" with the value "Voice 1 Delay=25". Short options such as -q are not
      // split.
      const std::size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        inlineValue = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
      }
    }
    // Gives the option's value, from after the "=" or else from the next argument. The second case
    // advances the loop index `k`, so an option must call this exactly once; a second call would
    // swallow the following argument. The next argument is taken as it stands, even if it begins
    // with a dash.
    auto value = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      if (k + 1 >= args.size()) throw UsageError(arg + " needs a value");
      return args[++k];
    };
    // For switches: returns true so the result can be assigned directly, and refuses a form such
    // as "--quiet=1".
    auto flag = [&]() {
      if (inlineValue) throw UsageError(arg + " takes no value");
      return true;
    };
    if (arg == "-h" || arg == "--help") {
      printUsage();
      return false;
    } else if (arg == "--version") {
      std::printf("%s %s\n", kProgram, MIRRAVOX_VERSION);
      return false;
    } else if (arg == "--preset") {
      o.preset = value();
    } else if (arg == "--set") {
      o.sets.push_back(value());
    } else if (arg == "--state") {
      o.stateFile = value();
    } else if (arg == "--save-state") {
      o.saveStateFile = value();
    } else if (arg == "--bundle") {
      o.bundle = value();
    } else if (arg == "--block") {
      o.block = parseInt(arg, value(), 1, 65536);
    } else if (arg == "--precision") {
      const std::string v = value();
      if (v != "32" && v != "64") throw UsageError("--precision is 32 or 64, not '" + v + "'");
      o.precision = v == "32" ? 32 : 64;
    } else if (arg == "--bypass") {
      o.bypass = flag();
    } else if (arg == "--list-presets") {
      o.listPresets = flag();
    } else if (arg == "--list-params") {
      o.listParams = flag();
    } else if (arg == "--mono-out") {
      o.monoOut = flag();
    } else if (arg == "--keep-format") {
      o.keepFormat = flag();
    } else if (arg == "--no-tail") {
      o.noTail = flag();
    } else if (arg == "--quiet" || arg == "-q") {
      o.quiet = flag();
    } else if (arg == "--no-progress") {
      o.noProgress = flag();
    } else if (arg.size() > 1 && arg[0] == '-') {
      // The size test lets a lone "-" through as a file name; longer arguments starting with a
      // dash that matched nothing above are errors.
      throw UsageError("unknown option '" + arg + "' (see --help)");
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() > 2) throw UsageError("too many files: '" + positional[2] + "' (see --help)");
  if (!positional.empty()) o.input = positional[0];
  if (positional.size() > 1) o.output = positional[1];
  // Listing presets needs no files, so the checks below are skipped; `run` decides whether there
  // is more to do.
  if (o.listPresets) return true;
  // --list-params and --save-state work on the plug-in alone, so either of them makes the input
  // file optional. Once an input is named, the next check demands an output as well.
  if (o.input.empty() && !o.listParams && !o.saveStateFile) {
    throw UsageError("missing the input and output files (see --help)");
  }
  if (!o.input.empty() && o.output.empty())
    throw UsageError("missing the output file after '" + o.input + "'");
  if (o.preset && o.stateFile)
    throw UsageError("--preset and --state both set the whole state; give one of them");
  return true;
}

// Folder of the running program, used to find the bundle beside it. On Windows a failed query
// gives length 0 and so an empty path; elsewhere, if the /proc link cannot be read, the current
// folder stands in.
fs::path executableFolder() {
#if defined(_WIN32)
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // The call returns the length without the terminator, so the buffer is cut down to the actual
  // path; otherwise the padding zeros would become part of it.
  buffer.resize(n);
  return fs::path(buffer).parent_path();
#else
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : self.parent_path();
#endif
}

// Looks beside the program first, then at the path set at build time, if there is one. When
// neither exists it still returns the path beside the program and leaves `Module::load` to deal
// with it.
fs::path defaultBundle() {
  const fs::path nextToProgram = executableFolder() / kBundleName;
  std::error_code ec;
  if (fs::exists(nextToProgram, ec)) return nextToProgram;
#if defined(MIRRAVOX_RENDER_BUNDLE)
  const fs::path built = pathFromUtf8(MIRRAVOX_RENDER_BUNDLE);
  if (fs::exists(built, ec)) return built;
#endif
  return nextToProgram;
}

std::vector<unsigned char> readBinary(const fs::path& path) {
  std::error_code ec;
  // The error-code overload keeps a missing or unreadable path from throwing a filesystem
  // exception, so the user gets this message instead. A folder fails the test too.
  if (!fs::is_regular_file(path, ec)) throw Failure("state file '" + pathText(path) + "' does not exist");
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Catches a file that exists but cannot be opened: the constructor then sets the fail bit
  // without the end-of-file bit. An empty file passes and gives an empty vector.
  if (!in.good() && !in.eof()) throw Failure("cannot read state file '" + pathText(path) + "'");
  return bytes;
}

// Reduces a title to its letters and digits in lower case, so "Voice 1 Delay", "voice1delay" and
// "VOICE-1 delay" compare equal. The cast to `unsigned char` is required: passing a negative
// `char` to `isalnum` or `tolower` is undefined.
std::string key(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)))
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

std::string number(double v, int decimals = 2) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
  return buffer;
}

// ---- Settings --------------------------------------------------------------------

struct AppliedSettings {
  std::string text;  // for the summary
};

// Compares titles through `key` and returns the first match. A title with no letters or digits
// reduces to an empty key, which is refused so that it cannot match a parameter whose own key is
// empty.
const ParameterView& findParameter(const Plugin& plugin, const std::string& title) {
  const std::string wanted = key(title);
  for (const ParameterView& p : plugin.parameters()) {
    if (!wanted.empty() && key(p.title) == wanted) return p;
  }
  throw Failure("unknown parameter '" + trim(title) + "' (see --list-params)");
}

// Turns the plain text of a --set into the controller's normalized value. A unit
// written after the number and the words on/off for switches are accepted.
double settingValue(const Plugin& plugin, const ParameterView& p, const std::string& raw) {
  std::string text = trim(raw);
  const std::string low = lower(text);
  if (p.stepCount == 1) {
    if (low == "on" || low == "true" || low == "yes") text = "1";
    if (low == "off" || low == "false" || low == "no") text = "0";
  }
  // Compares the end of the text with the unit, ignoring case: with the unit "ms", "25 MS" is cut
  // to "25". The text must be longer than the unit, so a bare "ms" is left for the plug-in to
  // parse rather than becoming empty.
  if (!p.units.empty() && low.size() > p.units.size() &&
      low.compare(low.size() - p.units.size(), p.units.size(), lower(p.units)) == 0) {
    text = trim(text.substr(0, text.size() - p.units.size()));
  }
  // The plain values at both ends of the normalized range, used in the two messages below. They
  // are compared through `min` and `max` because the range may run downwards.
  const double low0 = plugin.plainValue(p.id, 0.0), high1 = plugin.plainValue(p.id, 1.0);
  double n = 0;
  if (text.empty() || !plugin.parseValue(p.id, text, n)) {
    throw Failure("the value '" + trim(raw) + "' for '" + p.title + "' does not parse (a number" +
                  (p.units.empty() ? std::string() : " in " + p.units) + " from " + number(low0) + " to " +
                  number(high1) + ")");
  }
  // Parsed a second time here because `parseValue` yields only the normalized result, which need
  // not show that the typed number was out of range. This leads to a warning, not an error: the
  // returned value is the plug-in's own `n`, and the message shows what it amounts to. The small
  // tolerance keeps rounding at the ends of the range from triggering it. Stepped parameters are
  // not checked.
  const double typed = std::strtod(text.c_str(), nullptr);
  if (p.stepCount == 0 && (typed < std::min(low0, high1) - 1e-9 || typed > std::max(low0, high1) + 1e-9)) {
    std::fprintf(stderr, "%s: warning: %s=%s is outside %s to %s%s; the plug-in uses %s\n", kProgram,
                 p.title.c_str(), trim(raw).c_str(), number(low0).c_str(), number(high1).c_str(),
                 p.units.empty() ? "" : (" " + p.units).c_str(), plugin.valueText(p.id, n).c_str());
  }
  return n;
}

// Applies the state block, then the preset, then --set and --bypass, each step loading a whole
// component state over the one before. The order matters, since a preset loaded last would wipe
// out the single settings. `presetRow` below 0 means no preset and a null `stateBlock` no state
// file; a non-null one requires `o.stateFile` to be set, as its name goes into the messages.
AppliedSettings applySettings(Plugin& plugin, const Options& o, int presetRow,
                              const std::vector<unsigned char>* stateBlock) {
  AppliedSettings applied;
  std::vector<std::string> parts;
  if (stateBlock) {
    plugin.loadComponentState(*stateBlock, "the state in '" + *o.stateFile + "'");
    parts.push_back("state " + *o.stateFile);
  }
  if (presetRow >= 0) {
    plugin.loadComponentState(parameterBlock(presetValues(presetRows[presetRow])),
                              std::string("the preset \"") + presetRows[presetRow].name + "\"");
    parts.push_back("preset " + std::to_string(presetRow) + " \"" + presetRows[presetRow].name + "\"");
  }
  if (!o.sets.empty() || o.bypass) {
    // The values as the controller holds them, changed, loaded back as one state.
    Values values{};
    for (const ParameterView& p : plugin.parameters()) {
      // Unsigned arithmetic lets one comparison cover both sides: an id below the base wraps to a
      // very large index and fails the bounds test just as one past the end does. Such parameters
      // are left out of the state.
      const std::uint32_t index = p.id - kParamIdBase;
      if (index < static_cast<std::uint32_t>(kParameterCount)) values[index] = plugin.normalized(p.id);
    }
    for (const std::string& s : o.sets) {
      const std::size_t eq = s.find('=');
      if (eq == std::string::npos) throw UsageError("--set wants TITLE=VALUE, not '" + s + "'");
      const ParameterView& p = findParameter(plugin, s.substr(0, eq));
      const std::uint32_t index = p.id - kParamIdBase;
      if (index >= static_cast<std::uint32_t>(kParameterCount)) {
        throw Failure("parameter '" + p.title + "' is not part of the component state");
      }
      // Later settings overwrite earlier ones for the same parameter, so with "Voice 1 Delay=25"
      // and then "Voice 1 Delay=40" the 40 counts, though the summary text lists both. The plug-in
      // itself does not change until the whole array is loaded below.
      values[index] = settingValue(plugin, p, s.substr(eq + 1));
      parts.push_back(p.title + "=" + trim(s.substr(eq + 1)));
    }
    if (o.bypass) {
      bool found = false;
      for (const ParameterView& p : plugin.parameters()) {
        const std::uint32_t index = p.id - kParamIdBase;
        if (p.bypass && index < static_cast<std::uint32_t>(kParameterCount)) {
          // 1.0 is the upper end of the normalized range, the "on" position of a switch. This runs
          // after the --set loop, so --bypass wins over a --set that turns the same parameter off.
          values[index] = 1.0;
          found = true;
        }
      }
      if (!found) throw Failure("the plug-in has no bypass parameter");
      parts.push_back("bypass");
    }
    plugin.loadComponentState(parameterBlock(values), "the parameter values");
  }
  for (std::size_t k = 0; k < parts.size(); ++k) applied.text += (k ? ", " : "") + parts[k];
  if (applied.text.empty()) applied.text = "plug-in defaults";
  return applied;
}

// The printed numbers are row indices starting at 0, the same ones the summary shows for a chosen
// preset.
void listPresets() {
  std::printf("Factory presets:\n");
  for (int k = 0; k < kPresetCount; ++k) std::printf("  %2d  %s\n", k, presetRows[k].name);
}

// Prints one row per parameter. The range comes from formatting the normalized ends 0.0 and 1.0,
// so it reads in the plug-in's own notation. As `run` calls this after `applySettings`, the
// "Current" column already includes the preset, state and --set values.
void listParameters(const Plugin& plugin) {
  std::printf("Parameters of %s (values as the host shows them):\n", plugin.description().name.c_str());
  std::printf("  %-10s  %-16s  %-4s  %-17s  %-8s  %s\n", "Id", "Title", "Unit", "Range", "Default",
              "Current");
  for (const ParameterView& p : plugin.parameters()) {
    const std::string range = plugin.valueText(p.id, 0.0) + " .. " + plugin.valueText(p.id, 1.0);
    std::string note;
    if (p.bypass)
      note = "  (bypass)";
    else if (p.stepCount == 1)
      note = "  (switch)";
    std::printf("  0x%08X  %-16s  %-4s  %-17s  %-8s  %s%s\n", static_cast<unsigned>(p.id), p.title.c_str(),
                p.units.c_str(), range.c_str(), plugin.valueText(p.id, p.defaultValue).c_str(),
                plugin.valueText(p.id, plugin.normalized(p.id)).c_str(), note.c_str());
  }
}

// ---- Rendering -------------------------------------------------------------------

struct Levels {
  double peak = 0, sumSquares = 0;
  std::int64_t samples = 0;
  void add(double v) {
    const double a = std::fabs(v);
    if (a > peak || std::isnan(a)) peak = std::isnan(a) ? peak : a;
    sumSquares += v * v;
    ++samples;
  }
  double rms() const { return samples ? std::sqrt(sumSquares / static_cast<double>(samples)) : 0.0; }
};

// Shared between `run` and `renderFile`: `run` sets `tail`, `latency`, `outputFormat` and
// `pluginOutputs` beforehand, and `renderFile` relies on them while filling in the rest. `seconds`
// covers the whole loop with file reading and writing, `pluginSeconds` only the process calls.
struct RenderResult {
  std::int64_t inputFrames = 0, outputFrames = 0;
  std::uint32_t tail = 0, latency = 0;
  Levels in, out;
  std::int64_t clipped = 0;
  double seconds = 0, pluginSeconds = 0;
  AudioFormat outputFormat;
  int pluginOutputs = 2;
};

// Progress bar redrawn in place on stderr. The destructor clears it, so when an exception leaves
// `renderFile` the bar is gone before `main` prints the error. A total of 0 disables it, which
// also keeps `update` from dividing by zero.
class Progress {
 public:
  Progress(bool enabled, std::int64_t total)
      : enabled_(enabled && total > 0), total_(total), start_(Clock::now()) {}
  ~Progress() { clear(); }
  void update(std::int64_t done) {
    if (!enabled_) return;
    const auto now = Clock::now();
    // Redraws at most ten times a second, however small the blocks are. `shown_` lets the first
    // call through, when `last_` holds no useful time yet.
    if (shown_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    shown_ = true;
    // Capped at 1 in case more frames are read than the header announced; beyond that the
    // percentage would pass 100 and the time left turn negative.
    const double f = std::min(1.0, static_cast<double>(done) / static_cast<double>(total_));
    const int width = 32, filled = static_cast<int>(f * width);
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    char bar[width + 1];
    for (int k = 0; k < width; ++k) bar[k] = k < filled ? '#' : '.';
    bar[width] = 0;
    std::fprintf(stderr, "\r[%s] %3d%%  %5.1f s", bar, static_cast<int>(f * 100.0), elapsed);
    // Extrapolates from the average speed so far: 2 s elapsed at a quarter done gives 2 * 0.75 /
    // 0.25 = 6 s left. Below 2 % the estimate is left out, which also avoids dividing by 0.
    if (f > 0.02) std::fprintf(stderr, ", %.1f s left ", elapsed * (1.0 - f) / f);
    std::fflush(stderr);
  }
  void clear() {
    if (!shown_) return;
    std::fprintf(stderr, "\r%72s\r", "");
    std::fflush(stderr);
    shown_ = false;
  }

 private:
  bool enabled_;
  std::int64_t total_;
  Clock::time_point start_, last_;
  bool shown_ = false;
};

bool stderrIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

// `Sample` must match the precision given to `plugin.configure`: the channel buffers are passed on
// as untyped pointers, so a mismatch would make the plug-in read and write elements of the wrong
// size. The plug-in must already be started. On success the output is written but not committed;
// an exception leaves that undone, so the temporary file is removed.
template <class Sample>
void renderFile(Plugin& plugin, InputFile& input, OutputFile& output, const Options& o, RenderResult& r) {
  const AudioFormat& in = input.format();
  const int inChannels = in.channels;
  const int outChannels = r.outputFormat.channels;
  const int pluginOutputs = r.pluginOutputs;
  const int block = o.block;

  std::vector<Sample> interleavedIn(static_cast<std::size_t>(block) * inChannels);
  std::vector<Sample> interleavedOut(static_cast<std::size_t>(block) * outChannels);
  std::vector<std::vector<Sample>> channelsIn(inChannels, std::vector<Sample>(block));
  std::vector<std::vector<Sample>> channelsOut(pluginOutputs, std::vector<Sample>(block));
  std::vector<void*> inPointers, outPointers;
  for (auto& c : channelsIn) inPointers.push_back(c.data());
  for (auto& c : channelsOut) outPointers.push_back(c.data());

  // Meter requests about every 10 ms of audio, as often as the editor's timer asks.
  const int meterEvery = std::max(1, static_cast<int>(std::lround(0.01 * in.sampleRate / block)));
  const bool integerOut = isIntegerFormat(r.outputFormat.format);
  // The bar appears only on a terminal, so redirected output gets no carriage returns, and only
  // for inputs of five seconds or more.
  Progress progress(!o.noProgress && stderrIsTerminal() && in.frames >= 5 * in.sampleRate, in.frames);

  // The plug-in's output lags by `latency` frames, so that many extra frames go in and the same
  // number are dropped from the front. With 1000 input frames, latency 100, no tail and blocks of
  // 512, the calls process 512, 512 (488 read plus 24 silent) and 76 frames; dropping the first
  // 100 leaves 1000, aligned with the input.
  std::int64_t extra = static_cast<std::int64_t>(r.latency) + r.tail;  // frames after the input's end
  std::int64_t skip = r.latency;  // output frames owed to the plug-in's latency
  bool inputDone = false;
  std::int64_t blocks = 0;
  const auto start = Clock::now();
  Clock::duration inPlugin{};

  while (!inputDone || extra > 0) {
    if (interrupted) throw Failure("interrupted");
    std::int64_t frames = 0;
    if (!inputDone) {
      frames = input.read(interleavedIn.data(), block);
      // A short read marks the end. If the length is an exact multiple of the block, that shows up
      // as a further read returning 0, and the same pass then starts on the silence.
      if (frames < block) inputDone = true;
      r.inputFrames += frames;
    }
    // After the input: silence for the latency and the tail.
    std::int64_t silent = 0;
    if (frames < block && inputDone && extra > 0) {
      // Silence fills up the block holding the last input frames instead of starting a new one, so
      // no gap or needless short block arises at the join.
      silent = std::min<std::int64_t>(block - frames, extra);
      extra -= silent;
    }
    const std::int64_t n = frames + silent;
    // Happens when the final read returns nothing and neither latency nor tail is owed; the loop
    // condition then ends the loop without an empty process call.
    if (n == 0) continue;

    // One bit per channel, set when the channel's whole block is zero, including blocks made up
    // purely of added silence.
    std::uint64_t inputSilence = 0;
    for (int c = 0; c < inChannels; ++c) {
      Sample* dst = channelsIn[c].data();
      bool zero = true;
      for (std::int64_t j = 0; j < frames; ++j) {
        const Sample v = interleavedIn[j * inChannels + c];
        dst[j] = v;
        r.in.add(static_cast<double>(v));
        zero = zero && v == 0;
      }
      // The buffers are reused, so without this the plug-in would hear samples left over from the
      // previous block.
      for (std::int64_t j = frames; j < n; ++j) dst[j] = 0;
      if (zero) inputSilence |= std::uint64_t{1} << c;
    }

    const auto t0 = Clock::now();
    const std::uint64_t silence =
        plugin.process(static_cast<Steinberg::int32>(n), inPointers.data(), inputSilence, outPointers.data());
    inPlugin += Clock::now() - t0;
    for (int c = 0; c < pluginOutputs; ++c) {
      // A channel flagged silent is silent, whatever its buffer holds.
      if (silence & (std::uint64_t{1} << c)) std::fill_n(channelsOut[c].data(), n, Sample(0));
    }
    if (++blocks % meterEvery == 0) plugin.requestMeters();

    // Drops frames from the front until the latency is used up, which may take several blocks:
    // with latency 1000 and blocks of 512, the first block is dropped whole and the second loses
    // 488 frames.
    const std::int64_t first = std::min(skip, n);
    skip -= first;
    std::int64_t written = 0;
    for (std::int64_t j = first; j < n; ++j, ++written) {
      for (int c = 0; c < outChannels; ++c) {
        Sample v = channelsOut[c][j];
        // A stereo result folded to mono is the average of both sides, 0.8 and 0.4 giving 0.6, so
        // the fold cannot exceed the louder side.
        if (outChannels == 1 && pluginOutputs == 2) v = (channelsOut[0][j] + channelsOut[1][j]) * Sample(0.5);
        interleavedOut[written * outChannels + c] = v;
        r.out.add(static_cast<double>(v));
        // Exactly full scale does not count as clipped. Float outputs are not counted because they
        // can hold larger values.
        if (integerOut && std::fabs(static_cast<double>(v)) > 1.0) ++r.clipped;
      }
    }
    if (written) output.write(interleavedOut.data(), written);
    r.outputFrames += written;
    progress.update(r.inputFrames);
  }
  // One last request, so that a file with fewer blocks than `meterEvery` also asks for a reading.
  plugin.requestMeters();
  progress.clear();
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.pluginSeconds = std::chrono::duration<double>(inPlugin).count();
}

void printSummary(const Plugin& plugin, const Module& module, const Options& o,
                  const AppliedSettings& settings, const InputFile& input, const RenderResult& r) {
  const ClassDescription& d = plugin.description();
  const AudioFormat& in = input.format();
  const double rate = in.sampleRate;
  const double audioSeconds = static_cast<double>(r.outputFrames) / rate;
  std::printf("%s %s by %s (%s)\n", d.name.c_str(), d.version.c_str(), d.vendor.c_str(),
              pathText(module.file()).c_str());
  std::printf("  settings   %s; %d-bit, blocks of %d\n", settings.text.c_str(), o.precision, o.block);
  std::printf("  input      %s: %s, %d ch, %d Hz, %s\n", o.input.c_str(), formatName(in.format).c_str(),
              in.channels, in.sampleRate, duration(static_cast<double>(r.inputFrames) / rate).c_str());
  std::string tail = r.tail ? ", tail " + number(1000.0 * r.tail / rate, 0) + " ms" : std::string();
  std::string fold = (r.outputFormat.channels == 1 && r.pluginOutputs == 2) ? ", folded to mono" : "";
  std::printf("  output     %s: %s, %d ch, %d Hz, %s%s%s\n", o.output.c_str(),
              formatName(r.outputFormat.format).c_str(), r.outputFormat.channels, r.outputFormat.sampleRate,
              duration(audioSeconds).c_str(), tail.c_str(), fold.c_str());
  // Rendering time divided by audio time: 2 s for 60 s of audio gives 0.0333, printed as 30x
  // faster. With no output frames the factor stays 0 and the speed-up, which would divide by it,
  // is left out.
  const double factor = audioSeconds > 0 ? r.seconds / audioSeconds : 0.0;
  std::printf("  time       %.3f s (plug-in %.3f s), real-time factor %.4f", r.seconds, r.pluginSeconds,
              factor);
  if (factor > 0) std::printf(" (%.0fx faster than real time)", 1.0 / factor);
  std::printf("\n");
  std::printf("  levels in  peak %s, RMS %s\n", decibels(r.in.peak).c_str(), decibels(r.in.rms()).c_str());
  std::printf("  levels out peak %s, RMS %s\n", decibels(r.out.peak).c_str(), decibels(r.out.rms()).c_str());
  if (r.clipped) {
    std::printf(
        "  clipping   %lld samples beyond full scale were clipped (write 32-bit float to keep them)\n",
        static_cast<long long>(r.clipped));
  }
  if (plugin.meterAnswers() > 0) {
    std::printf("  voice peak");
    for (int k = 0; k < 4; ++k)
      std::printf("%s %d: %s", k ? "," : "", k + 1, decibels(plugin.voicePeaks()[k]).c_str());
    std::printf("  (%d meter readings)\n", plugin.meterAnswers());
  } else {
    std::printf("  voice peak no meter readings (the plug-in did not answer the meter requests)\n");
  }
}

// Carries out the parsed options and returns 0 on success; failures leave as `UsageError`,
// `Failure` or other exceptions for `main` to report.
int run(const std::vector<std::string>& args) {
  Options o;
  if (!parse(args, o)) return 0;
  if (o.listPresets) {
    listPresets();
    // A plain --list-presets ends here without loading the plug-in; combined with other work, the
    // run goes on.
    if (o.input.empty() && !o.listParams && !o.saveStateFile) return 0;
  }

  int presetRow = -1;
  if (o.preset) {
    presetRow = findPreset(*o.preset);
    // `findPreset` gives a row number, or -1 for no match and -2 for an ambiguous name. Both must
    // be caught here, since `applySettings` would take a negative row as no preset requested.
    if (presetRow == -1) throw Failure("unknown preset '" + *o.preset + "' (see --list-presets)");
    if (presetRow == -2)
      throw Failure("the preset name '" + *o.preset + "' fits several presets (see --list-presets)");
  }
  std::vector<unsigned char> stateBlock;
  if (o.stateFile) stateBlock = readBinary(pathFromUtf8(*o.stateFile));

  // Files first: a missing input or a bad output name shows before the plug-in loads.
  std::optional<InputFile> input;
  int format = 0;
  if (!o.input.empty()) {
    input.emplace(pathFromUtf8(o.input));
    const AudioFormat& in = input->format();
    if (in.channels != 1 && in.channels != 2) {
      throw Failure("'" + o.input + "' has " + std::to_string(in.channels) +
                    " channels; only mono and stereo files can be rendered");
    }
    std::error_code ec;
    // Compares the files themselves rather than the spelling, so a relative path or a link to the
    // input is caught too. An output that does not exist yet gives false, with `ec` keeping the
    // call from throwing.
    if (fs::equivalent(pathFromUtf8(o.input), pathFromUtf8(o.output), ec)) {
      throw UsageError("the output file would replace the input file");
    }
    format = outputFormat(pathFromUtf8(o.output), in.format, o.keepFormat);
  }

  const fs::path bundle = o.bundle.empty() ? defaultBundle() : pathFromUtf8(o.bundle);
  std::unique_ptr<Module> module = Module::load(bundle);
  RenderResult result;
  AppliedSettings settings;
  {
    // Declared after `module`, and in an inner scope, so the plug-in object is destroyed before
    // the module it was made from. The state saving and the summary sit inside this scope because
    // they still query it.
    Plugin plugin(*module);
    settings = applySettings(plugin, o, presetRow, o.stateFile ? &stateBlock : nullptr);
    if (o.listParams) listParameters(plugin);

    if (input) {
      const AudioFormat& in = input->format();
      // The plug-in runs mono out only for a mono input with --mono-out. A stereo input with
      // --mono-out still runs in stereo, and `renderFile` folds the result.
      result.pluginOutputs = (o.monoOut && in.channels == 1) ? 1 : 2;
      AudioSetup setup;
      setup.sampleRate = in.sampleRate;
      setup.inputChannels = in.channels;
      setup.outputChannels = result.pluginOutputs;
      setup.doublePrecision = o.precision == 64;
      setup.maxBlock = o.block;
      plugin.configure(setup);
      plugin.start();
      result.latency = plugin.latencySamples();
      // --no-tail drops the tail but not the latency: those frames are still needed to bring out
      // the end of the input.
      result.tail = o.noTail ? 0 : plugin.tailSamples();
      // A plug-in that asks for an endless tail gets ten seconds.
      if (result.tail > static_cast<std::uint32_t>(10 * in.sampleRate)) {
        result.tail = static_cast<std::uint32_t>(10 * in.sampleRate);
      }
      result.outputFormat.format = format;
      result.outputFormat.channels = o.monoOut ? 1 : 2;
      result.outputFormat.sampleRate = in.sampleRate;

      // Opened after the plug-in has been configured and started, so a failure there creates no
      // temporary file.
      OutputFile output(pathFromUtf8(o.output), result.outputFormat);
      if (setup.doublePrecision) {
        renderFile<double>(plugin, *input, output, o, result);
      } else {
        renderFile<float>(plugin, *input, output, o, result);
      }
      plugin.stop();
      // Reached only if rendering and stopping did not throw; otherwise the destructor of `output`
      // discards the temporary file and an existing file of that name stays as it was.
      output.commit();
    }
    if (o.saveStateFile) {
      // Taken after the render, if there was one, so it is the state the plug-in holds at that
      // point. It needs no input file; without one, the block reflects the applied settings alone.
      const std::vector<unsigned char> state = plugin.componentState();
      writeFileAtomically(pathFromUtf8(*o.saveStateFile), std::string(state.begin(), state.end()));
    }
    if (input && !o.quiet) printSummary(plugin, *module, o, settings, *input, result);
  }
  return 0;
}

}  // namespace
}  // namespace render

// Exit codes: 0 for success, 2 for wrong usage, 1 for other failures and 130 for a failure after a
// signal, following the shell convention of 128 plus the number of SIGINT. Stdout is flushed
// before an error is printed so that earlier output appears ahead of it.
int main(int argc, char** argv) {
  std::vector<std::string> args;
#if defined(_WIN32)
  (void)argc;
  (void)argv;
  int count = 0;
  // The narrow `argv` cannot represent every file name on Windows, so the wide command line is
  // split again and converted to the text form the rest of the program uses. Index 0 is the
  // program itself. The array belongs to the caller and must be released with `LocalFree`.
  if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int k = 1; k < count; ++k) args.push_back(render::pathText(std::filesystem::path(wide[k])));
    LocalFree(wide);
  }
  // Names and titles are printed as UTF-8, which the console would otherwise show in its own code
  // page.
  SetConsoleOutputCP(CP_UTF8);
#else
  for (int k = 1; k < argc; ++k) args.emplace_back(argv[k]);
#endif
  std::signal(SIGINT, render::onSignal);
  std::signal(SIGTERM, render::onSignal);
  try {
    return render::run(args);
  } catch (const render::UsageError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", render::kProgram, e.what());
    return 2;
  } catch (const render::Failure& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", render::kProgram, e.what());
    return render::interrupted ? 130 : 1;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", render::kProgram, e.what());
    return 1;
  }
}
