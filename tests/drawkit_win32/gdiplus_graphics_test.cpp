// The GDI+ backend: the drawing interface's pixel probes (drawkit_backends/probes.h) run
// against an off-screen GDI+ bitmap, and what only GDI+ has: starting and shutting it
// down, the graphics' rendering modes, font families, and copying the frame to a device
// context.
#include <windows.h>

#include <objidl.h>

#include <gdiplus.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "drawkit/gdiplus_graphics.h"
#include "drawkit_backends/probes.h"
#include "editor/artwork/artwork.h"

namespace {

using drawing_probes::hex;
using drawing_probes::kSize;
using vantel::ui::Brush;
using vantel::ui::gdiplus::GdiplusGraphics;

bool underWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

constexpr const wchar_t* kReadoutFamily = L"VESTRAN Readout";

struct GdiplusBackend {
  using Surface = vantel::ui::gdiplus::Surface;
  using Picture = vantel::ui::gdiplus::Picture;
  using Fonts = vantel::ui::gdiplus::Fonts;

  static void startSuite() { ASSERT_TRUE(vantel::ui::gdiplus::startup(token)); }
  static void stopSuite() { vantel::ui::gdiplus::shutdown(token); }
  static bool loadReadout(Fonts& fonts, const unsigned char* data, std::size_t size) {
    return fonts.loadReadout(data, size, kReadoutFamily);
  }

  static constexpr int kNoTarget = Gdiplus::InvalidParameter;
  static constexpr int kTextIndent = 3;
  // GDI+ under Wine fills shapes without anti-aliasing whatever the mode says, and takes
  // a radial brush's factors but paints without them.
  static bool smoothFills() { return !underWine(); }
  static bool radialFactors() { return !underWine(); }

  static inline std::uintptr_t token = 0;
};

using GdiplusTest = drawing_probes::DrawingProbes<GdiplusBackend>;

TEST_F(GdiplusTest, StartupGivesATokenAndShutdownClearsIt) {
  EXPECT_NE(GdiplusBackend::token, 0u);
  // A second start-up nests inside the running one.
  std::uintptr_t inner = 0;
  ASSERT_TRUE(vantel::ui::gdiplus::startup(inner));
  EXPECT_NE(inner, 0u);
  vantel::ui::gdiplus::shutdown(inner);
  EXPECT_EQ(inner, 0u);
  vantel::ui::gdiplus::shutdown(inner);  // nothing to do
  EXPECT_EQ(inner, 0u);
}

TEST_F(GdiplusTest, SurfaceGraphicsAntiAliasShapesAndText) {
  GdiplusGraphics g = surface.graphics();
  ASSERT_TRUE(g.valid());
  Gdiplus::SmoothingMode smoothing{};
  Gdiplus::TextRenderingHint hint{};
  ASSERT_EQ(Gdiplus::DllExports::GdipGetSmoothingMode(g.native(), &smoothing), Gdiplus::Ok);
  ASSERT_EQ(Gdiplus::DllExports::GdipGetTextRenderingHint(g.native(), &hint), Gdiplus::Ok);
  EXPECT_EQ(smoothing, Gdiplus::SmoothingModeAntiAlias);
  EXPECT_EQ(hint, Gdiplus::TextRenderingHintAntiAliasGridFit);
}

TEST_F(GdiplusTest, FontsRefuseAFamilyTheFileDoesNotHoldAndKeepTheLoadedOne) {
  GdiplusBackend::Fonts fonts;
  const unsigned char* font = vantel::ui::artwork::vestranReadout;
  const std::size_t size = vantel::ui::artwork::vestranReadoutSize;
  EXPECT_FALSE(fonts.loadReadout(font, size, L"No Such Family"));
  EXPECT_FALSE(fonts.hasReadout());
  ASSERT_TRUE(fonts.loadReadout(font, size, kReadoutFamily)) << fonts.lastStatus;
  const auto* first = fonts.readout();
  EXPECT_FALSE(fonts.loadReadout(font, size, L"No Such Family"));
  EXPECT_EQ(fonts.readout(), first);
}

// --- presenting --------------------------------------------------------------------------

TEST_F(GdiplusTest, PresentCopiesThePixelRectangleToTheSamePlaceOfTheDc) {
  {
    // One colour where the copy goes, another around it, and a transparent corner.
    GdiplusGraphics g = surface.graphics();
    g.fillRectangle({0, 0, 64, 60}, Brush::solid(0xFF102030));
    g.fillRectangle({0, 60, 60, 4}, Brush::solid(0xFF102030));
    g.fillRectangle({10, 12, 20, 28}, Brush::solid(0xFF204060));
    g.fillRectangle({50, 50, 8, 8}, Brush::solid(0xFF204060));
  }
  ASSERT_EQ(surface.pixel(62, 62), 0u);
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kSize;
  info.bmiHeader.biHeight = -kSize;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  HGDIOBJ old = SelectObject(dc, dib);
  auto* px = static_cast<std::uint32_t*>(bits);
  for (int i = 0; i < kSize * kSize; ++i) px[i] = 0x00ABCDEF;

  surface.present(dc, 10, 12, 30, 40);
  EXPECT_EQ(surface.lastStatus, 0);
  GdiFlush();
  const auto at = [&](int x, int y) { return px[y * kSize + x] & 0xFFFFFF; };
  EXPECT_EQ(hex(at(10, 12)), hex(0x204060));
  EXPECT_EQ(hex(at(29, 39)), hex(0x204060));
  EXPECT_EQ(hex(at(20, 25)), hex(0x204060));
  EXPECT_EQ(hex(at(9, 20)), hex(0xABCDEF));
  EXPECT_EQ(hex(at(30, 20)), hex(0xABCDEF));
  EXPECT_EQ(hex(at(20, 11)), hex(0xABCDEF));
  EXPECT_EQ(hex(at(20, 40)), hex(0xABCDEF));

  // A rectangle reaching past the bitmap is cut to it. Pixels are copied, not blended:
  // the transparent corner arrives as black.
  surface.present(dc, 50, 50, 500, 500);
  GdiFlush();
  EXPECT_EQ(hex(at(55, 55)), hex(0x204060));
  EXPECT_EQ(hex(at(63, 63)), hex(0));
  EXPECT_EQ(hex(at(49, 63)), hex(0xABCDEF));
  EXPECT_EQ(surface.lastStatus, 0);

  SelectObject(dc, old);
  DeleteObject(dib);
  DeleteDC(dc);
}

}  // namespace

namespace drawing_probes {
INSTANTIATE_TYPED_TEST_SUITE_P(Gdiplus, DrawingProbes, GdiplusBackend);
}  // namespace drawing_probes
