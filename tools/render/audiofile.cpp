/*
 * Reads and writes audio files through libsndfile and chooses the format to write from the
 * output's name. Output goes to a hidden temporary file beside the target and takes the target's
 * name only once it has been closed without error, so a failed run leaves an existing target as it
 * was. For audio the order is construct, write, commit; destroying the object without a commit
 * discards the temporary file. writeFileAtomically does the same for plain bytes in one call.
 * Errors are thrown as Failure, or as UsageError when no format fits the requested name.
 */
#include "render/audiofile.h"

#include <cstdio>
#include <fstream>
#include <system_error>

#include "render/text.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <sndfile.h>

namespace render {

namespace fs = std::filesystem;

namespace {

// Windows paths are wide strings, which sf_open does not take, hence the separate call.
SNDFILE* openFile(const fs::path& path, int mode, SF_INFO* info) {
#if defined(_WIN32)
  return sf_wchar_open(path.c_str(), mode, info);
#else
  return sf_open(path.c_str(), mode, info);
#endif
}

std::string sndfileError(SNDFILE* file) {
  // With a null file, libsndfile reports the last failed open, for which there is no handle to
  // ask.
  std::string text = sf_strerror(file);
  // "System error : No such file or directory." reads better without the prefix.
  const std::string prefix = "System error : ";
  if (text.rfind(prefix, 0) == 0) text = text.substr(prefix.size());
  while (!text.empty() && (text.back() == '.' || text.back() == '\n')) text.pop_back();
  return text;
}

unsigned long processNumber() {
#if defined(_WIN32)
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}

fs::path temporarySibling(const fs::path& path) {
  // For out/take.wav in process 1234 this gives out/.take.wav.1234.part. Staying in the same
  // folder keeps the later rename within one file system, and the number keeps two processes
  // writing the same target apart.
  const std::string name = "." + pathText(path.filename()) + "." + std::to_string(processNumber()) + ".part";
  return path.parent_path() / pathFromUtf8(name);
}

void replaceFile(const fs::path& from, const fs::path& to) {
#if defined(_WIN32)
  // Without MOVEFILE_REPLACE_EXISTING the move would fail on an existing target;
  // MOVEFILE_WRITE_THROUGH makes the call wait until the move has reached the disk.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    throw Failure("cannot rename the finished file to '" + pathText(to) + "' (error " +
                  std::to_string(GetLastError()) + ")");
  }
#else
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) throw Failure("cannot rename the finished file to '" + pathText(to) + "': " + ec.message());
#endif
}

struct Container {
  const char* extension;
  int major;
};
// Extensions are in lower case with their dot, as outputFormat compares them with a lowered
// path.extension().
const Container containers[] = {
    {".wav", SF_FORMAT_WAV},   {".wave", SF_FORMAT_WAV},  {".aif", SF_FORMAT_AIFF},
    {".aiff", SF_FORMAT_AIFF}, {".aifc", SF_FORMAT_AIFF}, {".flac", SF_FORMAT_FLAC},
    {".w64", SF_FORMAT_W64},   {".rf64", SF_FORMAT_RF64}, {".caf", SF_FORMAT_CAF}};

}  // namespace

// A libsndfile format packs container and sample type into one int; the two masks take them apart.
// SF_FORMAT_WAV | SF_FORMAT_PCM_24 reads "WAV 24-bit PCM".
std::string formatName(int format) {
  std::string major;
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
      major = "WAV";
      break;
    case SF_FORMAT_WAVEX:
      major = "WAV";
      break;
    case SF_FORMAT_AIFF:
      major = "AIFF";
      break;
    case SF_FORMAT_FLAC:
      major = "FLAC";
      break;
    case SF_FORMAT_W64:
      major = "W64";
      break;
    case SF_FORMAT_RF64:
      major = "RF64";
      break;
    case SF_FORMAT_CAF:
      major = "CAF";
      break;
    default: {
      // For other containers libsndfile is asked for its own name, which needs no open file; 0
      // means it knew the format.
      SF_FORMAT_INFO info{};
      info.format = format & SF_FORMAT_TYPEMASK;
      major = sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name ? info.name
                                                                                             : "audio";
    }
  }
  std::string sub;
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
      sub = "8-bit PCM";
      break;
    case SF_FORMAT_PCM_U8:
      sub = "8-bit unsigned PCM";
      break;
    case SF_FORMAT_PCM_16:
      sub = "16-bit PCM";
      break;
    case SF_FORMAT_PCM_24:
      sub = "24-bit PCM";
      break;
    case SF_FORMAT_PCM_32:
      sub = "32-bit PCM";
      break;
    case SF_FORMAT_FLOAT:
      sub = "32-bit float";
      break;
    case SF_FORMAT_DOUBLE:
      sub = "64-bit float";
      break;
    default: {
      SF_FORMAT_INFO info{};
      info.format = format & SF_FORMAT_SUBMASK;
      sub = sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name ? info.name
                                                                                           : "samples";
    }
  }
  return major + " " + sub;
}

