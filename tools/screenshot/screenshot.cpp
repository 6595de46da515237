// mirravox-screenshot OUTPUT_FOLDER [STATE...]: paints editor states into PNG files,
// each at 648 x 424 ("<state>.png") and 1296 x 848 ("<state>@2x.png"), with the
// editor's own painting and a fixed clock, so that the pictures can be looked at
// and compared. Without states it renders all of them.
#include <objidl.h>
#include <windows.h>

#include <gdiplus.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "controller/controller.h"
#include "drawkit/gdiplus_graphics.h"
#include "editor/artwork/artwork.h"
#include "editor/editor.h"
#include "module/objects.h"

using namespace mirravox;
namespace gdip = vantel::ui::gdiplus;

namespace {

constexpr std::uint64_t kNow = 7'123'456;  // a fixed tick: every animation stands still at one moment
std::uint64_t fixedClock() noexcept { return kNow; }

// A window that exists only so the editor has one: focus, capture and invalidation do nothing.
class StillWindow : public EditorWindow {
 public:
  void invalidate() noexcept override {}
  bool capture() noexcept override { return true; }
  bool hasCapture() const noexcept override { return true; }
  void releaseCapture() noexcept override {}
  void takeFocus() noexcept override {}
  bool hasFocus() const noexcept override { return focused; }
  void invalidatePixels(int, int, int, int) noexcept override {}
  void clientSize(int& w, int& h) const noexcept override { w = h = 0; }
  bool trackLeave() noexcept override { return true; }
  bool resize(int, int) noexcept override { return true; }
  void releaseTransportKey() noexcept override {}
  void close() noexcept override {}
  bool focused = false;
};

StillWindow still;
EditorWindow* openStill(Editor& editor, void*) noexcept {
  editor.windowCreated(&still);
  return &still;
}
void releaseNothing(Editor&) noexcept {}
const EditorPlatform stillPlatform{"still", openStill, releaseNothing};

struct State {
  const wchar_t* name;
  void (*set)(Controller& c, Editor& e);
};

void lively(Controller& c, Editor& e) {
  // Voices sounding, as they would with a singer in front of them.
  c.values[Voice1Pan] = 0.18;
  c.values[Voice2Pan] = 0.84;
  c.values[Voice3Pan] = 0.36;
  c.values[Voice4Pan] = 0.66;
  c.values[Voice1Level] = 0.78;
  c.values[Voice2Level] = 0.7;
  c.values[Voice3Level] = 0.45;
  c.values[Voice4Level] = 0.4;
  const float levels[4] = {0.82f, 0.74f, 0.55f, 0.6f};
  for (int v = 0; v < 4; ++v) {
    c.values[Voice1Enabled + v] = 1.0;
    e.visuals[v].level = levels[v];
    e.visuals[v].target = levels[v];
    e.visuals[v].updated = kNow;
  }
  e.visuals[0].flashOn = true;
  e.visuals[0].flash = 0.8f;
  e.visuals[0].flashStart = kNow - 80;
}

// A user preset list of `count` names (the files need not exist to be listed).
void userList(Editor& e, int count) {
  e.userPresets.clear();
  for (int i = 0; i < count; ++i)
    e.userPresets.push_back(L"C:\\Presets\\" +
                            std::wstring(i % 3 == 0 ? L"Lead vocal double " : L"Wide chorus ") +
                            std::to_wstring(i + 1) + L".mirravoxpreset");
}

const State states[] = {
    {L"default", [](Controller&, Editor&) {}},
    {L"playing", [](Controller& c, Editor& e) { lively(c, e); }},
    {L"voice-drag",
     [](Controller& c, Editor& e) {
       lively(c, e);
       e.voiceDrag = 1;
       e.lastPicked = 1;
       e.grab[1] = {kNow - 400, 0, true};
     }},
    {L"knob-drag",
     [](Controller& c, Editor& e) {
       c.values[Direct] = 0.7;
       e.dragParam = Direct;
       e.knobDragTime = kNow - 210;
       e.focus = Direct;
       still.focused = true;
     }},
    {L"advanced",
     [](Controller& c, Editor& e) {
       lively(c, e);
       c.values[Voice3Enabled] = 0.0;
       e.detailOpen = true;
       e.focus = 5;
       still.focused = true;
     }},
    {L"advanced-opening",
     [](Controller& c, Editor& e) {
       lively(c, e);
       e.detailOpen = true;
       e.panelToggleTime = kNow - 260;
     }},
    {L"hint-power",
     [](Controller&, Editor& e) {
       e.hover = Bypass;
       e.hoverTime = kNow - 900;
       e.helpTarget = Bypass;
       e.helpTime = kNow - 900;
     }},
    {L"bypassed",
     [](Controller& c, Editor& e) {
       c.values[Bypass] = 1.0;
       e.powerToggleTime = kNow - 300;
     }},
    {L"browser-factory",
     [](Controller&, Editor& e) {
       e.presetsOpen = true;
       e.presetSelection = 5;
       e.focus = Editor::kPresetBrowser;
     }},
    {L"browser-user",
     [](Controller&, Editor& e) {
       e.presetsOpen = true;
       e.userTab = true;
       userList(e, 21);
       e.presetSelection = 2;
       e.presetHover = -5;
       e.presetHoverTime = kNow - 100;
     }},
    {L"browser-user-page2",
     [](Controller&, Editor& e) {
       e.presetsOpen = true;
       e.userTab = true;
       userList(e, 21);
       e.userPage = 1;
       e.pageTurn = -5;
       e.pageTurnTime = kNow - 90;
       e.presetSelection = 3;
     }},
    {L"browser-user-empty",
     [](Controller&, Editor& e) {
       e.presetsOpen = true;
       e.userTab = true;
     }},
    {L"menu",
     [](Controller&, Editor& e) {
       e.menuControl = Direct;
       e.menuRect = {340, 330, 170, 68};
     }},
    {L"entry-invalid",
     [](Controller&, Editor& e) {
       e.menuControl = Voice1Delay;
       e.menuRect = {120, 200, 170, 68};
       e.editing = true;
       const wchar_t* typed = L"1.2.3";
       std::copy(typed, typed + std::wcslen(typed) + 1, e.entryText.begin());
       e.entryInvalid = true;
     }},
    {L"help-above",
     [](Controller&, Editor& e) {
       e.hover = Direct;
       e.helpTarget = Direct;
       e.helpTime = kNow - 800;
     }},
    {L"help-below",
     [](Controller& c, Editor& e) {
       c.values[Voice1Pan] = 0.15;
       c.values[Voice1Level] = 1.0;
       e.helpVoice = 0;
       e.helpTime = kNow - 800;
     }},
    {L"note",
     [](Controller& c, Editor& e) {
       const wchar_t* title = L"Rap Doubles";
       c.setPresetTitle(WideText(title, title + std::wcslen(title)));
       e.note = L"Factory preset loaded";
       e.noteTime = kNow - 500;
     }},
};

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
  Controller* c = static_cast<Controller*>(static_cast<Steinberg::Vst::IEditController*>(newController()));
  if (!c) return false;
  auto* e = new Editor(*c, stillPlatform);
  e->clock = fixedClock;
  int parent = 0;
  e->attached(&parent, "still");
  still.focused = false;
  e->logo = logo;
  e->width = width;
  e->height = height;
  state.set(*c, *e);
  gdip::Surface surface;
  bool ok = surface.ensure(width, height);
  if (ok) {
    gdip::GdiplusGraphics g = surface.graphics(&fonts);
    g.scale(width / 648.0f, height / 424.0f);
    const vantel::ui::RectF all{0, 0, 648, 424};
    g.clip(all);
    e->paintFrame(g, all, kNow, false);
  }
  const CLSID png = pngEncoder();
  ok = ok && Gdiplus::DllExports::GdipSaveImageToFile(reinterpret_cast<Gdiplus::GpImage*>(surface.native()),
                                                      file.c_str(), &png, nullptr) == Gdiplus::Ok;
  surface.release();
  e->dragParam = -1;  // no gesture was opened for the picture
  e->voiceDrag = -1;
  e->release();
  c->release();
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fwprintf(stderr, L"usage: mirravox-screenshot OUTPUT_FOLDER [STATE...]\n");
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
    for (const State& s : states) {
      bool wanted = argc == 2;
      for (int i = 2; i < argc; ++i) wanted = wanted || std::wcscmp(argv[i], s.name) == 0;
      if (!wanted) continue;
      for (int scale = 1; scale <= 2; ++scale) {
        const std::wstring file = folder + L"\\" + s.name + (scale == 2 ? L"@2x.png" : L".png");
        if (render(s, 648 * scale, 424 * scale, file, fonts, logo.get())) {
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
