// Copying frames into a real window, both ways the editor has: through shared memory
// and as PutImage requests. Only the rectangle asked for may change, and every pixel of
// it must arrive.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "editor/x11_blit.h"
#include "editor_x11/host.h"

namespace mirravox::test {
namespace {

constexpr int kWidth = 300, kHeight = 200;

xcb_visualtype_t* visualOf(xcb_screen_t* screen) {
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id == screen->root_visual) return v.data;
    }
  }
  return nullptr;
}

// A frame whose every pixel tells where it is and which frame it belongs to.
std::vector<std::uint32_t> frame(int number) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      pixels[static_cast<std::size_t>(y) * kWidth + x] =
          0xFF000000u | static_cast<std::uint32_t>(number * 40) << 16 | static_cast<std::uint32_t>(y) << 8 |
          static_cast<std::uint32_t>(x & 0xFF);
  return pixels;
}

class BlitTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.ok());
    window = xcb_generate_id(host.conn);
    const std::uint32_t black = host.screen->black_pixel;
    xcb_create_window(host.conn, XCB_COPY_FROM_PARENT, window, host.parent, 0, 0, kWidth, kHeight, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, host.screen->root_visual, XCB_CW_BACK_PIXEL, &black);
    xcb_map_window(host.conn, window);
    host.sync();
    ASSERT_TRUE(blitter.setUp(host.conn, window, visualOf(host.screen), GetParam()));
    EXPECT_EQ(blitter.sharedMemory(), false);  // the segment comes with the first copy
  }
  void TearDown() override { blitter.release(); }
  void copy(const std::vector<std::uint32_t>& pixels, int left, int top, int right, int bottom) {
    blitter.copy(reinterpret_cast<const unsigned char*>(pixels.data()), kWidth * 4, left, top, right, bottom);
    xcb_flush(host.conn);
    host.sync();
  }

  X11Host host{kWidth + 20, kHeight + 20};
  xcb_window_t window = 0;
  X11Blitter blitter;
};

TEST_P(BlitTest, OnlyTheRectangleArrivesAndAllOfIt) {
  const auto first = frame(1), second = frame(2), third = frame(3);
  copy(first, 0, 0, kWidth, kHeight);  // the whole frame: rows go as they are
  EXPECT_EQ(blitter.sharedMemory(), GetParam());
  copy(second, 37, 20, 251, 121);  // a part: rows cut out of the frame
  // A third copy reuses the segment: the second one's pixels stay where they landed.
  copy(third, 5, 150, 60, 190);
  const std::vector<std::uint32_t> seen = host.pixels(window, kWidth, kHeight);
  ASSERT_EQ(seen.size(), first.size());
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool inSecond = x >= 37 && x < 251 && y >= 20 && y < 121;
      const bool inThird = x >= 5 && x < 60 && y >= 150 && y < 190;
      const auto& from = inThird ? third : inSecond ? second : first;
      const std::size_t i = static_cast<std::size_t>(y) * kWidth + x;
      if (seen[i] != (from[i] & 0xFFFFFF) && ++wrong <= 5)
        ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << seen[i] << " for "
                      << (from[i] & 0xFFFFFF);
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST_P(BlitTest, RectanglesOutsideTheFrameOrEmptyAreIgnored) {
  const auto first = frame(1), second = frame(2);
  copy(first, 0, 0, kWidth, kHeight);
  copy(second, 10, 10, 10, 50);  // empty
  copy(second, 50, 40, 20, 60);  // reversed
  copy(second, -5, 0, 20, 20);   // before the frame
  const std::vector<std::uint32_t> seen = host.pixels(window, kWidth, kHeight);
  ASSERT_EQ(seen.size(), first.size());
  for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], first[i] & 0xFFFFFF) << "pixel " << i;
}

INSTANTIATE_TEST_SUITE_P(SharedMemoryAndRequests, BlitTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "SharedMemory" : "PutImage";
                         });

}  // namespace
}  // namespace mirravox::test
