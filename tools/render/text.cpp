/*
 * Converts text between encodings and turns result codes, levels and times into readable strings.
 * Each function works from its arguments alone and returns a new object, so there is no order of
 * calls to keep. The encoding functions work by hand on code units, while the path functions leave
 * the conversion to the standard library.
 */
#include "render/text.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace render {

using namespace Steinberg;

// A null pointer gives an empty string; otherwise the text must end with a zero unit.
std::string utf8(const Vst::TChar* text) {
  std::string out;
  if (!text) return out;
  for (std::size_t k = 0; text[k]; ++k) {
    char32_t c = static_cast<char16_t>(text[k]);
    // Looking one unit ahead stays within the string, since at worst it reads the terminating
    // zero, which is no low surrogate.
    if (c >= 0xD800 && c < 0xDC00 && text[k + 1] >= 0xDC00 && text[k + 1] < 0xE000) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(text[k + 1]) - 0xDC00);
      ++k;
    } else if (c >= 0xD800 && c < 0xE000) {
      // A surrogate without its partner has no UTF-8 form and becomes the replacement character.
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string utf16(std::string_view text) {
  std::u16string out;
  for (std::size_t k = 0; k < text.size();) {
    const auto b = static_cast<unsigned char>(text[k]);
    // Kept for a byte that cannot start a sequence; it is replaced and skipped alone.
    char32_t c = 0xFFFD;
    std::size_t n = 1;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      n = 2;
      c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      n = 3;
      c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      n = 4;
      c = b & 0x07;
    }
    if (n > 1) {
      // A sequence cut off by the end of the text loses only its lead byte here; the bytes after
      // it are then looked at one by one.
      if (k + n > text.size()) {
        c = 0xFFFD;
        n = 1;
      } else {
        for (std::size_t j = 1; j < n; ++j) c = (c << 6) | (static_cast<unsigned char>(text[k + j]) & 0x3F);
      }
    }
    k += n;
    if (c >= 0x10000) {
      // The reverse of the pair arithmetic in utf8: 0x1F600 leaves 0xF600, which splits into D83D
      // and DE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::filesystem::path pathFromUtf8(std::string_view text) {
  // The char8_t string makes the path read the bytes as UTF-8; plain char would mean the native
  // narrow encoding, which on Windows is often another one.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string pathText(const std::filesystem::path& path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Text of nothing but white space gives an empty string, as the first loop then stops at the end.
std::string trim(std::string_view text) {
  std::size_t a = 0, b = text.size();
  while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
  return std::string(text.substr(a, b - a));
}

std::string resultName(tresult result) {
  struct Name {
    tresult code;
    const char* text;
  };
  static const Name names[] = {{kResultOk, "kResultOk"},
                               {kResultFalse, "kResultFalse"},
                               {kNoInterface, "kNoInterface"},
                               {kInvalidArgument, "kInvalidArgument"},
                               {kNotImplemented, "kNotImplemented"},
                               {kInternalError, "kInternalError"},
                               {kNotInitialized, "kNotInitialized"},
                               {kOutOfMemory, "kOutOfMemory"}};
  for (const Name& n : names) {
    if (n.code == result) return n.text;
  }
  char buffer[32];
  // Codes outside the table are printed as eight hexadecimal digits.
  std::snprintf(buffer, sizeof buffer, "result 0x%08X", static_cast<unsigned>(result));
  return buffer;
}

std::string decibels(double level) {
  // Written as a negation so that NaN ends up here too, along with zero and negative levels.
  if (!(level > 0.0)) return "-inf dBFS";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f dBFS", 20.0 * std::log10(level));
  return buffer;
}

std::string duration(double seconds) {
  char buffer[48];
  if (seconds >= 60.0) {
    const int minutes = static_cast<int>(seconds / 60.0);
    // The seconds are padded to six characters, so 62.345 prints as "1:02.345".
    std::snprintf(buffer, sizeof buffer, "%d:%06.3f", minutes, seconds - 60.0 * minutes);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.3f s", seconds);
  }
  return buffer;
}

}  // namespace render
