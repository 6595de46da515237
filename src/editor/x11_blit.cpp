#include "editor/x11_blit.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace mirravox {

namespace {

// The pixmap format's bits per pixel for `depth`, 0 when the server has none.
int bitsPerPixel(const xcb_setup_t* setup, std::uint8_t depth) noexcept {
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
    if (f.data->depth == depth) return f.data->bits_per_pixel;
  }
  return 0;
}

}  // namespace

bool X11Blitter::setUp(xcb_connection_t* connection, xcb_window_t window, const xcb_visualtype_t* visual,
                       bool useShm) noexcept {
  release();
  if (!connection || !window || !visual) return false;
  // The frame's bytes are B, G, R, A: a 32-bit little-endian pixel with red in bits 16-23.
  if constexpr (std::endian::native != std::endian::little) return false;
  if (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR && visual->_class != XCB_VISUAL_CLASS_DIRECT_COLOR)
    return false;
  if (visual->red_mask != 0xFF0000u || visual->green_mask != 0xFF00u || visual->blue_mask != 0xFFu)
    return false;
  const xcb_setup_t* setup = xcb_get_setup(connection);
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
  auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
  if (!geometry) return false;
  const std::uint8_t windowDepth = geometry->depth;
  std::free(geometry);
  if ((windowDepth != 24 && windowDepth != 32) || bitsPerPixel(setup, windowDepth) != 32) return false;

  const xcb_gcontext_t context = xcb_generate_id(connection);
  const std::uint32_t noExposures = 0;
  xcb_generic_error_t* error = xcb_request_check(
      connection,
      xcb_create_gc_checked(connection, context, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures));
  if (error) {
    std::free(error);
    return false;
  }
  conn = connection;
  target = window;
  gc = context;
  depth = windowDepth;
  shmWanted = false;
  if (useShm) {
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(conn, &xcb_shm_id);
    if (shm && shm->present) {
      auto* version = xcb_shm_query_version_reply(conn, xcb_shm_query_version(conn), nullptr);
      shmWanted = version != nullptr;
      std::free(version);
    }
  }
  return true;
}

bool X11Blitter::attachSegment(std::size_t bytes) noexcept {
  detachSegment(true);
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return false;
  void* mapped = shmat(id, nullptr, 0);
  if (mapped == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    return false;
  }
  const std::uint32_t segment = xcb_generate_id(conn);
  xcb_generic_error_t* error =
      xcb_request_check(conn, xcb_shm_attach_checked(conn, segment, static_cast<std::uint32_t>(id), 1));
  // Marked for removal at once: the memory goes when both sides have detached, even if
  // this process ends without doing so.
  shmctl(id, IPC_RMID, nullptr);
  if (error) {  // a server on another machine cannot reach our memory
    std::free(error);
    shmdt(mapped);
    return false;
  }
  shmSegment = segment;
  shmData = static_cast<unsigned char*>(mapped);
  shmSize = bytes;
  return true;
}

void X11Blitter::detachSegment(bool connectionAlive) noexcept {
  if (shmPending && connectionAlive) std::free(xcb_get_input_focus_reply(conn, shmFence, nullptr));
  shmPending = false;
  if (shmSegment && connectionAlive) {
    xcb_shm_detach(conn, shmSegment);
    // The server must have let go of the memory before it is unmapped here.
    std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
  }
  if (shmData) shmdt(shmData);
  shmSegment = 0;
  shmData = nullptr;
  shmSize = 0;
}

void X11Blitter::copy(const unsigned char* pixels, int stride, int left, int top, int right,
                      int bottom) noexcept {
  if (!conn || !pixels || right <= left || bottom <= top || left < 0 || top < 0) return;
  const int width = right - left, height = bottom - top;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  const std::size_t bytes = rowBytes * static_cast<std::size_t>(height);
  if (shmWanted) {
    if (shmSize < bytes && !attachSegment(bytes)) shmWanted = false;  // from now on, PutImage
  }
  if (shmWanted && shmSegment) {
    // The server reads the segment when it gets to the request: wait until it has done so
    // for the last copy (it has long since, one timer period later) before writing again.
    if (shmPending) std::free(xcb_get_input_focus_reply(conn, shmFence, nullptr));
    for (int y = 0; y < height; ++y) {
      std::memcpy(shmData + static_cast<std::size_t>(y) * rowBytes,
                  pixels + static_cast<std::size_t>(top + y) * static_cast<std::size_t>(stride) +
                      static_cast<std::size_t>(left) * 4,
                  rowBytes);
    }
    xcb_shm_put_image(conn, target, gc, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                      0, 0, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                      static_cast<std::int16_t>(left), static_cast<std::int16_t>(top), depth,
                      XCB_IMAGE_FORMAT_Z_PIXMAP, 0, shmSegment, 0);
    shmFence = xcb_get_input_focus(conn);
    shmPending = true;
    return;
  }
  putImage(pixels, stride, left, top, width, height);
}

void X11Blitter::putImage(const unsigned char* pixels, int stride, int left, int top, int width,
                          int height) noexcept {
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  // A request holds at most the server's maximum length (in 4-byte units), less its header.
  const std::size_t limit = static_cast<std::size_t>(xcb_get_maximum_request_length(conn)) * 4;
  constexpr std::size_t kHeader = 24;
  if (limit <= kHeader + rowBytes) return;  // not even one row fits: nothing sensible to send
  const int band = static_cast<int>(std::min<std::size_t>((limit - kHeader) / rowBytes, 1024));
  const bool packed = static_cast<std::size_t>(stride) == rowBytes;
  if (!packed) {
    try {
      rows.resize(rowBytes * static_cast<std::size_t>(std::min(band, height)));
    } catch (...) {
      return;
    }
  }
  for (int y = 0; y < height; y += band) {
    const int n = std::min(band, height - y);
    const unsigned char* from = pixels +
                                static_cast<std::size_t>(top + y) * static_cast<std::size_t>(stride) +
                                static_cast<std::size_t>(left) * 4;
    if (!packed) {
      for (int r = 0; r < n; ++r)
        std::memcpy(rows.data() + static_cast<std::size_t>(r) * rowBytes,
                    from + static_cast<std::size_t>(r) * stride, rowBytes);
      from = rows.data();
    }
    xcb_put_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, target, gc, static_cast<std::uint16_t>(width),
                  static_cast<std::uint16_t>(n), static_cast<std::int16_t>(left),
                  static_cast<std::int16_t>(top + y), 0, depth,
                  static_cast<std::uint32_t>(rowBytes * static_cast<std::size_t>(n)), from);
  }
}

void X11Blitter::release(bool connectionAlive) noexcept {
  if (conn) {  // a segment exists only while a connection is held
    detachSegment(connectionAlive);
    if (gc && connectionAlive) xcb_free_gc(conn, gc);
  }
  conn = nullptr;
  target = 0;
  gc = 0;
  shmWanted = false;
  std::vector<unsigned char>().swap(rows);
}

}  // namespace mirravox
