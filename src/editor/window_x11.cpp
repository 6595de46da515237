// The editor's X11 child window: a thin adapter that turns X events into the editor's
// events and implements its window services over XCB, on the host's run loop.
//
// The window has a connection of its own. XCB reports errors as values and never ends
// the process, so nothing process-wide (Xlib's error handlers) is touched, and a
// server that goes away only stops the window. The host's IRunLoop, asked for through
// the plug frame, calls the editor back: an event handler on the connection's file
// descriptor drains and dispatches every queued event, and a 20 ms timer drives the
// editor's tick. Frames are composed in an off-screen Cairo surface and only the dirty
// rectangle is copied to the window: through shared memory where the server allows it,
// else as PutImage requests (X11Blitter); windows of unusual pixel formats get the copy
// through a cairo-xcb surface.
//
// The window announces XEmbed (version 0, mapped) for hosts that embed by that
// protocol, and follows the focus and activation messages such a host sends; hosts that
// send none see the window behave just the same.
//
// Thread contract: the host's user-interface thread only (the run loop's thread).
#include <cairo-xcb.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "drawkit/cairo_graphics.h"
#include "editor/artwork/artwork.h"
#include "editor/editor.h"
#include "editor/file_dialog_linux.h"
#include "editor/keycodes.h"
#include "editor/screen_scale.h"
#include "editor/x11_blit.h"
#include "pluginterfaces/gui/iplugview.h"

namespace mirravox {

namespace {

using namespace Steinberg;
namespace vcairo = vantel::ui::cairo;

constexpr Linux::TimerInterval kTimerMillis = 20;
constexpr std::uint32_t kDoubleClickMillis = 500;
constexpr int kDoubleClickSlop = 2;             // pixels either way, as a 4 x 4 box around the first click
constexpr std::uint16_t kGripCursorGlyph = 14;  // the cursor font's bottom-right corner

// XEmbed: the protocol version and flags the window announces, and the messages it
// understands (the embedder's side of the conversation).
namespace xembed {
constexpr std::uint32_t Version = 0, FlagMapped = 1;
constexpr std::uint32_t EmbeddedNotify = 0, WindowActivate = 1, WindowDeactivate = 2, FocusIn = 4,
                        FocusOut = 5;
}  // namespace xembed

// Key symbols the editor understands (X11 keysym values).
namespace keysym {
constexpr std::uint32_t BackSpace = 0xff08, Tab = 0xff09, Return = 0xff0d, Escape = 0xff1b, Home = 0xff50,
                        Left = 0xff51, Up = 0xff52, Right = 0xff53, Down = 0xff54, Prior = 0xff55,
                        Next = 0xff56, Menu = 0xff67, KpEnter = 0xff8d, KpHome = 0xff95, KpLeft = 0xff96,
                        KpUp = 0xff97, KpRight = 0xff98, KpDown = 0xff99, KpPrior = 0xff9a, KpNext = 0xff9b,
                        KpAdd = 0xffab, KpSeparator = 0xffac, KpSubtract = 0xffad, KpDecimal = 0xffae,
                        Kp0 = 0xffb0, Kp9 = 0xffb9, F10 = 0xffc7, LeftTab = 0xfe20, Space = 0x20;
}

class X11Window;

// What the host's run loop holds: counted on its own, so the host may keep it (and
// even call it) after the window is gone; it then does nothing.
class RunLoopLink final : public Linux::IEventHandler, public Linux::ITimerHandler, public Ref<RunLoopLink> {
 public:
  explicit RunLoopLink(X11Window* window) noexcept : owner(window) {}

  MIRRAVOX_QUERY({Linux::IEventHandler_iid, static_cast<Linux::IEventHandler*>(this)},
                 {Linux::ITimerHandler_iid, static_cast<Linux::ITimerHandler*>(this)},
                 {FUnknown_iid, static_cast<Linux::IEventHandler*>(this)})
  MIRRAVOX_COUNTED

  void PLUGIN_API onFDIsSet(Linux::FileDescriptor fd) noexcept override;
  void PLUGIN_API onTimer() noexcept override;

  X11Window* owner;  // null once the window is closed

 private:
  friend class Ref<RunLoopLink>;
  ~RunLoopLink() = default;
  template <typename Work>
  void call(Work work) noexcept;
};

// The drawing resources of one attachment, and the window while it is open.
struct Drawing {
  vcairo::Surface backBuffer;
  const vcairo::Fonts* fonts = nullptr;  // the process's (processFonts)
  vcairo::ShapeCache shapes;             // coverage of shapes that keep their outline from frame to frame
  std::unique_ptr<vcairo::Picture> logo;
  X11Window* window = nullptr;
};

// The faces every editor of the process draws with: the readout face loaded from the
// embedded font at the first attach, the system faces matched when first drawn, all kept
// for the life of the process (one set, never destroyed, so nothing runs at exit). Faces
// made for each attach would each stay alive in Cairo's font caches, with a copy of the
// font file and their glyphs, long after the window closed. Null when memory ran out.
const vcairo::Fonts* processFonts() noexcept {
  static const vcairo::Fonts* const fonts = [] {
    auto* made = new (std::nothrow) vcairo::Fonts;
    namespace art = vantel::ui::artwork;
    if (made) made->loadReadout(art::vestranReadout, art::vestranReadoutSize);  // failing: system bold
    return made;
  }();
  return fonts;
}

Drawing* drawingOf(Editor& editor) noexcept { return static_cast<Drawing*>(editor.drawing); }

class X11Window final : public EditorWindow {
 public:
  X11Window(Editor& owner, xcb_connection_t* connection) noexcept : editor(owner), conn(connection) {}

