// The editor window's painting, run for real: frames go through WM_PRINTCLIENT and
// WM_PAINT into 32-bit DIB sections and are checked by probing single pixels whose
// colour is certain; timer ticks go in as WM_TIMER and meet a recording peer, or a
// real processor behind the host's connection proxies.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "controller/fakes.h"
#include "drawkit/gdiplus_graphics.h"
#include "editor/artwork/artwork.h"
#include "editor/editor.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "processor/fixture.h"
#include "support/frame_probes.h"

namespace mirravox::test {
namespace {

using Steinberg::IPlugView;
using Steinberg::ViewRect;
namespace gdip = vantel::ui::gdiplus;

const wchar_t kEditorClass[] = L"PelluvanMirravox_02";
const wchar_t kHostClass[] = L"MirravoxPaintTestHost";
constexpr UINT_PTR kTimerId = 1;

constexpr std::uint32_t kMarker = 0x00FF00FF;  // what a DIB holds before anything is painted into it

std::string hex(std::uint32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(c));
  return text;
}

int brightness(std::uint32_t c) {
  return static_cast<int>(((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF));
}

// A top-down 32-bit DIB section selected into a memory DC, filled with a marker colour.
class Capture {
 public:
  Capture(int width, int height, std::uint32_t fill = kMarker) : w(width), h(height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc = CreateCompatibleDC(nullptr);
    void* raw = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &raw, nullptr, 0);
    bits = static_cast<std::uint32_t*>(raw);
    old = SelectObject(dc, bitmap);
    if (bits) std::fill(bits, bits + static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill);
  }
  ~Capture() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  bool ok() const { return dc && bits; }
  // The colour at (x, y) as 0xRRGGBB.
  std::uint32_t rgb(int x, int y) const {
    GdiFlush();
    return bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] &
           0xFFFFFF;
  }
  // How many pixels of [x0, x1) x [y0, y1) differ from the same pixels of `other`.
  int differences(const Capture& other, int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += rgb(x, y) != other.rgb(x, y);
    return n;
  }
  // How many pixels of [x0, x1) x [y0, y1) still hold `colour`.
  int holding(std::uint32_t colour, int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += rgb(x, y) == colour;
    return n;
  }

  const int w, h;
  HDC dc = nullptr;

 private:
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  std::uint32_t* bits = nullptr;
};

// The editor's clock in tests that must not see time pass.
std::uint64_t testNow = 0;
std::uint64_t testClock() noexcept { return testNow; }

class EditorPaintWindow : public ::testing::Test {
 protected:
  EditorPaintWindow() {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = DefWindowProcW;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = kHostClass;
    RegisterClassExW(&cls);
    parent = CreateWindowExW(0, kHostClass, L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 800, 600,
                             nullptr, nullptr, cls.hInstance, nullptr);
    view = c->createView("editor");
    editor = static_cast<Editor*>(view);
  }
  ~EditorPaintWindow() override {
    if (view) view->release();
    DestroyWindow(parent);
  }

