// The GDI+ backend: the drawing interface's pixel probes (drawkit_backends/probes.h) run
// against an off-screen GDI+ bitmap, and what only GDI+ has: starting and shutting it
// down, the graphics' rendering modes, font families, and copying the frame to a device
// context.
#include <windows.h>

#include <objidl.h>

#include <gdiplus.h>
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "drawkit/gdiplus_graphics.h"
#include "drawkit/live_objects.h"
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
  static bool smoothFills() { return true; }  // under Wine too: the backend smooths shapes itself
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
    // (Pixel centres on whole coordinates: a rectangle from -0.5 covers pixel 0 exactly.)
    g.fillRectangle({-0.5f, -0.5f, 64, 60}, Brush::solid(0xFF102030));
    g.fillRectangle({-0.5f, 59.5f, 60, 4}, Brush::solid(0xFF102030));
    g.fillRectangle({9.5f, 11.5f, 20, 28}, Brush::solid(0xFF204060));
    g.fillRectangle({49.5f, 49.5f, 8, 8}, Brush::solid(0xFF204060));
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

// The live counts as one printable value.
std::array<long, 5> counted() {
  const vantel::ui::LiveObjects n = vantel::ui::liveObjects();
  return {n.platform, n.faces, n.fonts, n.surfaces, n.images};
}
enum { kPlatform, kFaces, kFonts, kSurfaces, kImages };

TEST_F(GdiplusTest, LiveCountsFollowWhatIsMadeAndDeleted) {
  using drawing_probes::kAll;
  using drawing_probes::kPng;
  using vantel::ui::TextStyle;
  using vantel::ui::gdiplus::Fonts;
  using vantel::ui::gdiplus::Picture;
  using vantel::ui::gdiplus::Surface;
  const std::array<long, 5> before = counted();
  EXPECT_GE(before[kPlatform], 1);  // the suite's start-up
  std::uintptr_t inner = 0;
  ASSERT_TRUE(vantel::ui::gdiplus::startup(inner));
  EXPECT_EQ(counted()[kPlatform], before[kPlatform] + 1);
  {
    Fonts fonts;
    const unsigned char* font = vantel::ui::artwork::vestranReadout;
    const std::size_t size = vantel::ui::artwork::vestranReadoutSize;
    ASSERT_TRUE(fonts.loadReadout(font, size, L"VESTRAN Readout"));
    EXPECT_EQ(counted()[kFaces], before[kFaces] + 1);
    EXPECT_EQ(counted()[kFonts], before[kFonts] + 1);
    // A second load replaces the first collection and family; failing ones leave nothing.
    ASSERT_TRUE(fonts.loadReadout(font, size, L"VESTRAN Readout"));
    EXPECT_FALSE(fonts.loadReadout(font, size, L"No Such Family"));
    EXPECT_FALSE(fonts.loadReadout(font, 200, L"VESTRAN Readout"));
    EXPECT_EQ(counted()[kFaces], before[kFaces] + 1);
    EXPECT_EQ(counted()[kFonts], before[kFonts] + 1);

    const std::unique_ptr<Picture> picture = Picture::fromPng(kPng, sizeof kPng);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(counted()[kImages], before[kImages] + 1);
    Surface other;
    ASSERT_TRUE(other.ensure(8, 8));
    ASSERT_TRUE(other.ensure(16, 8));  // the first goes
    EXPECT_EQ(counted()[kSurfaces], before[kSurfaces] + 1);
    {
      // Text makes a family and a font for the call; pixels a bitmap.
      GdiplusGraphics g = surface.graphics(&fonts);
      const std::uint32_t pixels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF};
      g.drawPixels(pixels, 2, 2, kAll, {0, 0, 2, 2});
      g.drawImage(*picture, {0, 0, 8, 8});
      TextStyle readout;
      readout.face = TextStyle::Face::Readout;
      g.drawText(L"-12.5", kAll, readout, 0xFFFFFFFF);
      g.drawText(L"Direct", kAll, TextStyle{}, 0xFFFFFFFF);
      EXPECT_EQ(g.lastStatus, 0);
    }
    EXPECT_EQ(counted()[kSurfaces], before[kSurfaces] + 1);
    EXPECT_EQ(counted()[kFaces], before[kFaces] + 1);
    EXPECT_EQ(counted()[kFonts], before[kFonts] + 1);
  }
  vantel::ui::gdiplus::shutdown(inner);
  EXPECT_EQ(counted(), before);
}

}  // namespace

namespace drawing_probes {
INSTANTIATE_TYPED_TEST_SUITE_P(Gdiplus, DrawingProbes, GdiplusBackend);
}  // namespace drawing_probes