  void invalidate() noexcept override { addDirty(0, 0, width, height); }
  bool capture() noexcept override;
  bool hasCapture() const noexcept override { return grabbed; }
  void releaseCapture() noexcept override;
  void takeFocus() noexcept override {
    if (!usable()) return;
    xcb_set_input_focus(conn, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    xcb_flush(conn);
  }
  // The focus ring shows while the window has the focus and the host's top-level window
  // is active (as far as an XEmbed host tells).
  bool hasFocus() const noexcept override { return focused && active; }
  void invalidatePixels(int left, int top, int right, int bottom) noexcept override {
    addDirty(left, top, right, bottom);
  }
  void clientSize(int& w, int& h) const noexcept override {
    w = width;
    h = height;
  }
  bool trackLeave() noexcept override {
    leaveArmed = true;
    return true;
  }
  bool resize(int w, int h) noexcept override;
  double systemScale() const noexcept override { return screenScale; }
  std::uintptr_t nativeHandle() const noexcept override { return window; }
  void releaseTransportKey() noexcept override;
  FileChoice chooseFile(bool save, const std::filesystem::path& directory,
                        std::filesystem::path& chosen) noexcept override;
  void close() noexcept override;

  // Sets up the window under `parent`; false leaves the connection for the caller.
  bool create(xcb_window_t parent, IPlugFrame* frame) noexcept;
  void drain() noexcept;  // dispatches every queued event, then paints what is dirty
  void tick() noexcept;   // the editor's timer tick, then paints what is dirty
  bool dispatch(bool read) noexcept;
  void settle() noexcept;
  void paintDirty() noexcept;
  static void keepPainted(void* context) noexcept;

  Editor& editor;
  int depth = 0;        // run loop callbacks in progress (re-entrant calls nest)
  bool closed = false;  // close() ran; the object goes when the outermost callback ends

 private:
  bool usable() const noexcept { return !closed && !broken && !gone; }
  void handle(const xcb_generic_event_t* event) noexcept;
  void buttonPress(const xcb_button_press_event_t& e) noexcept;
  void buttonRelease(const xcb_button_release_event_t& e) noexcept;
  void motion(const xcb_motion_notify_event_t& e) noexcept;
  void keyPress(const xcb_key_press_event_t& e) noexcept;
  void forwardSpace(const xcb_key_press_event_t& e, bool press) noexcept;
  Editor::Pointer pointer(int x, int y, int rootX, int rootY, std::uint16_t state, bool left) const noexcept;
  std::uint32_t symbolOf(xcb_keycode_t code, std::uint16_t state) const noexcept;
  void loadKeyboard() noexcept;
  void addDirty(int left, int top, int right, int bottom) noexcept;
  void present(int left, int top, int right, int bottom) noexcept;
  bool viewable() noexcept;
  void connectionLost() noexcept;
  void unregister() noexcept;
  void updateCursor(int x, int y) noexcept;
  xcb_atom_t atom(const char* name) noexcept;
  void announceXembed() noexcept;
  void xembedMessage(const xcb_client_message_event_t& e) noexcept;
  xcb_window_t focusHolder() noexcept;

  xcb_connection_t* conn;
  xcb_window_t window = 0, parentWindow = 0;
  xcb_visualtype_t* visual = nullptr;
  xcb_cursor_t gripCursor = 0;
  X11Blitter blitter;                 // copies frames into the window where its format allows
  cairo_surface_t* target = nullptr;  // else the window, for Cairo
  Linux::IRunLoop* loop = nullptr;    // counted
  RunLoopLink* link = nullptr;        // counted
  bool eventRegistered = false, timerRegistered = false;
  int width = 0, height = 0;
  bool broken = false;  // the connection failed (the server went away)
  bool gone = false;    // the window was destroyed from outside (its parent went)
  bool focused = false, grabbed = false, leaveArmed = false, wasViewable = false, gripShown = false;
  // XEmbed: the message type, and whether the host's top-level window is active (true
  // until a host says otherwise).
  xcb_atom_t xembedAtom = XCB_ATOM_NONE;
  bool active = true;
  bool dirty = false;
  int dirtyLeft = 0, dirtyTop = 0, dirtyRight = 0, dirtyBottom = 0;
  // Double clicks: X reports single presses only.
  std::uint32_t lastPressTime = 0;
  int lastPressX = 0, lastPressY = 0;
  bool lastPressCounts = false;  // the last press may start a double click
  // The space key forwarded to the host's window and awaiting its release.
  bool spaceDown = false;
  xcb_key_press_event_t spaceEvent{};
  // Keyboard mapping: keysyms per keycode from the first keycode on.
  std::vector<xcb_keysym_t> keysyms;
  int firstKeycode = 0, keysymsPerKeycode = 0;

  // The system's content scale factor, from the server's Xft.dpi when the window is made.
  double screenScale = 1;
};

// ---- Run loop callbacks ----

// The host may release or remove the view inside any callback: the view stays alive
// until the callback is done (unless it is already being destroyed), and the window
// object until the outermost callback of its window is done.
template <typename Work>
void RunLoopLink::call(Work work) noexcept {
  X11Window* w = owner;
  if (!w) return;  // timers or events after the window closed: nothing to do
  KeepAlive<RunLoopLink> self(*this);
  Editor& editor = w->editor;
  const bool hold = editor.refCount() > 0;
  if (hold) editor.addRef();
  ++w->depth;
  work(*w);
  if (--w->depth == 0 && w->closed) delete w;
  if (hold) editor.release();  // may destroy the view, and with it an open window
}

void PLUGIN_API RunLoopLink::onFDIsSet(Linux::FileDescriptor) noexcept {
  call([](X11Window& w) { w.drain(); });
}

void PLUGIN_API RunLoopLink::onTimer() noexcept {
  call([](X11Window& w) { w.tick(); });
}

// ---- Setting up and closing ----

// The content scale factor desktop toolkits use on this server: the resource Xft.dpi of
// the resource database the first screen's root window carries (RESOURCE_MANAGER), as
// dpi / 96 in steps of 0.25; 1 when it is not set.
double serverScale(xcb_connection_t* conn) noexcept {
  constexpr std::uint32_t kChunk = 16384, kMostChunks = 16;  // in 32-bit units: up to 1 MiB
  const xcb_screen_t* first = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
  if (!first) return 1;
  try {
    std::string resources;
    for (std::uint32_t chunk = 0; chunk < kMostChunks; ++chunk) {
      auto* reply = xcb_get_property_reply(conn,
                                           xcb_get_property(conn, 0, first->root, XCB_ATOM_RESOURCE_MANAGER,
                                                            XCB_ATOM_STRING, chunk * kChunk, kChunk),
                                           nullptr);
      if (!reply) break;
      const bool more = reply->format == 8 && reply->bytes_after > 0;
      if (reply->format == 8)
        resources.append(static_cast<const char*>(xcb_get_property_value(reply)),
                         static_cast<std::size_t>(xcb_get_property_value_length(reply)));
      std::free(reply);
      if (!more) break;
    }
    const double dpi = screen::xftDpi(resources);
    return dpi > 0 ? screen::scaleForDpi(dpi) : 1;
  } catch (...) {
    return 1;
  }
}

xcb_visualtype_t* findVisual(const xcb_setup_t* setup, xcb_visualid_t id) noexcept {
  for (auto screens = xcb_setup_roots_iterator(setup); screens.rem; xcb_screen_next(&screens)) {
    for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem;
         xcb_depth_next(&depths)) {
      for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
           xcb_visualtype_next(&visuals)) {
        if (visuals.data->visual_id == id) return visuals.data;
      }
    }
  }
  return nullptr;
}

bool X11Window::create(xcb_window_t parent, IPlugFrame* frame) noexcept {
  if (!frame) return false;
  void* found = nullptr;
  if (frame->queryInterface(Linux::IRunLoop_iid, &found) != kResultOk || !found) return false;
  loop = static_cast<Linux::IRunLoop*>(found);

  // The parent must be a window (a pixmap or a stale id answers with an error).
  xcb_generic_error_t* error = nullptr;
  auto* attributes = xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, parent), &error);
  std::free(error);
  if (!attributes) return false;
  const xcb_visualid_t visualId = attributes->visual;
  std::free(attributes);
  visual = findVisual(xcb_get_setup(conn), visualId);
  if (!visual) return false;
  parentWindow = parent;
  screenScale = serverScale(conn);

  window = xcb_generate_id(conn);
  width = editor.width;
  height = editor.height;
  const std::uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_BIT_GRAVITY | XCB_CW_EVENT_MASK;
  const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, XCB_GRAVITY_NORTH_WEST,
                                  XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                                      XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
                                      XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW |
                                      XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                      XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  error = xcb_request_check(
      conn, xcb_create_window_checked(conn, XCB_COPY_FROM_PARENT, window, parent, 0, 0,
                                      static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, mask, values));
  if (error) {
    std::free(error);
    window = 0;
    return false;
  }
  static const char kWindowName[] = "Pelluvan MIRRAVOX";
  xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      sizeof kWindowName - 1, kWindowName);
  announceXembed();

  // The resize grip's cursor, from the server's cursor font.
  const xcb_font_t font = xcb_generate_id(conn);
  xcb_open_font(conn, font, 6, "cursor");
  gripCursor = xcb_generate_id(conn);
  xcb_create_glyph_cursor(conn, gripCursor, font, font, kGripCursorGlyph, kGripCursorGlyph + 1, 0, 0, 0,
                          0xFFFF, 0xFFFF, 0xFFFF);
  xcb_close_font(conn, font);

  if (!blitter.setUp(conn, window, visual)) {
    target = cairo_xcb_surface_create(conn, window, visual, width, height);
    if (cairo_surface_status(target) != CAIRO_STATUS_SUCCESS) return false;
  }
  loadKeyboard();
  xcb_map_window(conn, window);
  if (xcb_flush(conn) <= 0) return false;

  link = new (std::nothrow) RunLoopLink(this);
  if (!link) return false;
  eventRegistered = loop->registerEventHandler(link, xcb_get_file_descriptor(conn)) == kResultOk;
  if (!eventRegistered) return false;
  timerRegistered = loop->registerTimer(link, kTimerMillis) == kResultOk;
  if (!timerRegistered) return false;
  dirty = false;
  invalidate();
  return true;
}

