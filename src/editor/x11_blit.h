// Copies rectangles of the editor's frame into its X11 window, and nothing more than the
// rectangle: through the MIT shared-memory extension when the server offers it to this
// client (no pixel crosses the socket), else with PutImage requests in bands (remote
// displays). The frame is opaque 32-bit pixels laid out as B, G, R, A bytes (Cairo's
// ARGB32 on a little-endian machine); windows whose pixel format differs are not
// served (`setUp` says so) and are left to another way of copying.
// Thread contract: the thread that owns the connection.
#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mirravox {

class X11Blitter {
 public:
  X11Blitter() noexcept = default;
  X11Blitter(const X11Blitter&) = delete;
  X11Blitter& operator=(const X11Blitter&) = delete;
  ~X11Blitter() { release(); }

  // Prepares copies into `window`, whose visual is `visual`. False when the window's
  // pixels do not take the frame's bytes as they are (nothing is then held). `useShm`
  // false keeps to PutImage (tests of the plain path).
  bool setUp(xcb_connection_t* connection, xcb_window_t window, const xcb_visualtype_t* visual,
             bool useShm = true) noexcept;
  // Copies [left, right) x [top, bottom) of the frame (rows `stride` bytes apart, pixel
  // (0, 0) at `pixels`) to the same place in the window. Does not flush the connection.
  void copy(const unsigned char* pixels, int stride, int left, int top, int right, int bottom) noexcept;
  // Lets go of the graphics context and the shared segment; call before the connection
  // closes (after it broke, only the local memory is freed).
  void release(bool connectionAlive = true) noexcept;

  bool ready() const noexcept { return conn != nullptr; }
  bool sharedMemory() const noexcept { return shmSegment != 0; }

 private:
  bool attachSegment(std::size_t bytes) noexcept;
  void detachSegment(bool connectionAlive) noexcept;
  void putImage(const unsigned char* pixels, int stride, int left, int top, int width, int height) noexcept;

  xcb_connection_t* conn = nullptr;
  xcb_window_t target = 0;
  xcb_gcontext_t gc = 0;
  std::uint8_t depth = 0;
  bool shmWanted = false;
  // The shared segment: its server id, local mapping and size.
  std::uint32_t shmSegment = 0;
  unsigned char* shmData = nullptr;
  std::size_t shmSize = 0;
  bool shmPending = false;  // a copy was sent from the segment and may not be read yet
  xcb_get_input_focus_cookie_t shmFence{};
  std::vector<unsigned char> rows;  // packed rows for PutImage
};

}  // namespace mirravox
