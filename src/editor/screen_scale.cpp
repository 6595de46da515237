/*
 * Turns a screen's DPI into a content scale and finds a DPI in X resource text. The parser walks
 * the text line by line and stops at the first line whose name matches, handing its value to a
 * strict number reader. Failure is reported as 0, which scaleForDpi maps to a scale of 1, so the
 * two can be chained without a check.
 */
#include "editor/screen_scale.h"

#include <cmath>

namespace mirravox::screen {

double scaleForDpi(double dpi) noexcept {
  if (!std::isfinite(dpi) || dpi <= 0) return 1;
  // Counts quarter steps: 120 DPI gives 5 and so 1.25, while 100 DPI gives 4.17, rounded to 4 and
  // so 1.
  const double steps = std::round(dpi / 96 * 4);
  const double scale = steps / 4;
  return scale < 1 ? 1 : scale > 3 ? 3 : scale;
}

namespace {

bool blank(char c) noexcept { return c == ' ' || c == '\t'; }

// A decimal number (digits, an optional fraction) at the start of `text`, followed by
// nothing but blanks; 0 otherwise.
double number(std::string_view text) noexcept {
  std::size_t i = 0;
  double value = 0;
  bool digits = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, digits = true)
    value = value * 10 + (text[i] - '0');
  if (i < text.size() && text[i] == '.') {
    double unit = 0.1;
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, digits = true, unit /= 10)
      value += (text[i] - '0') * unit;
  }
  while (i < text.size() && blank(text[i])) ++i;
  // Signs, exponents and trailing text all end up here as 0.
  if (!digits || i != text.size() || !std::isfinite(value)) return 0;
  return value;
}

}  // namespace

double xftDpi(std::string_view resources) noexcept {
  constexpr std::string_view kName = "Xft.dpi";
  while (!resources.empty()) {
    const std::size_t end = resources.find('\n');
    std::string_view line = resources.substr(0, end);
    resources = end == std::string_view::npos ? std::string_view{} : resources.substr(end + 1);
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.substr(0, kName.size()) != kName) continue;
    line.remove_prefix(kName.size());
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    // Rejects longer names that merely start with Xft.dpi.
    if (line.empty() || line.front() != ':') continue;
    line.remove_prefix(1);
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    return number(line);
  }
  return 0;
}

}  // namespace mirravox::screen