xcb_atom_t X11Window::atom(const char* name) noexcept {
  auto* reply = xcb_intern_atom_reply(
      conn, xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  if (!reply) return XCB_ATOM_NONE;
  const xcb_atom_t found = reply->atom;
  std::free(reply);
  return found;
}

// Hosts that embed by XEmbed read the window's _XEMBED_INFO (version, flags) as soon as
// they hear of the window, and some refuse it without one: the server has the property
// before `attached` returns.
void X11Window::announceXembed() noexcept {
  const xcb_atom_t info = atom("_XEMBED_INFO");
  xembedAtom = atom("_XEMBED");
  if (info == XCB_ATOM_NONE) return;
  const std::uint32_t data[] = {xembed::Version, xembed::FlagMapped};
  std::free(xcb_request_check(
      conn, xcb_change_property_checked(conn, XCB_PROP_MODE_REPLACE, window, info, info, 32, 2, data)));
}

void X11Window::unregister() noexcept {
  if (loop && link) {
    if (eventRegistered) loop->unregisterEventHandler(link);
    if (timerRegistered) loop->unregisterTimer(link);
  }
  eventRegistered = timerRegistered = false;
}

void X11Window::close() noexcept {
  if (closed) return;
  closed = true;
  if (Drawing* drawing = drawingOf(editor); drawing && drawing->window == this) drawing->window = nullptr;
  unregister();
  if (link) {
    link->owner = nullptr;
    link->release();
    link = nullptr;
  }
  if (loop) loop->release();
  loop = nullptr;
  if (!broken && !gone) {
    if (spaceDown) forwardSpace(spaceEvent, false);
    if (grabbed) xcb_ungrab_pointer(conn, XCB_CURRENT_TIME);
  }
  spaceDown = grabbed = false;
  blitter.release(!broken);
  if (target) {
    // Cairo keeps a device per connection; it must let go of this one before the
    // connection closes, or a later connection at the same address would find it.
    cairo_device_t* device = cairo_device_reference(cairo_surface_get_device(target));
    cairo_surface_destroy(target);
    target = nullptr;
    if (device) {
      cairo_device_finish(device);
      cairo_device_destroy(device);
    }
  }
  if (!broken) {
    if (window && !gone) xcb_destroy_window(conn, window);
    if (gripCursor) xcb_free_cursor(conn, gripCursor);
    // A round trip: the server has acted on everything (the key release sent to the
    // host's window above included) before the connection closes.
    std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
  }
  xcb_disconnect(conn);
  conn = nullptr;
  editor.windowDestroyed();  // ends the drags; may call the host
  if (depth == 0) delete this;
}

void X11Window::connectionLost() noexcept {
  if (broken) return;
  broken = true;
  // The descriptor stays readable for good: leave the run loop now, not at `removed`.
  unregister();
  grabbed = focused = spaceDown = false;
  editor.hidden();
}

// ---- Events ----

// Handles the events on the connection: with `read`, also those the server has sent
// since; without, only those already read into the connection's queue.
bool X11Window::dispatch(bool read) noexcept {
  bool any = false;
  while (!closed && !broken) {
    xcb_generic_event_t* event = read ? xcb_poll_for_event(conn) : xcb_poll_for_queued_event(conn);
    if (!event) break;
    any = true;
    handle(event);
    std::free(event);
  }
  return any;
}

void X11Window::drain() noexcept {
  dispatch(true);
  settle();
}

// Paints what is dirty before the run loop waits on the descriptor again. A request that
// waits for its reply (the tick's, a grab's, those made while painting) reads every
// event that came before the reply into the connection's queue, where the descriptor no
// longer shows it: such events are handled here, or they would wait for whatever the
// server sends next (a button release, say, for as long as the pointer rests).
void X11Window::settle() noexcept {
  while (!closed) {
    if (!broken && xcb_connection_has_error(conn)) connectionLost();
    if (closed) return;
    paintDirty();
    if (closed || broken || !dispatch(false)) return;
  }
}

void X11Window::tick() noexcept {
  if (broken) return;
  if (xcb_connection_has_error(conn)) {
    connectionLost();
    return;
  }
  const bool visible = viewable();
  if (closed) return;
  dispatch(false);  // what the round trip above read comes before the tick
  if (closed || broken) return;
  if (wasViewable && !visible) editor.hidden();
  wasViewable = visible;
  if (closed) return;
  editor.tickEditor(visible);
  settle();
}

// Whether the window and all its ancestors are mapped (a minimised or hidden host
// window unmaps them).
bool X11Window::viewable() noexcept {
  if (!usable()) return false;
  auto* attributes = xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, window), nullptr);
  if (!attributes) return false;
  const bool answer = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(attributes);
  return answer;
}

