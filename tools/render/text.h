// Small text helpers of the command-line host: the one error type, UTF-8/UTF-16
// conversion for the plug-in's strings, path texts and level formatting.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/vst/vsttypes.h"

namespace render {

// A problem the user has to hear about: a one-line message without the program name.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A command line that does not make sense (exit code 2 instead of 1).
struct UsageError : Failure {
  using Failure::Failure;
};

std::string utf8(const Steinberg::Vst::TChar* text);
std::u16string utf16(std::string_view text);

// Paths from and to UTF-8 (what the command line and the messages carry).
std::filesystem::path pathFromUtf8(std::string_view text);
std::string pathText(const std::filesystem::path& path);

std::string lower(std::string_view text);
std::string trim(std::string_view text);

// Name of a VST 3 result code ("kResultFalse") or its hexadecimal value.
std::string resultName(Steinberg::tresult result);

// 20 log10 of a linear level with one decimal, "-inf" for silence.
std::string decibels(double level);
// "1:02.345" or "12.345 s".
std::string duration(double seconds);

}  // namespace render
