/*
 * Holds the parameter tables and converts between normalized values, plain values and text. The
 * index ties everything together: kindOf turns it into a kind, and the kind selects the formula in
 * plain and normalized, which must stay inverses of each other. The text functions build on those
 * two, valueText for display and the paramString pair for the host. Nothing here changes shared
 * state.
 */
#include "params/params.h"

#include <cmath>
#include <cstdio>
#include <cwchar>

namespace mirravox {

using namespace Steinberg;

// Labels, units and defaults are parallel tables in ParamIndex order; a new parameter needs an
// entry at the same position in each.
const wchar_t* const labels[kParamCount] = {
    L"Voice 1 Delay",   L"Voice 1 Detune",  L"Voice 1 Pan",     L"Voice 1 Level", L"Voice 2 Delay",
    L"Voice 2 Detune",  L"Voice 2 Pan",     L"Voice 2 Level",   L"Direct",        L"Stereo Width",
    L"Bypass",          L"Voice 3 Delay",   L"Voice 3 Detune",  L"Voice 3 Pan",   L"Voice 3 Level",
    L"Voice 4 Delay",   L"Voice 4 Detune",  L"Voice 4 Pan",     L"Voice 4 Level", L"Voice 1 Enabled",
    L"Voice 2 Enabled", L"Voice 3 Enabled", L"Voice 4 Enabled",
};

const wchar_t* const units[kParamCount] = {
    L"ms", L"ct", L"%", L"%",  L"ms", L"ct", L"%", L"%", L"%", L"%", L"", L"ms",
    L"ct", L"%",  L"%", L"ms", L"ct", L"%",  L"%", L"",  L"",  L"",  L"",
};

// In plain terms: delays of 20 ms, detunes of 8, -8, 14 and -14 ct, pans of -70, 70, -36 and 36,
// levels and direct at 100 %, width 100 %, bypass off and the four voices enabled.
const ParamValues defaults = {
    15.0 / 95.0, 0.54, 0.15, 1.0,         15.0 / 95.0, 0.46, 0.85, 1.0, 1.0, 0.5, 0.0, 15.0 / 95.0,
    0.57,        0.32, 1.0,  15.0 / 95.0, 0.43,        0.68, 1.0,  1.0, 1.0, 1.0, 1.0,
};

Kind kindOf(int i) noexcept {
  if (i == Direct) return Kind::Direct;
  if (i == StereoWidth) return Kind::Width;
  if (isToggle(i)) return Kind::Toggle;
  // Voices take four indices each, but 8 to 10 split them into two runs, starting at 0 and at 11.
  // Index 17 gives base 11 + 4 * (6 / 4) = 15 and offset 2, a pan. The non-voice indices must be
  // sorted out before this.
  const int base = i < 8 ? i - (i % 4) : 11 + 4 * ((i - 11) / 4);
  switch (i - base) {
    case 0:
      return Kind::Delay;
    case 1:
      return Kind::Detune;
    case 2:
      return Kind::Pan;
    default:
      return Kind::Level;
  }
}

int index(Vst::ParamID id) noexcept {
  const Vst::ParamID i = id - PARAM_ID_BASE;  // unsigned: ids below the base wrap far away
  return i < static_cast<Vst::ParamID>(kParamCount) ? static_cast<int>(i) : -1;
}

double normal(double x) noexcept {
  // Positive infinity also gives 0, not 1.
  if (!std::isfinite(x) || !(x > 0.0)) return 0.0;  // also turns -0 into +0
  return x > 1.0 ? 1.0 : x;
}

double plain(int i, double n) noexcept {
  const double c = normal(n);
  switch (kindOf(i)) {
    case Kind::Delay:
      return 5.0 + 95.0 * c;
    case Kind::Detune:
    case Kind::Pan:
      return 200.0 * c - 100.0;
    case Kind::Level:
    case Kind::Direct:
      return 100.0 * c;
    case Kind::Width:
      return 200.0 * c;
    case Kind::Toggle:
      return c >= 0.5 ? 1.0 : 0.0;
  }
  return 0.0;
}

double normalized(int i, double p) noexcept {
  switch (kindOf(i)) {
    case Kind::Delay:
      // Undoes plain: 20 ms gives 15 / 95, and a delay of 200 ms is clamped to 1.
      return normal((p - 5.0) / 95.0);
    case Kind::Detune:
    case Kind::Pan:
      return normal((p + 100.0) / 200.0);
    case Kind::Level:
    case Kind::Direct:
      return normal(p / 100.0);
    case Kind::Width:
      return normal(p / 200.0);
    case Kind::Toggle:
      return p >= 0.5 ? 1.0 : 0.0;
  }
  return 0.0;
}

int valueText(int i, double n, wchar_t* buffer, std::size_t size) noexcept {
  if (!buffer || size == 0 || i < 0 || i >= kParamCount) return -1;
  switch (kindOf(i)) {
    case Kind::Toggle:
      return std::swprintf(buffer, size, L"%ls", n >= 0.5 ? L"On" : L"Off");
    case Kind::Pan: {
      const double p = plain(i, n);
      // Values this close to the centre would otherwise print as "L 0" or "R 0".
      if (std::fabs(p) < 0.5) return std::swprintf(buffer, size, L"%ls", L"C");
      return std::swprintf(buffer, size, L"%ls %.0f", p < 0 ? L"L" : L"R", std::fabs(p));
    }
    default:
      return std::swprintf(buffer, size, L"%.0f%ls", plain(i, n), units[i]);
  }
}

void copy(Vst::String128 destination, const wchar_t* source) noexcept {
  if (!destination) return;
  int k = 0;
  // A null source gives an empty text. Units are cut to 16 bits, so a wider wchar_t must hold
  // characters that fit in one unit.
  for (; source && source[k] && k < 127; ++k) destination[k] = static_cast<char16>(source[k]);
  destination[k] = 0;
}

#if !defined(_WIN32)
// On Windows char16 is wchar_t, and this overload would define the one above a second time.
void copy(Vst::String128 destination, const char16* source) noexcept {
  if (!destination) return;
  int k = 0;
  for (; source && source[k] && k < 127; ++k) destination[k] = source[k];
  destination[k] = 0;
}
#endif

tresult paramStringByValue(int i, double n, Vst::String128 text) noexcept {
  if (i < 0 || i >= kParamCount || !text) return kInvalidArgument;
  char narrow[128];
  std::snprintf(narrow, sizeof narrow, "%.2f", plain(i, n));
  int k = 0;
  for (; narrow[k] && k < 127; ++k) text[k] = static_cast<char16>(narrow[k]);
  text[k] = 0;
  return kResultOk;
}

tresult paramValueByString(int i, const char16* text, double& n) noexcept {
  if (i < 0 || i >= kParamCount || !text) return kInvalidArgument;
  // Zero-filled, so the text is terminated even when cut at 127 units.
  wchar_t buffer[128] = {};
  for (int k = 0; k < 127 && text[k]; ++k) buffer[k] = static_cast<wchar_t>(text[k]);
  wchar_t* end = nullptr;
  const double number = std::wcstod(buffer, &end);
  // wcstod also accepts "inf" and "nan", which the finite check turns away; end == buffer means no
  // number was found.
  if (end == buffer || !std::isfinite(number)) return kResultFalse;
  // A unit is refused: "20.00" from paramStringByValue parses, while "20ms" from valueText does
  // not.
  for (const wchar_t* c = end; *c; ++c) {
    if (*c != L' ' && *c != L'\t') return kResultFalse;
  }
  // Out-of-range numbers are clamped, not refused.
  n = normalized(i, number);
  return kResultOk;
}

}  // namespace mirravox