Editor::Pointer X11Window::pointer(int x, int y, int rootX, int rootY, std::uint16_t state,
                                   bool left) const noexcept {
  Editor::Pointer p;
  p.x = editor.designX(x);
  p.y = editor.designY(y);
  p.left = left;
  p.shift = (state & XCB_MOD_MASK_SHIFT) != 0;
  p.screenX = rootX;
  p.screenY = rootY;
  return p;
}

void X11Window::handle(const xcb_generic_event_t* event) noexcept {
  switch (event->response_type & 0x7F) {
    case 0:  // an error of a request sent without a check (a parent that went, say)
      break;
    case XCB_EXPOSE: {
      const auto& e = *reinterpret_cast<const xcb_expose_event_t*>(event);
      addDirty(e.x, e.y, e.x + e.width, e.y + e.height);
      break;
    }
    case XCB_BUTTON_PRESS:
      buttonPress(*reinterpret_cast<const xcb_button_press_event_t*>(event));
      break;
    case XCB_BUTTON_RELEASE:
      buttonRelease(*reinterpret_cast<const xcb_button_release_event_t*>(event));
      break;
    case XCB_MOTION_NOTIFY:
      motion(*reinterpret_cast<const xcb_motion_notify_event_t*>(event));
      break;
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY: {
      const auto& e = *reinterpret_cast<const xcb_leave_notify_event_t*>(event);
      if (e.mode == XCB_NOTIFY_MODE_UNGRAB && grabbed) {
        // Our grab ended without us (the window became unviewable, say).
        grabbed = false;
        editor.captureLost();
      } else if ((event->response_type & 0x7F) == XCB_LEAVE_NOTIFY &&
                 (e.mode == XCB_NOTIFY_MODE_NORMAL || e.mode == XCB_NOTIFY_MODE_UNGRAB) &&
                 e.detail != XCB_NOTIFY_DETAIL_INFERIOR && leaveArmed) {
        // While the pointer is grabbed its leaving is not reported; when the grab ends
        // outside the window, the leave comes then, marked as the grab's end.
        leaveArmed = false;
        editor.pointerLeave();
      }
      break;
    }
    case XCB_KEY_PRESS:
      keyPress(*reinterpret_cast<const xcb_key_press_event_t*>(event));
      break;
    case XCB_KEY_RELEASE: {
      const auto& e = *reinterpret_cast<const xcb_key_release_event_t*>(event);
      if (symbolOf(e.detail, e.state) == keysym::Space) forwardSpace(e, false);
      break;
    }
    case XCB_FOCUS_IN: {
      const auto& e = *reinterpret_cast<const xcb_focus_in_event_t*>(event);
      if (e.detail != XCB_NOTIFY_DETAIL_POINTER) focused = true;
      invalidate();
      break;
    }
    case XCB_FOCUS_OUT: {
      const auto& e = *reinterpret_cast<const xcb_focus_out_event_t*>(event);
      if (e.detail == XCB_NOTIFY_DETAIL_POINTER || e.detail == XCB_NOTIFY_DETAIL_INFERIOR) break;
      if (e.mode == XCB_NOTIFY_MODE_GRAB) break;  // a keyboard grab elsewhere gives the focus back
      focused = false;
      editor.focusLost();
      break;
    }
    case XCB_UNMAP_NOTIFY:
      if (reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window != window) break;
      wasViewable = false;
      editor.hidden();
      break;
    case XCB_CONFIGURE_NOTIFY: {
      const auto& e = *reinterpret_cast<const xcb_configure_notify_event_t*>(event);
      // The frame (and its back buffer) is never larger than the largest view, whatever
      // size others give the window.
      const SizeRules largest = SizeRules::at(Editor::kMaxScale);
      const int w = std::min<int>(e.width, largest.maxWidth), h = std::min<int>(e.height, largest.maxHeight);
      if (e.window != window || (w == width && h == height)) break;
      width = w;
      height = h;
      if (target) cairo_xcb_surface_set_size(target, width, height);
      invalidate();
      break;
    }
    case XCB_DESTROY_NOTIFY:
      if (reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window != window) break;
      // Destroyed with its parent: the view stays attached until the host removes it.
      gone = true;
      grabbed = focused = spaceDown = false;
      editor.hidden();
      break;
    case XCB_MAPPING_NOTIFY:
      if (reinterpret_cast<const xcb_mapping_notify_event_t*>(event)->request == XCB_MAPPING_KEYBOARD)
        loadKeyboard();
      break;
    case XCB_CLIENT_MESSAGE:
      xembedMessage(*reinterpret_cast<const xcb_client_message_event_t*>(event));
      break;
    default:
      break;
  }
}