  HWND child() const { return FindWindowExW(parent, nullptr, kEditorClass, nullptr); }
  // Attaches the view and stops its timer: the tests send WM_TIMER themselves, so that
  // no tick comes between what they do and what they check.
  void attach() {
    ASSERT_EQ(view->attached(parent, "HWND"), Steinberg::kResultOk);
    ASSERT_NE(child(), nullptr);
    KillTimer(child(), kTimerId);
  }
  // The whole frame, painted into the capture's DC.
  LRESULT print(const Capture& capture) {
    return SendMessageW(child(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(capture.dc), PRF_CLIENT);
  }
  void tick() { SendMessageW(child(), WM_TIMER, kTimerId, 0); }
  // Fills the window's pixels on the screen with the marker colour.
  void fillWindow() {
    HDC dc = GetDC(child());
    HBRUSH marker = CreateSolidBrush(RGB(kMarker >> 16, (kMarker >> 8) & 0xFF, kMarker & 0xFF));
    const RECT all{0, 0, 2000, 2000};
    FillRect(dc, &all, marker);
    DeleteObject(marker);
    ReleaseDC(child(), dc);
  }
  // Copies the window's pixels on the screen into the capture.
  bool readWindow(const Capture& capture) {
    HDC dc = GetDC(child());
    const bool ok = BitBlt(capture.dc, 0, 0, capture.w, capture.h, dc, 0, 0, SRCCOPY) != FALSE;
    ReleaseDC(child(), dc);
    return ok;
  }

  void showParent() { ShowWindow(parent, SW_SHOWNOACTIVATE); }
  // The window's pending update rectangle (empty when nothing is invalid).
  RECT updateRect() const {
    RECT r{};
    if (!GetUpdateRect(child(), &r, FALSE)) r = {};
    return r;
  }

  HWND parent = nullptr;
  Made c;
  IPlugView* view = nullptr;
  Editor* editor = nullptr;
};

bool sameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string show(const RECT& r) {
  return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + "}";
}

TEST_F(EditorPaintWindow, FlatPartsOfTheFrameAtTheDesignSizeAndTwiceIt) {
  attach();
  for (int scale = 1; scale <= 2; ++scale) {
    if (scale == 2) {
      ViewRect size{0, 0, 1296, 848};
      ASSERT_EQ(view->onSize(&size), Steinberg::kResultOk);
    }
    RECT client{};
    GetClientRect(child(), &client);
    ASSERT_EQ(client.right, 648 * scale);
    ASSERT_EQ(client.bottom, 424 * scale);
    Capture capture(648 * scale, 424 * scale);
    ASSERT_TRUE(capture.ok());
    EXPECT_EQ(print(capture), 0);
    for (const Probe& p : kFlatProbes)
      EXPECT_EQ(hex(capture.rgb(p.x * scale, p.y * scale)), hex(p.rgb)) << p.what << " at " << scale << "x";
    // The whole client area was painted, up to its last pixel.
    EXPECT_EQ(capture.holding(kMarker, 0, 0, capture.w, capture.h), 0) << scale << "x";
    // Each design point covers scale x scale pixels of the same colour on flat ground.
    EXPECT_EQ(hex(capture.rgb(200 * scale + scale - 1, 25 * scale + scale - 1)), hex(kGround));
  }
}

TEST_F(EditorPaintWindow, FlatPartsOfTheFrameAtTheHostsFactors) {
  attach();
  void* found = nullptr;
  ASSERT_EQ(view->queryInterface(Steinberg::IPlugViewContentScaleSupport_iid, &found), Steinberg::kResultOk);
  auto* support = static_cast<Steinberg::IPlugViewContentScaleSupport*>(found);
  for (const float factor : {1.5f, 3.0f}) {
    ASSERT_EQ(support->setContentScaleFactor(factor), Steinberg::kResultOk);  // no frame: the window follows
    const SizeRules rules = SizeRules::at(factor);
    RECT client{};
    GetClientRect(child(), &client);
    ASSERT_EQ(client.right, rules.defaultWidth);
    ASSERT_EQ(client.bottom, rules.defaultHeight);
    Capture capture(rules.defaultWidth, rules.defaultHeight);
    ASSERT_TRUE(capture.ok());
    EXPECT_EQ(print(capture), 0);
    // The whole client area, up to its last pixel.
    EXPECT_EQ(capture.holding(kMarker, 0, 0, capture.w, capture.h), 0) << factor;
    // The grounds at both factors; the one-unit rules are whole pixels at 3 only.
    for (const Probe& p : kFlatProbes) {
      if (p.rgb != kGround && factor != 3.0f) continue;
      const int x = std::min(static_cast<int>(p.x * factor + factor / 2), capture.w - 1),
                y = std::min(static_cast<int>(p.y * factor + factor / 2), capture.h - 1);
      EXPECT_EQ(hex(capture.rgb(x, y)), hex(p.rgb)) << p.what << " at " << factor;
    }
  }
  support->release();
}

TEST_F(EditorPaintWindow, PaintMessageCopiesOnlyTheDirtyRectangle) {
  attach();
  showParent();
  UpdateWindow(child());
  // Overwrite what is on the screen, then let the window repaint one rectangle of it.
  fillWindow();
  const RECT dirty{250, 290, 330, 380};
  InvalidateRect(child(), &dirty, FALSE);
  UpdateWindow(child());
  const RECT pending = updateRect();
  EXPECT_TRUE(IsRectEmpty(&pending)) << show(pending);

  Capture screen(648, 424, 0);
  ASSERT_TRUE(readWindow(screen));
  const Probe probes[] = {
      {"inside, left edge", 250, 300, kGround}, {"inside, right edge", 329, 300, kGround},
      {"inside, the rule", 324, 330, kRule},    {"inside, bottom edge", 300, 379, kGround},
      {"left of it", 249, 300, kMarker},        {"right of it", 330, 300, kMarker},
      {"above it", 300, 289, kMarker},          {"below it", 300, 380, kMarker},
      {"header, not dirty", 200, 25, kMarker},
  };
  for (const Probe& p : probes) EXPECT_EQ(hex(screen.rgb(p.x, p.y)), hex(p.rgb)) << p.what;
}

TEST_F(EditorPaintWindow, DirtyRepaintAtTwiceTheSizeRedrawsWhatChanged) {
  ViewRect size{0, 0, 1296, 848};
  ASSERT_EQ(view->onSize(&size), Steinberg::kResultOk);
  attach();
  editor->clock = testClock;
  testNow = GetTickCount64();
  showParent();
  UpdateWindow(child());  // the back buffer now holds a frame with the logo
  editor->logo = nullptr;
  fillWindow();
  // Window pixels around the logo; the design rectangle is (30, 20) to (130, 42).
  const RECT dirty{60, 40, 260, 84};
  InvalidateRect(child(), &dirty, FALSE);
  UpdateWindow(child());
  Capture screen(800, 500, 0);
  ASSERT_TRUE(readWindow(screen));
  Capture frame(1296, 848);
  print(frame);  // the whole frame as it is now: brand text instead of the logo

  EXPECT_EQ(screen.differences(frame, dirty.left, dirty.top, dirty.right, dirty.bottom), 0)
      << "the dirty rectangle shows what the frame holds now";
  int bright = 0;
  for (int y = dirty.top; y < dirty.bottom; ++y)
    for (int x = dirty.left; x < dirty.right; ++x) bright += brightness(screen.rgb(x, y)) > 3 * 0xC0;
  EXPECT_GT(bright, 20) << "no brand text in the repainted rectangle";
  EXPECT_EQ(screen.holding(kMarker, dirty.left, dirty.top, dirty.right, dirty.bottom), 0);
  const struct { int x, y; } outside[] = {{59, 60}, {260, 60}, {150, 39}, {150, 84}, {400, 300}};
  for (const auto& at : outside) EXPECT_EQ(hex(screen.rgb(at.x, at.y)), hex(kMarker)) << at.x << ", " << at.y;
}

// Text where the frame draws it. A system without "Segoe UI" (a stock Wine prefix has
// none) draws it in another family, but draws it: bright pixels of Paper and Mist text on
// the dark ground in each box.
TEST_F(EditorPaintWindow, TextInTheWordmarkTheKnobLabelsAndTheFooter) {
  attach();
  Capture frame(648, 424);
  ASSERT_TRUE(frame.ok());
  print(frame);
  const struct {
    const char* what;
    int x0, y0, x1, y1;  // design units, at the design size
  } boxes[] = {
      {"wordmark M", 251, 12, 274, 40},
      {"wordmark R A V O X", 310, 12, 414, 40},
      {"preset title", 510, 15, 619, 36},
      {"Stereo Width label", 70, 325, 165, 346},
      {"Direct label", 394, 325, 489, 346},
      {"footer's first line", 17, 390, 197, 404},
      {"footer's second line", 17, 404, 197, 419},
      {"footer hint", 214, 396, 464, 414},
      {"Advanced button", 502, 396, 571, 414},
  };
  for (const auto& b : boxes) {
    int bright = 0;
    for (int y = b.y0; y < b.y1; ++y)
      for (int x = b.x0; x < b.x1; ++x) bright += brightness(frame.rgb(x, y)) > 400;
    EXPECT_GT(bright, 12) << "no text in the " << b.what;
  }
}

// A knob drag through window messages, released inside the window or outside it (the
// leave reported after the release): once the release is painted and a tick has run, the
// Direct cell on screen is the frame as it is now, with the final value in the readout
// and no lit face.
TEST_F(EditorPaintWindow, KnobDragEndsWithTheFinalReadoutOnScreen) {
  attach();
  editor->clock = testClock;
  testNow = GetTickCount64();
  showParent();
  UpdateWindow(child());
  const struct {
    const char* what;
    int x;
    bool outside;
  } endings[] = {{"released inside", 480, false}, {"released outside", 700, true}};
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.what);
    c->values[Direct] = 1.0;
    tick();
    UpdateWindow(child());
    SendMessageW(child(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(480, 330));
    testNow += 300;
    SendMessageW(child(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(480, 350));
    UpdateWindow(child());  // the lit face is on screen
    SendMessageW(child(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(ending.x, 370));
    SendMessageW(child(), WM_LBUTTONUP, 0, MAKELPARAM(ending.x, 370));
    if (ending.outside) SendMessageW(child(), WM_MOUSELEAVE, 0, 0);
    testNow += 20;
    tick();
    UpdateWindow(child());
    EXPECT_EQ(editor->dragParam, -1);
    EXPECT_DOUBLE_EQ(c->values[Direct], 0.8);
    Capture screen(648, 424, 0);
    ASSERT_TRUE(readWindow(screen));
    Capture frame(648, 424);
    print(frame);
    const Box cell = Editor::bounds(Direct);
    EXPECT_EQ(
        screen.differences(frame, static_cast<int>(cell.x) + 2, static_cast<int>(cell.y) + 2,
                           static_cast<int>(cell.x + cell.w) - 2, static_cast<int>(cell.y + cell.h) - 2),
        0)
        << "the Direct cell on screen shows another value or a lit face";
    testNow += 1000;
  }
}

TEST_F(EditorPaintWindow, EmptyClientAreaPaintsNothing) {
  attach();
  {
    Capture before(648, 424);  // the back buffer holds a whole frame from here on
    print(before);
    ASSERT_EQ(hex(before.rgb(200, 25)), hex(kGround));
  }
  const struct { int w, h; } sizes[] = {{0, 0}, {0, 424}, {648, 0}};
  for (const auto& size : sizes) {
    ASSERT_TRUE(
        SetWindowPos(child(), nullptr, 0, 0, size.w, size.h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
    RECT client{};
    GetClientRect(child(), &client);
    ASSERT_EQ(client.right, size.w);
    ASSERT_EQ(client.bottom, size.h);
    Capture capture(64, 64);
    EXPECT_EQ(print(capture), 0);
    EXPECT_EQ(SendMessageW(child(), WM_PAINT, 0, 0), 0);
    InvalidateRect(child(), nullptr, FALSE);
    UpdateWindow(child());
    EXPECT_EQ(capture.holding(kMarker, 0, 0, 64, 64), 64 * 64) << size.w << " x " << size.h;
  }
  // No device context: nothing to paint into, and nothing fails.
  EXPECT_EQ(SendMessageW(child(), WM_PRINTCLIENT, 0, PRF_CLIENT), 0);

  // Back at a real size the frame is painted again.
  ASSERT_TRUE(SetWindowPos(child(), nullptr, 0, 0, 648, 424, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
  Capture capture(648, 424);
  print(capture);
  for (const Probe& p : kFlatProbes) EXPECT_EQ(hex(capture.rgb(p.x, p.y)), hex(p.rgb)) << p.what;
}

TEST_F(EditorPaintWindow, WithoutTheLogoTheHeaderShowsTheBrandText) {
  attach();
  ASSERT_NE(editor->logo, nullptr) << "the built-in logo did not decode";
  editor->clock = testClock;  // both frames at one moment: the voice field looks the same
  testNow = GetTickCount64();
  Capture withLogo(648, 424);
  print(withLogo);
  editor->logo = nullptr;
  Capture withText(648, 424);
  print(withText);

  EXPECT_GT(withText.differences(withLogo, 18, 11, 128, 41), 100);
  // The brand text is bright on the dark ground; the rest of the header stays as it was.
  int bright = 0;
  for (int y = 11; y < 41; ++y)
    for (int x = 18; x < 148; ++x) bright += brightness(withText.rgb(x, y)) > 3 * 0xC0;
  EXPECT_GT(bright, 20);
  EXPECT_EQ(withText.differences(withLogo, 150, 0, 648, 51), 0);
  EXPECT_EQ(withText.differences(withLogo, 0, 51, 648, 424), 0) << "only the header may change";
  for (const Probe& p : kFlatProbes) EXPECT_EQ(hex(withText.rgb(p.x, p.y)), hex(p.rgb)) << p.what;
}

// What the window shows after each change is what a frame painted from nothing shows: the
// back buffer's kept pixels, the text kept as coverage and the shapes worked out in place
// never leave anything stale behind. Each change is followed by the timer's tick and the
// repaint it asks for (or the repaint the window's own handling asks for); the window's
// pixels are then compared with a frame painted at the same moment into a new surface,
// with nothing kept from before.
TEST_F(EditorPaintWindow, RepaintsAfterEachChangeShowWhatAFreshFrameShows) {
  attach();
  editor->clock = testClock;
  testNow = GetTickCount64();
  showParent();
  UpdateWindow(child());
  gdip::Fonts fonts;
  namespace art = vantel::ui::artwork;
  ASSERT_TRUE(fonts.loadReadout(art::vestranReadout, art::vestranReadoutSize, L"VESTRAN Readout"));

  // The window's pixels against a fresh frame, over the whole client area.
  const auto check = [&](const char* what) {
    SCOPED_TRACE(what);
    tick();
    UpdateWindow(child());
    RECT client{};
    GetClientRect(child(), &client);
    const int w = client.right, h = client.bottom;
    Capture screen(w, h, 0), fresh(w, h, 0);
    ASSERT_TRUE(readWindow(screen));
    {
      gdip::Surface surface;
      ASSERT_TRUE(surface.ensure(w, h));
      surface.fillOpaque(0, 0, w, h, palette::Ground & 0xFFFFFF);
      {
        gdip::GdiplusGraphics g = surface.graphics(&fonts);
        const float sx = static_cast<float>(w) / Editor::kWidth, sy = static_cast<float>(h) / Editor::kHeight;
        g.scale(sx, sy);
        const vantel::ui::RectF all{0, 0, Editor::kWidth, Editor::kHeight};
        g.clip(all);
        editor->paintFrame(g, all, testNow, false);
      }
      surface.present(fresh.dc, 0, 0, w, h);
    }
    // What of the window the host's window shows (the larger sizes are cut by it).
    RECT shown{};
    GetClientRect(parent, &shown);
    EXPECT_EQ(screen.differences(fresh, 0, 0, std::min<int>(w, shown.right), std::min<int>(h, shown.bottom)),
              0);
  };
  const auto click = [&](int x, int y) {
    SendMessageW(child(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(child(), WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  };

  testNow += 20;
  check("idle");
  c->values[Direct] = 0.37;  // a new readout under the kept text of the last one
  testNow += 20;
  check("a value changed by the host");
  c->values[Voice2Level] = 0.2;  // a voice moves under its kept digit
  testNow += 20;
  check("a voice moved");
  c->voiceLevels = {2.0f, 1.0f, 0.5f, 0.0f};  // meters start
  c->levelsTime = testNow;
  testNow += 20;
  check("meters started");
  testNow += 40;
  c->levelsTime = testNow;
  check("meters moving");
  c->voiceLevels = {};
  testNow += 400;  // stale levels count as silence: the glow fades out
  check("meters stopped");
  testNow += 400;
  check("meters stopped, glow gone");
  c->values[Bypass] = 1.0;
  testNow += 20;
  check("bypassed");
  c->values[Bypass] = 0.0;
  testNow += 1000;
  check("bypass off");
  SendMessageW(child(), WM_MOUSEMOVE, 0, MAKELPARAM(480, 330));  // onto the Direct knob
  testNow += 20;
  check("hovering a knob");
  testNow += 600;
  check("help bubble shown");
  SendMessageW(child(), WM_MOUSEMOVE, 0, MAKELPARAM(200, 25));
  SendMessageW(child(), WM_MOUSELEAVE, 0, 0);
  testNow += 20;
  check("help bubble gone");
  click(530, 405);  // "Advanced": the panel opens
  for (int i = 0; i < 4; ++i) {
    testNow += 150;
    check("panel opening");
  }
  c->values[Voice1Delay] = 0.9;  // a value under the open panel
  testNow += 20;
  check("a value under the open panel");
  click(530, 405);  // and closes
  for (int i = 0; i < 4; ++i) {
    testNow += 150;
    check("panel closing");
  }
  ViewRect size{0, 0, 972, 636};
  ASSERT_EQ(view->onSize(&size), Steinberg::kResultOk);
  testNow += 20;
  check("resized to one and a half times");
  c->values[Direct] = 0.8;
  testNow += 20;
  check("a value changed at the new size");
  size = {0, 0, 648, 424};
  ASSERT_EQ(view->onSize(&size), Steinberg::kResultOk);
  testNow += 20;
  check("back at the design size");
}

// Readout text painted into a surface of its own, through the GDI+ backend.
class ReadoutPainting : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gdip::startup(token)); }
  static void TearDownTestSuite() { gdip::shutdown(token); }
  ReadoutPainting() { view = c->createView("editor"); }
  ~ReadoutPainting() override {
    if (view) view->release();
  }

  static constexpr int kW = 160, kH = 40;
  static constexpr vantel::ui::RectF kBox{0, 0, kW, kH};
  static constexpr const wchar_t* kText = L"-12.5 dB";

  // The pixels of `paint` drawn with `fonts`, row after row.
  template <class Paint>
  std::vector<std::uint32_t> pixels(const gdip::Fonts& fonts, Paint&& paint) {
    gdip::Surface surface;
    EXPECT_TRUE(surface.ensure(kW, kH));
    {
      gdip::GdiplusGraphics g = surface.graphics(&fonts);
      EXPECT_TRUE(g.valid());
      paint(g);
    }
    std::vector<std::uint32_t> out;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) out.push_back(surface.pixel(x, y));
    return out;
  }
  std::vector<std::uint32_t> readout(const gdip::Fonts& fonts) {
    const Editor& e = *static_cast<Editor*>(view);
    return pixels(fonts, [&](gdip::GdiplusGraphics& g) { e.readout(g, kText, kBox, 16, true); });
  }
  std::vector<std::uint32_t> boldSystemText(const gdip::Fonts& fonts) {
    return pixels(fonts, [&](gdip::GdiplusGraphics& g) {
      Editor::string(g, kText, kBox, 16, palette::Paper, true, true);
    });
  }
  static int inked(const std::vector<std::uint32_t>& p) {
    return static_cast<int>(std::count_if(p.begin(), p.end(), [](std::uint32_t c) { return c != 0; }));
  }
  // The first row where the two pictures differ, or -1.
  static int firstDifferentRow(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if (a[static_cast<std::size_t>(y * kW + x)] != b[static_cast<std::size_t>(y * kW + x)]) return y;
    return -1;
  }

  static inline std::uintptr_t token = 0;
  Made c;
  IPlugView* view = nullptr;
};

TEST_F(ReadoutPainting, AFontThatCannotBeAddedFallsBackToTheBoldSystemFace) {
  namespace art = vantel::ui::artwork;
  std::vector<unsigned char> noise(4096);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<unsigned char>(i * 151 + 7);
  const std::vector<unsigned char> truncated(art::vestranReadout, art::vestranReadout + 200);
  const struct {
    const char* what;
    const std::vector<unsigned char>& bytes;
  } cases[] = {{"noise", noise}, {"a truncated font file", truncated}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    gdip::Fonts fonts;
    EXPECT_FALSE(fonts.loadReadout(k.bytes.data(), k.bytes.size(), L"VESTRAN Readout"));
    EXPECT_FALSE(fonts.hasReadout());
    const auto fallback = readout(fonts);
    const auto bold = boldSystemText(fonts);
    EXPECT_GT(inked(fallback), 50) << "the readout drew nothing";
    EXPECT_EQ(firstDifferentRow(fallback, bold), -1);
  }

  // With the face loaded the readout looks different: the comparison above can tell them apart.
  gdip::Fonts fonts;
  ASSERT_TRUE(fonts.loadReadout(art::vestranReadout, art::vestranReadoutSize, L"VESTRAN Readout"))
      << fonts.lastStatus;
  EXPECT_NE(firstDifferentRow(readout(fonts), boldSystemText(fonts)), -1);
}

// The controller initialised by a host and connected to a recording peer.
class MeterTicks : public EditorPaintWindow {
 protected:
  MeterTicks() {
    c->initialize(static_cast<Steinberg::Vst::IHostApplication*>(&host));
    c->connect(&peer);
  }
  ~MeterTicks() override {
    if (view) view->release();
    view = nullptr;
    c->terminate();
  }

  hostkit::HostApplication host;
  FakePeer peer;
};

TEST_F(MeterTicks, NoRequestWhileTheWindowOrItsTopLevelWindowIsHiddenOrMinimised) {
  attach();
  showParent();
  tick();
  ASSERT_EQ(peer.notified, 1) << "a visible window asks for meters";
  ASSERT_EQ(c->issuedTicket, 1);

  struct Way {
    const char* what;
    void (*hide)(HWND parent, HWND editor);
    void (*show)(HWND parent, HWND editor);
  };
  const Way ways[] = {
      {"host window minimised", [](HWND p, HWND) { ShowWindow(p, SW_MINIMIZE); },
       [](HWND p, HWND) { ShowWindow(p, SW_RESTORE); }},
      {"host window hidden", [](HWND p, HWND) { ShowWindow(p, SW_HIDE); },
       [](HWND p, HWND) { ShowWindow(p, SW_SHOWNOACTIVATE); }},
      {"editor window hidden", [](HWND, HWND e) { ShowWindow(e, SW_HIDE); },
       [](HWND, HWND e) { ShowWindow(e, SW_SHOWNA); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    const int notified = peer.notified;
    const std::int64_t issued = c->issuedTicket;
    way.hide(parent, child());
    tick();
    tick();
    EXPECT_EQ(peer.notified, notified);
    EXPECT_EQ(c->issuedTicket, issued);
    way.show(parent, child());
    tick();
    EXPECT_EQ(peer.notified, notified + 1);
    EXPECT_EQ(c->issuedTicket, issued + 1);
  }
}

// One end of the host's connection proxy: a component connects to it, and what the
// component sends goes on to the other component.
class Proxy : public Steinberg::Vst::IConnectionPoint, public hostkit::Counted {
 public:
  HOSTKIT_COUNTED
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
    if (!obj) return Steinberg::kInvalidArgument;
    *obj = nullptr;
    if (!hostkit::sameId(iid, Steinberg::FUnknown_iid) &&
        !hostkit::sameId(iid, Steinberg::Vst::IConnectionPoint_iid))
      return Steinberg::kNoInterface;
    *obj = static_cast<Steinberg::Vst::IConnectionPoint*>(this);
    up();
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint*) override {
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint*) override {
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override {
    ++forwarded;
    return to ? to->notify(message) : Steinberg::kResultFalse;
  }

  Steinberg::Vst::IConnectionPoint* to = nullptr;  // the host keeps both components alive
  int forwarded = 0;
};

// A real processor and the controller, connected the way a host connects them: each
// through a proxy of the host's that forwards to the other.
class ProcessorMeters : public EditorPaintWindow {
 protected:
  ProcessorMeters() {
    using Steinberg::Vst::IConnectionPoint;
    toController.to = static_cast<IConnectionPoint*>(c.get());
    toProcessor.to = static_cast<IConnectionPoint*>(p.p);
    EXPECT_EQ(p->initialize(static_cast<Steinberg::Vst::IHostApplication*>(&host)), Steinberg::kResultOk);
    EXPECT_EQ(c->initialize(static_cast<Steinberg::Vst::IHostApplication*>(&host)), Steinberg::kResultOk);
    EXPECT_EQ(p->connect(&toController), Steinberg::kResultOk);
    EXPECT_EQ(c->connect(&toProcessor), Steinberg::kResultOk);
  }
  ~ProcessorMeters() override {
    if (view) view->release();
    view = nullptr;
    c->disconnect(&toProcessor);
    p->disconnect(&toController);
    p->setProcessing(false);
    p->setActive(false);
    p->terminate();
    c->terminate();
    EXPECT_EQ(toController.count(), 1);
    EXPECT_EQ(toProcessor.count(), 1);
  }

  // One block of loud stereo input, longer than the voices' delay so that they sound.
  void loudBlock() {
    constexpr int kFrames = 2048;
    mirravox::testing::Bus<double> in(2, kFrames, 0.5), out(2, kFrames);
    Steinberg::Vst::ProcessData d = mirravox::testing::blockData(&in, out, kFrames);
    ASSERT_EQ(p->process(d), Steinberg::kResultOk);
  }

  hostkit::HostApplication host;
  Proxy toController, toProcessor;
  mirravox::testing::ProcessorRef p;
};

TEST_F(ProcessorMeters, AnswersThroughTheProxiesLightTheEnabledVoices) {
  c->values[Voice4Enabled] = 0.0;  // metered by the processor, off in the editor
  attach();
  showParent();
  editor->animate = false;  // the field is repainted only when a voice's brightness moves
  editor->clock = testClock;
  // The editor's tick time lies before the answers arrive (the controller stamps them
  // with the system clock): the first ticks see no fresh levels.
  testNow = GetTickCount64() - 1;
  tick();  // the first tick repaints everything
  EXPECT_EQ(toProcessor.forwarded, 1);
  EXPECT_EQ(toController.forwarded, 1);
  EXPECT_EQ(c->acceptedTicket, 1) << "the processor's answer came back through the proxy";
  EXPECT_EQ(c->voiceLevels, (std::array<float, 4>{})) << "nothing was processed yet";

  mirravox::testing::start(p.p);
  for (int i = 0; i < 3; ++i) loudBlock();
  ValidateRect(child(), nullptr);
  tick();
  EXPECT_EQ(toProcessor.forwarded, 2);
  EXPECT_EQ(c->acceptedTicket, 2);
  for (int v = 0; v < 4; ++v)
    EXPECT_GT(c->voiceLevels[static_cast<std::size_t>(v)], 0.0f) << "voice " << v + 1;
  for (const VoiceVisual& vis : editor->visuals)
    EXPECT_EQ(vis.level, 0.0f) << "levels stamped after the tick";
  const RECT pending = updateRect();
  EXPECT_TRUE(IsRectEmpty(&pending)) << show(pending);

  // A later tick finds them fresh.
  testNow = GetTickCount64();
  tick();
  EXPECT_EQ(c->acceptedTicket, 3);
  for (int v = 0; v < 3; ++v)
    EXPECT_GT(editor->visuals[static_cast<std::size_t>(v)].level, 0.0f) << "voice " << v + 1;
  EXPECT_EQ(editor->visuals[3].level, 0.0f) << "a disabled voice stays dark";
  const RECT field{0, 51, 648, 284};
  EXPECT_TRUE(sameRect(updateRect(), field)) << show(updateRect());
}

}  // namespace
}  // namespace mirravox::test
