// Audio files through libsndfile: an input read block by block, and an output
// written under a temporary name next to its final one and renamed into place only
// when complete, so a failed or interrupted render leaves no partial file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

struct sf_private_tag;

namespace render {

struct AudioFormat {
  int format = 0;  // libsndfile major | subtype
  int channels = 0;
  int sampleRate = 0;
  std::int64_t frames = 0;
};

// "WAV 24-bit PCM", "FLAC 16-bit PCM", "AIFF 32-bit float".
std::string formatName(int format);
// True for integer sample formats (where values beyond full scale clip).
bool isIntegerFormat(int format);

// The file format for an output path, chosen by its extension: 32-bit float, or the
// input's sample format with `keepFormat`; a container that cannot hold the wanted
// samples gets the nearest it can. Throws UsageError for an unknown extension.
int outputFormat(const std::filesystem::path& path, int inputFormat, bool keepFormat);

class InputFile {
 public:
  explicit InputFile(const std::filesystem::path& path);  // throws Failure
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const AudioFormat& format() const noexcept { return format_; }
  // Reads up to `frames` interleaved frames; returns the number read (0 at the end).
  std::int64_t read(float* interleaved, std::int64_t frames);
  std::int64_t read(double* interleaved, std::int64_t frames);

 private:
  std::filesystem::path path_;
  sf_private_tag* file_ = nullptr;
  AudioFormat format_;
};

class OutputFile {
 public:
  // Opens the temporary sibling of `path`; throws Failure.
  OutputFile(const std::filesystem::path& path, const AudioFormat& format);
  // Removes the temporary file unless commit() succeeded.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(const float* interleaved, std::int64_t frames);
  void write(const double* interleaved, std::int64_t frames);
  // Closes the file and renames it to its final name; throws Failure.
  void commit();

  const std::filesystem::path& temporaryPath() const noexcept { return temporary_; }

 private:
  void close() noexcept;
  std::filesystem::path path_, temporary_;
  sf_private_tag* file_ = nullptr;
  bool committed_ = false;
};

// Writes `bytes` to `path` the same way: temporary sibling, then rename.
void writeFileAtomically(const std::filesystem::path& path, const std::string& bytes);

}  // namespace render