// What an XEmbed host tells the window: its logical focus and whether the host's
// top-level window is active. Losing either while focused is a focus loss, as when the
// X focus itself goes. The embedding notice needs no answer; other messages are ignored.
void X11Window::xembedMessage(const xcb_client_message_event_t& e) noexcept {
  if (xembedAtom == XCB_ATOM_NONE || e.type != xembedAtom || e.format != 32 || e.window != window) return;
  switch (e.data.data32[1]) {
    case xembed::FocusIn:
      focused = true;
      break;
    case xembed::FocusOut:
      if (!focused) break;
      focused = false;
      if (active) editor.focusLost();
      break;
    case xembed::WindowActivate:
      active = true;
      break;
    case xembed::WindowDeactivate: {
      if (!active) break;
      // Hosts that relay every focus change of their window, whatever its detail, say
      // "deactivated" when this window takes the focus from theirs (on a press), and
      // when the pointer leaves their window while the focus follows the pointer.
      // Neither is a loss: with the focus here the host's window is as active as it
      // gets, and the pointer's crossings never end a gesture.
      const xcb_window_t holder = focusHolder();
      if (holder == window) return;
      active = false;
      if (focused && holder != XCB_INPUT_FOCUS_POINTER_ROOT) editor.focusLost();
      break;
    }
    case xembed::EmbeddedNotify:
    default:
      return;
  }
  if (!closed) invalidate();
}