// Anything but float and double counts as integer, compressed sample types included.
bool isIntegerFormat(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
      return false;
    default:
      return true;
  }
}

int outputFormat(const fs::path& path, int inputFormat, bool keepFormat) {
  // Lowered so that TAKE.WAV is matched as well.
  const std::string extension = lower(pathText(path.extension()));
  int major = 0;
  for (const Container& c : containers) {
    if (extension == c.extension) major = c.major;
  }
  if (!major) {
    throw UsageError("cannot tell the output format from the name '" + pathText(path.filename()) +
                     "' (use .wav, .aiff, .flac, .w64, .rf64 or .caf)");
  }
  // Sample types in order of preference; the first one the container can hold wins, and 0 marks an
  // unused place.
  int wanted[4] = {SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16, 0};
  if (keepFormat) {
    // The input's own sample type goes first, with the usual choices as fallbacks. A 32-bit float
    // input kept for .flac tries float twice, is refused, and ends at 24-bit.
    wanted[0] = inputFormat & SF_FORMAT_SUBMASK;
    wanted[1] = SF_FORMAT_FLOAT;
    wanted[2] = SF_FORMAT_PCM_24;
    wanted[3] = SF_FORMAT_PCM_16;
  } else if (major == SF_FORMAT_FLAC) {
    // FLAC holds integers only: keep the input's resolution when it has one.
    const int sub = inputFormat & SF_FORMAT_SUBMASK;
    // 16-bit and signed 8-bit inputs keep their size; others, such as 32-bit PCM or float, become
    // 24-bit.
    wanted[0] = (sub == SF_FORMAT_PCM_16 || sub == SF_FORMAT_PCM_S8) ? sub : SF_FORMAT_PCM_24;
  }
  for (int sub : wanted) {
    if (!sub) continue;
    SF_INFO probe{};
    probe.format = major | sub;
    // Two channels at 48000 Hz are just a sample layout for the check, so opening the file with
    // its real channel count and rate can still be refused.
    probe.channels = 2;
    probe.samplerate = 48000;
    if (sf_format_check(&probe)) return probe.format;
  }
  throw UsageError("libsndfile cannot write '" + pathText(path.filename()) + "'");
}

// ---- InputFile ---------------------------------------------------------------------

InputFile::InputFile(const fs::path& path) : path_(path) {
  std::error_code ec;
  // Checked ahead of libsndfile to give a plainer message. The error_code overload does not throw
  // on a failed lookup; it answers false, which ends up here as well.
  if (!fs::exists(path, ec)) throw Failure("input file '" + pathText(path) + "' does not exist");
  if (fs::is_directory(path, ec))
    throw Failure("input '" + pathText(path) + "' is a folder, not an audio file");
  // libsndfile wants the structure zeroed before a read and fills it in from the file's header.
  SF_INFO info{};
  file_ = openFile(path, SFM_READ, &info);
  if (!file_) throw Failure("cannot read '" + pathText(path) + "': " + sndfileError(nullptr));
  format_.format = info.format;
  format_.channels = info.channels;
  format_.sampleRate = info.samplerate;
  format_.frames = info.frames;
}

InputFile::~InputFile() {
  if (file_) sf_close(file_);
}

