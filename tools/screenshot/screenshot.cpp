// mirravox-screenshot OUTPUT_FOLDER [STATE...]: paints editor states into PNG files
// through GDI+, each at 648 x 424 ("<state>.png") and 1296 x 848 ("<state>@2x.png"),
// with the editor's own painting and a fixed clock, so that the pictures can be looked
// at and compared. Without states it renders all of them. The states are in states.h,
// shared with the Linux tool.
//
// mirravox-screenshot --scale FACTOR OUTPUT_FOLDER [STATE...]: each state once, at the
// editor's default size for that content scale factor (1 to 3), as "<state>@<FACTOR>x.png".
#include <objidl.h>
#include <windows.h>

#include <gdiplus.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "drawkit/gdiplus_graphics.h"
#include "editor/artwork/artwork.h"
#include "editor/editor.h"
#include "states.h"

using namespace mirravox::screenshot;
namespace gdip = vantel::ui::gdiplus;

namespace {

CLSID pngEncoder() {
  UINT count = 0, bytes = 0;
  Gdiplus::DllExports::GdipGetImageEncodersSize(&count, &bytes);
  std::vector<unsigned char> buffer(bytes);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  Gdiplus::DllExports::GdipGetImageEncoders(count, bytes, codecs);
  for (UINT i = 0; i < count; ++i)
    if (std::wcscmp(codecs[i].MimeType, L"image/png") == 0) return codecs[i].Clsid;
  return CLSID{};
}

bool render(const State& state, int width, int height, const std::wstring& file, const gdip::Fonts& fonts,
            const gdip::Picture* logo) {
  Scene scene(state, width, height, logo);
  if (!scene.valid()) return false;
  gdip::Surface surface;
  bool ok = surface.ensure(width, height);
  if (ok) {
    surface.fillOpaque(0, 0, width, height,
                       mirravox::palette::Ground & 0xFFFFFF);  // as the editor's window does
    gdip::GdiplusGraphics g = surface.graphics(&fonts);
    scene.paint(g);
  }
  const CLSID png = pngEncoder();
  ok = ok && Gdiplus::DllExports::GdipSaveImageToFile(reinterpret_cast<Gdiplus::GpImage*>(surface.native()),
                                                      file.c_str(), &png, nullptr) == Gdiplus::Ok;
  surface.release();
  return ok;
}

// State names are ASCII.
std::wstring widen(const char* name) { return std::wstring(name, name + std::strlen(name)); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring scaleName;
  double factor = 0;
  if (argc >= 3 && std::wcscmp(argv[1], L"--scale") == 0) {
    wchar_t* end = nullptr;
    factor = std::wcstod(argv[2], &end);
    if (end == argv[2] || *end != L'\0' || !(factor >= mirravox::Editor::kMinScale) ||
        factor > mirravox::Editor::kMaxScale) {
      std::fwprintf(stderr, L"the factor must be a number from 1 to 3, not \"%ls\"\n", argv[2]);
      return 2;
    }
    scaleName = argv[2];
    argv += 2;
    argc -= 2;
  }
  if (argc < 2) {
    std::fwprintf(stderr, L"usage: mirravox-screenshot [--scale FACTOR] OUTPUT_FOLDER [STATE...]\n");
    return 2;
  }
  std::uintptr_t token = 0;
  if (!gdip::startup(token)) return 1;
  int failed = 0;
  {
    gdip::Fonts fonts;
    namespace art = vantel::ui::artwork;
    fonts.loadReadout(art::vestranReadout, art::vestranReadoutSize, L"VESTRAN Readout");
    auto logo = gdip::Picture::fromPng(art::logoPng, art::logoPngSize);
    const std::wstring folder = argv[1];
    CreateDirectoryW(folder.c_str(), nullptr);
    for (const State& s : states()) {
      const std::wstring name = widen(s.name);
      bool wanted = argc == 2;
      for (int i = 2; i < argc; ++i) wanted = wanted || name == argv[i];
      if (!wanted) continue;
      for (int scale = 1; scale <= 2; ++scale) {
        std::wstring file = folder + L"\\" + name + (scale == 2 ? L"@2x.png" : L".png");
        int width = 648 * scale, height = 424 * scale;
        if (factor > 0) {
          if (scale == 2) break;
          const mirravox::SizeRules rules = mirravox::SizeRules::at(factor);
          width = rules.defaultWidth;
          height = rules.defaultHeight;
          file = folder + L"\\" + name + L"@" + scaleName + L"x.png";
        }
        if (render(s, width, height, file, fonts, logo.get())) {
          std::fwprintf(stdout, L"%ls\n", file.c_str());
        } else {
          std::fwprintf(stderr, L"could not render %ls\n", file.c_str());
          ++failed;
        }
      }
    }
  }
  gdip::shutdown(token);
  return failed ? 1 : 0;
}