// The window that has the server's keyboard focus: XCB_NONE, or
// XCB_INPUT_FOCUS_POINTER_ROOT while the focus follows the pointer.
xcb_window_t X11Window::focusHolder() noexcept {
  if (!usable()) return XCB_NONE;
  auto* reply = xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr);
  if (!reply) return XCB_NONE;
  const xcb_window_t holder = reply->focus;
  std::free(reply);
  return holder;
}

void X11Window::buttonPress(const xcb_button_press_event_t& e) noexcept {
  switch (e.detail) {
    case 1: {
      const bool near = std::abs(e.event_x - lastPressX) <= kDoubleClickSlop &&
                        std::abs(e.event_y - lastPressY) <= kDoubleClickSlop;
      const bool doubleClick =
          lastPressCounts && near && static_cast<std::uint32_t>(e.time - lastPressTime) <= kDoubleClickMillis;
      // A double click's second press never starts another one.
      lastPressCounts = !doubleClick;
      lastPressTime = e.time;
      lastPressX = e.event_x;
      lastPressY = e.event_y;
      editor.pointerDown(pointer(e.event_x, e.event_y, e.root_x, e.root_y, e.state, true), doubleClick);
      break;
    }
    case 4:
    case 5:
      editor.wheelMessage(e.detail == 4 ? 120 : -120);
      break;
    default:
      break;
  }
}

void X11Window::buttonRelease(const xcb_button_release_event_t& e) noexcept {
  if (e.detail == 1) {
    editor.pointerUp();
    // Released outside with the grab gone: the pointer has left, whether or not the
    // server reports the crossing that the grab's end makes (it may have reported the
    // leave while the drag ran, before the editor armed its tracking again).
    const bool outside = e.event_x < 0 || e.event_y < 0 || e.event_x >= width || e.event_y >= height;
    if (!closed && outside && !grabbed && leaveArmed) {
      leaveArmed = false;
      editor.pointerLeave();
    }
  } else if (e.detail == 3 && e.event_x >= 0 && e.event_y >= 0 && e.event_x < width && e.event_y < height) {
    editor.contextMenu(false, editor.designX(e.event_x), editor.designY(e.event_y));
  }
}

void X11Window::motion(const xcb_motion_notify_event_t& e) noexcept {
  const Editor::Pointer p =
      pointer(e.event_x, e.event_y, e.root_x, e.root_y, e.state, (e.state & XCB_BUTTON_MASK_1) != 0);
  updateCursor(p.x, p.y);
  editor.pointerMove(p);
}

void X11Window::updateCursor(int x, int y) noexcept {
  const bool show = editor.inGrip(x, y) || editor.resizing;
  if (show == gripShown || !usable()) return;
  gripShown = show;
  const std::uint32_t cursor = show ? gripCursor : static_cast<xcb_cursor_t>(XCB_CURSOR_NONE);
  xcb_change_window_attributes(conn, window, XCB_CW_CURSOR, &cursor);
  xcb_flush(conn);
}

// ---- Keyboard ----