std::int64_t InputFile::read(float* interleaved, std::int64_t frames) {
  // Counts are in frames, so the buffer needs frames times channels values.
  const sf_count_t n = sf_readf_float(file_, interleaved, frames);
  // A short count alone is the normal end of the file: with 1000 frames left, asking for 4096
  // returns 1000 and the next call 0. Only an error on the handle makes it a failure.
  if (n < frames && sf_error(file_) != SF_ERR_NO_ERROR) {
    throw Failure("cannot read '" + pathText(path_) + "': " + sndfileError(file_));
  }
  return n;
}

std::int64_t InputFile::read(double* interleaved, std::int64_t frames) {
  const sf_count_t n = sf_readf_double(file_, interleaved, frames);
  // Same rule as in the float overload: short without an error means the end.
  if (n < frames && sf_error(file_) != SF_ERR_NO_ERROR) {
    throw Failure("cannot read '" + pathText(path_) + "': " + sndfileError(file_));
  }
  return n;
}

// ---- OutputFile --------------------------------------------------------------------

OutputFile::OutputFile(const fs::path& path, const AudioFormat& format)
    : path_(path), temporary_(temporarySibling(path)) {
  SF_INFO info{};
  info.format = format.format;
  info.channels = format.channels;
  info.samplerate = format.sampleRate;
  // Opens the temporary file, while the error message names the target the user asked for.
  file_ = openFile(temporary_, SFM_WRITE, &info);
  if (!file_) throw Failure("cannot create '" + pathText(path) + "': " + sndfileError(nullptr));
  // Integer formats clip at full scale instead of wrapping around.
  sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

OutputFile::~OutputFile() {
  // Closed before removal, because Windows does not delete a file that is still open this way. The
  // error_code overload keeps remove from throwing out of the destructor.
  close();
  if (!committed_) {
    std::error_code ec;
    fs::remove(temporary_, ec);
  }
}

void OutputFile::close() noexcept {
  // Can be called again, or after commit(), since the handle is null by then. The result of
  // sf_close is dropped here; commit() closes the file itself in order to check it.
  if (file_) sf_close(file_);
  file_ = nullptr;
}

void OutputFile::write(const float* interleaved, std::int64_t frames) {
  // Needs the open handle, so writing must come before commit(). A count below frames means that
  // not all of the data was taken.
  if (sf_writef_float(file_, interleaved, frames) != frames) {
    throw Failure("cannot write '" + pathText(path_) + "': " + sndfileError(file_));
  }
}

void OutputFile::write(const double* interleaved, std::int64_t frames) {
  if (sf_writef_double(file_, interleaved, frames) != frames) {
    throw Failure("cannot write '" + pathText(path_) + "': " + sndfileError(file_));
  }
}

void OutputFile::commit() {
  // The order matters: sync the data, close so that the header is complete, and only then rename
  // over the target.
  sf_write_sync(file_);
  const int closed = sf_close(file_);
  // Cleared before the check below can throw, or the destructor would close the same handle twice.
  file_ = nullptr;
  // The handle is gone, so the text comes from the error number.
  if (closed != 0) throw Failure("cannot finish '" + pathText(path_) + "': " + sf_error_number(closed));
  replaceFile(temporary_, path_);
  // Set last: if closing or renaming throws, the destructor still removes the temporary file.
  committed_ = true;
}

void writeFileAtomically(const fs::path& path, const std::string& bytes) {
  const fs::path temporary = temporarySibling(path);
  {
    // The inner block ends the stream's life, and so closes the file, before it is renamed.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw Failure("cannot create '" + pathText(path) + "'");
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Pushes out buffered bytes now, so that a full disk shows in the stream's state while the
    // target is still untouched.
    out.flush();
    if (!out) {
      out.close();
      std::error_code ec;
      fs::remove(temporary, ec);
      throw Failure("cannot write '" + pathText(path) + "'");
    }
  }
  try {
    replaceFile(temporary, path);
  } catch (...) {
    // Cleans up without throwing, so that the rename's own error is the one passed on.
    std::error_code ec;
    fs::remove(temporary, ec);
    throw;
  }
}

}  // namespace render