void X11Window::loadKeyboard() noexcept {
  if (!conn || broken) return;
  const xcb_setup_t* setup = xcb_get_setup(conn);
  const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
  auto* reply = xcb_get_keyboard_mapping_reply(
      conn, xcb_get_keyboard_mapping(conn, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr);
  if (!reply) return;
  const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(reply);
  const int length = xcb_get_keyboard_mapping_keysyms_length(reply);
  try {
    keysyms.assign(symbols, symbols + length);
    firstKeycode = first;
    keysymsPerKeycode = reply->keysyms_per_keycode;
  } catch (...) {
    keysyms.clear();
    keysymsPerKeycode = 0;
  }
  std::free(reply);
}

std::uint32_t X11Window::symbolOf(xcb_keycode_t code, std::uint16_t state) const noexcept {
  if (keysymsPerKeycode <= 0 || code < firstKeycode) return 0;
  const std::size_t row =
      static_cast<std::size_t>(code - firstKeycode) * static_cast<std::size_t>(keysymsPerKeycode);
  if (row >= keysyms.size()) return 0;
  const std::uint32_t plain = keysyms[row];
  const std::uint32_t shifted = keysymsPerKeycode > 1 && row + 1 < keysyms.size() ? keysyms[row + 1] : 0;
  // The keypad's second column holds its digits; Num Lock (Mod2) chooses them.
  const bool keypad = shifted >= keysym::KpAdd && shifted <= keysym::Kp9;
  bool second = (state & XCB_MOD_MASK_SHIFT) != 0;
  if (keypad && (state & XCB_MOD_MASK_2)) second = !second;
  return second && shifted ? shifted : plain;
}

// The virtual key of a key symbol (0: none), as the Windows keyboard would send it.
int virtualKeyOf(std::uint32_t symbol) noexcept {
  switch (symbol) {
    case keysym::Tab:
    case keysym::LeftTab:
      return vk::Tab;
    case keysym::Return:
    case keysym::KpEnter:
      return vk::Return;
    case keysym::Escape:
      return vk::Escape;
    case keysym::BackSpace:
      return 8;
    case keysym::Home:
    case keysym::KpHome:
      return vk::Home;
    case keysym::Left:
    case keysym::KpLeft:
      return vk::Left;
    case keysym::Up:
    case keysym::KpUp:
      return vk::Up;
    case keysym::Right:
    case keysym::KpRight:
      return vk::Right;
    case keysym::Down:
    case keysym::KpDown:
      return vk::Down;
    case keysym::Prior:
    case keysym::KpPrior:
      return vk::Prior;
    case keysym::Next:
    case keysym::KpNext:
      return vk::Next;
    case keysym::Menu:
      return vk::Apps;
    default:
      break;
  }
  if (symbol >= '0' && symbol <= '9') return static_cast<int>(symbol);
  if (symbol >= keysym::Kp0 && symbol <= keysym::Kp9) return static_cast<int>('0' + (symbol - keysym::Kp0));
  return 0;
}

// The character a key symbol types into a value entry (0: none).
wchar_t characterOf(std::uint32_t symbol) noexcept {
  if (symbol >= 0x21 && symbol <= 0x7E) return static_cast<wchar_t>(symbol);
  if (symbol >= keysym::Kp0 && symbol <= keysym::Kp9)
    return static_cast<wchar_t>(L'0' + (symbol - keysym::Kp0));
  switch (symbol) {
    case keysym::KpDecimal:
      return L'.';
    case keysym::KpSeparator:
      return L',';
    case keysym::KpAdd:
      return L'+';
    case keysym::KpSubtract:
      return L'-';
    case keysym::BackSpace:
      return 8;
    default:
      return 0;
  }
}

void X11Window::keyPress(const xcb_key_press_event_t& e) noexcept {
  const std::uint32_t symbol = symbolOf(e.detail, e.state);
  if (symbol == keysym::Space) {
    forwardSpace(e, true);
    return;
  }
  const bool shift = (e.state & XCB_MOD_MASK_SHIFT) != 0;
  int key = virtualKeyOf(symbol);
  if (symbol == keysym::F10 && shift) key = vk::Apps;  // Shift+F10 opens the menu, as on Windows
  if (key != 0) editor.key(key, shift || symbol == keysym::LeftTab);
  if (closed || !editor.editing) return;
  if (const wchar_t ch = characterOf(symbol)) editor.typeValue(ch);
}

// The space bar belongs to the host's transport: it goes on to the parent window as
// a key event of its own, once per press (auto-repeat is not sent again), never with
// a modifier held.
void X11Window::forwardSpace(const xcb_key_press_event_t& e, bool press) noexcept {
  if (!usable()) return;
  if (press) {
    constexpr std::uint16_t modifiers =
        XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
    if (spaceDown || (e.state & modifiers)) return;
    spaceEvent = e;
    spaceDown = true;
  } else {
    if (!spaceDown) return;
    spaceDown = false;
  }
  xcb_key_press_event_t sent = spaceEvent;
  sent.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
  sent.time = e.time;
  sent.event = parentWindow;
  sent.child = XCB_WINDOW_NONE;
  sent.same_screen = 1;
  xcb_send_event(conn, 1, parentWindow, press ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                 reinterpret_cast<const char*>(&sent));
  xcb_flush(conn);
}

void X11Window::releaseTransportKey() noexcept {
  if (spaceDown) forwardSpace(spaceEvent, false);
}

// ---- Window services ----

bool X11Window::capture() noexcept {
  if (!usable()) return false;
  auto* reply = xcb_grab_pointer_reply(
      conn,
      xcb_grab_pointer(
          conn, 0, window,
          XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION,
          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_WINDOW_NONE, XCB_CURSOR_NONE, XCB_CURRENT_TIME),
      nullptr);
  grabbed = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
  std::free(reply);
  return grabbed;
}

void X11Window::releaseCapture() noexcept {
  if (!grabbed) return;
  grabbed = false;
  if (!usable()) return;
  xcb_ungrab_pointer(conn, XCB_CURRENT_TIME);
  xcb_flush(conn);
}

bool X11Window::resize(int w, int h) noexcept {
  if (closed || w <= 0 || h <= 0 || w > 0xFFFF || h > 0xFFFF) return false;
  width = w;
  height = h;
  if (usable()) {
    const std::uint32_t size[] = {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
    xcb_configure_window(conn, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    if (target) cairo_xcb_surface_set_size(target, w, h);
    xcb_flush(conn);
  }
  invalidate();
  return true;
}

FileChoice X11Window::chooseFile(bool save, const std::filesystem::path& directory,
                                 std::filesystem::path& chosen) noexcept {
  return linuxdialog::choose(save, directory, chosen, keepPainted, this);
}

// While a dialog is up the window keeps its picture and notices its own fate; input
// meant for it is dropped, as a modal dialog would.
void X11Window::keepPainted(void* context) noexcept {
  auto* self = static_cast<X11Window*>(context);
  while (self->usable()) {
    xcb_generic_event_t* event = xcb_poll_for_event(self->conn);
    if (!event) break;
    switch (event->response_type & 0x7F) {
      case XCB_EXPOSE:
      case XCB_CONFIGURE_NOTIFY:
      case XCB_DESTROY_NOTIFY:
      case XCB_MAPPING_NOTIFY:
        self->handle(event);
        break;
      default:
        break;
    }
    std::free(event);
  }
  if (self->usable() && xcb_connection_has_error(self->conn)) self->connectionLost();
  if (!self->closed) self->paintDirty();
}

// ---- Painting ----

void X11Window::addDirty(int left, int top, int right, int bottom) noexcept {
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  if (right > width) right = width;
  if (bottom > height) bottom = height;
  if (right <= left || bottom <= top) return;
  if (!dirty) {
    dirty = true;
    dirtyLeft = left, dirtyTop = top, dirtyRight = right, dirtyBottom = bottom;
    return;
  }
  if (left < dirtyLeft) dirtyLeft = left;
  if (top < dirtyTop) dirtyTop = top;
  if (right > dirtyRight) dirtyRight = right;
  if (bottom > dirtyBottom) dirtyBottom = bottom;
}

// Composes the dirty part of the frame in the back buffer and copies it to the window.
void X11Window::paintDirty() noexcept {
  if (!dirty || !usable()) return;
  dirty = false;
  Drawing* drawing = drawingOf(editor);
  if (!drawing || width <= 0 || height <= 0) return;
  int left = dirtyLeft, top = dirtyTop, right = dirtyRight, bottom = dirtyBottom;
  if (!drawing->backBuffer.fits(width, height)) {
    if (!drawing->backBuffer.ensure(width, height)) return;  // the old buffer stays; this frame is skipped
    left = top = 0, right = width, bottom = height;
  }
  drawing->backBuffer.fillOpaque(left, top, right, bottom, palette::Ground);
  {
    vcairo::CairoGraphics graphics = drawing->backBuffer.graphics(drawing->fonts);
    if (!graphics.valid()) return;
    graphics.keepShapes(&drawing->shapes);
    const float sx = static_cast<float>(width) / Editor::kWidth,
                sy = static_cast<float>(height) / Editor::kHeight;
    graphics.clipPixels(left, top, right, bottom);
    graphics.scale(sx, sy);
    // The painters choose what to draw by this rectangle: a pixel wider each side than
    // the pixels repainted, so that shapes whose anti-aliased edges reach into them
    // (a rule just below a repainted field, say) are drawn too.
    const vantel::ui::RectF clip{(left - 1) / sx, (top - 1) / sy, (right - left + 2) / sx,
                                 (bottom - top + 2) / sy};
    editor.paintFrame(graphics, clip, editor.now(), false);
  }
  if (closed) return;
  present(left, top, right, bottom);
}

void X11Window::present(int left, int top, int right, int bottom) noexcept {
  Drawing* drawing = drawingOf(editor);
  if (!drawing || !drawing->backBuffer.native()) return;
  cairo_surface_t* frame = drawing->backBuffer.native();
  if (blitter.ready()) {
    cairo_surface_flush(frame);
    blitter.copy(cairo_image_surface_get_data(frame), cairo_image_surface_get_stride(frame), left, top, right,
                 bottom);
    xcb_flush(conn);
    return;
  }
  if (!target) return;
  cairo_t* cr = cairo_create(target);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, drawing->backBuffer.native(), 0, 0);
  cairo_rectangle(cr, left, top, right - left, bottom - top);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(target);
  xcb_flush(conn);
}

// ---- The platform ----

EditorWindow* open(Editor& editor, void* parent) noexcept {
  editor.animate = true;  // no system setting to follow
  const auto id = reinterpret_cast<std::uintptr_t>(parent);
  if (id == 0 || id > 0x1FFFFFFFu) return nullptr;  // X resource ids have 29 bits

  auto* drawing = new (std::nothrow) Drawing;
  if (!drawing) return nullptr;
  editor.drawing = drawing;
  namespace art = vantel::ui::artwork;
  drawing->logo = vcairo::Picture::fromPng(art::logoPng, art::logoPngSize);  // none: the header shows text
  editor.logo = drawing->logo.get();
  drawing->fonts = processFonts();

  xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(conn)) {
    xcb_disconnect(conn);
    return nullptr;
  }
  auto* w = new (std::nothrow) X11Window(editor, conn);
  if (!w) {
    xcb_disconnect(conn);
    return nullptr;
  }
  drawing->window = w;
  if (!w->create(static_cast<xcb_window_t>(id), editor.frame)) {
    w->close();  // undoes what was made; the editor never saw this window
    return nullptr;
  }
  editor.windowCreated(w);
  return w;
}

void release(Editor& editor) noexcept {
  Drawing* drawing = drawingOf(editor);
  if (drawing && drawing->window) drawing->window->close();
  editor.logo = nullptr;
  delete drawingOf(editor);
  editor.drawing = nullptr;
}

}  // namespace

const EditorPlatform nativeEditorPlatform{"X11EmbedWindowID", open, release};

}  // namespace mirravox
