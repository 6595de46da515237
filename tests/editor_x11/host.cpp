/*
 * Plays the host's side of a plug-in editor for the tests: a run loop that calls registered
 * handlers, and an X connection of its own with a parent window to put the editor in. The loop
 * polls the registered descriptors and timers in the caller's thread, so handlers run only while
 * run or runUntil is executing. The X side fakes input through XTest, speaks XEMBED to the child
 * window and reads back geometry, events and pixels. Its requests are followed by a round trip, so
 * the server has handled them before the test goes on; the editor still needs the loop to run
 * before it reacts.
 */
#include "editor_x11/host.h"

#include <poll.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace mirravox::test {

using namespace Steinberg;

// The steady clock keeps deadlines and timer periods unaffected by changes to the wall time.
std::uint64_t millisNow() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// ---- Run loop ----

RunLoopFrame::~RunLoopFrame() {
  // Entries still listed hold the reference taken at registration; it is given back here.
  for (auto& e : events) e.handler->release();
  for (auto& t : timers) t.handler->release();
}

tresult PLUGIN_API RunLoopFrame::queryInterface(const TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  // Each interface is cast separately because the two bases have their own vtables. With runLoop
  // off, the frame answers like a host that offers no run loop.
  if (hostkit::sameId(iid, FUnknown_iid) || hostkit::sameId(iid, IPlugFrame_iid)) {
    *obj = static_cast<IPlugFrame*>(this);
  } else if (runLoop && hostkit::sameId(iid, Linux::IRunLoop_iid)) {
    *obj = static_cast<Linux::IRunLoop*>(this);
  } else {
    return kNoInterface;
  }
  // The caller receives a reference of its own and has to release it.
  up();
  return kResultOk;
}

// Records the request and leaves acting on it to onResize; the view's onSize is not called from
// here. The answer is kResultOk whether or not a callback is set.
tresult PLUGIN_API RunLoopFrame::resizeView(IPlugView* view, ViewRect* size) {
  if (!view || !size) return kInvalidArgument;
  asked.push_back(*size);
  if (onResize) onResize(*size);
  return kResultOk;
}

tresult PLUGIN_API RunLoopFrame::registerEventHandler(Linux::IEventHandler* handler,
                                                      Linux::FileDescriptor fd) {
  if (!handler || fd < 0) return kInvalidArgument;
  // The list owns one reference per entry, which unregistering or the frame's destructor gives
  // back. Registering a handler twice makes two entries, and each unregister call takes out the
  // first match.
  handler->addRef();
  events.push_back({handler, fd});
  ++registrations;
  return kResultOk;
}

tresult PLUGIN_API RunLoopFrame::unregisterEventHandler(Linux::IEventHandler* handler) {
  auto it =
      std::find_if(events.begin(), events.end(), [&](const EventEntry& e) { return e.handler == handler; });
  if (it == events.end()) return kResultFalse;
  // The entry goes before the release, since that release may destroy the handler and the list
  // must not hold a dead pointer by then.
  Linux::IEventHandler* gone = it->handler;
  events.erase(it);
  gone->release();
  ++unregistrations;
  return kResultOk;
}

tresult PLUGIN_API RunLoopFrame::registerTimer(Linux::ITimerHandler* handler,
                                               Linux::TimerInterval milliseconds) {
  if (!handler || milliseconds == 0) return kInvalidArgument;
  handler->addRef();
  // The first call comes one full interval after registration, not at once.
  timers.push_back({handler, milliseconds, millisNow() + milliseconds});
  ++registrations;
  return kResultOk;
}

tresult PLUGIN_API RunLoopFrame::unregisterTimer(Linux::ITimerHandler* handler) {
  auto it =
      std::find_if(timers.begin(), timers.end(), [&](const TimerEntry& t) { return t.handler == handler; });
  if (it == timers.end()) return kResultFalse;
  Linux::ITimerHandler* gone = it->handler;
  timers.erase(it);
  gone->release();
  ++unregistrations;
  return kResultOk;
}

void RunLoopFrame::run(int millis) {
  runUntil([] { return false; }, millis);
}

// Runs the loop until done() holds or the time is up, and tells which. done() is asked before the
// clock, so it is checked at least once even with a limit of 0, and a condition met in the last
// round still counts.
bool RunLoopFrame::runUntil(const std::function<bool()>& done, int millis) {
  const std::uint64_t until = millisNow() + static_cast<std::uint64_t>(millis);
  up();  // handlers may release the view, and the view the frame
  bool held = false;
  for (;;) {
    if (done()) {
      held = true;
      break;
    }
    const std::uint64_t now = millisNow();
    if (now >= until) break;
    std::uint64_t wait = until - now;
    // An overdue timer makes the wait 0, so poll returns at once.
    for (const auto& t : timers) wait = std::min(wait, t.due > now ? t.due - now : 0);
    std::vector<pollfd> fds;
    for (const auto& e : events) fds.push_back({e.fd, POLLIN, 0});
    // The cap of 10 ms keeps done() being asked when nothing happens. With 25 ms left and a timer
    // due in 16, wait is 16 and poll gets 10.
    poll(fds.data(), fds.size(), static_cast<int>(std::min<std::uint64_t>(wait, 10)));
    // Call the ones that are ready and still registered; each call may change the lists.
    for (const pollfd& p : fds) {
      if (!(p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
      // Looked up afresh by descriptor, because an earlier handler in this round may have
      // unregistered this one.
      auto it = std::find_if(events.begin(), events.end(), [&](const EventEntry& e) { return e.fd == p.fd; });
      if (it == events.end()) continue;
      Linux::IEventHandler* handler = it->handler;
      // A handler may unregister itself during the call, which drops the list's reference; this
      // one keeps it alive until the call returns.
      handler->addRef();
      ++eventCalls;
      handler->onFDIsSet(p.fd);
      handler->release();
    }
    const std::uint64_t later = millisNow();
    std::vector<Linux::ITimerHandler*> due;
    for (auto& t : timers) {
      if (t.due > later) continue;
      // Counted from now, not from the missed due time, so a late timer fires once instead of
      // catching up. Due at 100 with an interval of 16 and seen at 150, it is next due at 166.
      t.due = later + t.interval;
      due.push_back(t.handler);
    }
    // The calls wait until the walk over timers is finished, since onTimer may add or remove
    // entries. The collected pointers hold no reference, so each is only compared with the list
    // until it is found still registered.
    for (Linux::ITimerHandler* handler : due) {
      if (std::none_of(timers.begin(), timers.end(),
                       [&](const TimerEntry& t) { return t.handler == handler; }))
        continue;
      handler->addRef();
      ++timerCalls;
      handler->onTimer();
      handler->release();
    }
  }
  // May drop the last reference, so the result sits in a local and no member is touched
  // afterwards.
  down();
  return held;
}

// ---- The test's own connection ----

X11Host::X11Host(int width, int height) {
  conn = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(conn)) return;
  const xcb_setup_t* setup = xcb_get_setup(conn);
  screen = xcb_setup_roots_iterator(setup).data;
  parent = xcb_generate_id(conn);
  // The values must follow the order of the mask bits, lowest first: back pixel, then event mask.
  const std::uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE};
  xcb_create_window(conn, XCB_COPY_FROM_PARENT, parent, screen->root, 0, 0, static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  xcb_map_window(conn, parent);
  // Keys held by a slow test must not repeat on their own.
  const std::uint32_t repeat = XCB_AUTO_REPEAT_MODE_OFF;
  xcb_change_keyboard_control(conn, XCB_KB_AUTO_REPEAT_MODE, &repeat);
  // Both ends are included: keycodes 8 to 255 make 248.
  const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
  if (auto* reply = xcb_get_keyboard_mapping_reply(
          conn, xcb_get_keyboard_mapping(conn, setup->min_keycode, static_cast<std::uint8_t>(count)),
          nullptr)) {
    const xcb_keysym_t* s = xcb_get_keyboard_mapping_keysyms(reply);
    keysyms.assign(s, s + xcb_get_keyboard_mapping_keysyms_length(reply));
    firstKeycode = first;
    perKeycode = reply->keysyms_per_keycode;
    std::free(reply);
  }
  sync();
}

X11Host::~X11Host() {
  if (conn && parent && !xcb_connection_has_error(conn)) xcb_destroy_window(conn, parent);
  // xcb_connect returns an object even when connecting fails, and that too has to be disconnected.
  if (conn) {
    xcb_flush(conn);
    xcb_disconnect(conn);
  }
}

// The reply to any request arrives after the server has processed all earlier ones on this
// connection, so waiting for a cheap one acts as a barrier. The focus it reports is thrown away.
void X11Host::sync() { std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr)); }

std::vector<xcb_window_t> X11Host::children() const {
  std::vector<xcb_window_t> out;
  auto* tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, parent), nullptr);
  if (!tree) return out;
  const xcb_window_t* c = xcb_query_tree_children(tree);
  out.assign(c, c + xcb_query_tree_children_length(tree));
  std::free(tree);
  return out;
}

// The server lists children from bottom to top, so this is the lowest one, or 0 if there are none.
xcb_window_t X11Host::child() const {
  const auto all = children();
  return all.empty() ? 0 : all.front();
}

// The two queries fail independently; whatever gets no reply keeps its default. Viewable means
// that the window and all its ancestors are mapped.
X11Host::Geometry X11Host::geometry(xcb_window_t window) const {
  Geometry g;
  if (auto* r = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, window), nullptr)) {
    g.x = r->x, g.y = r->y, g.width = r->width, g.height = r->height;
    std::free(r);
  }
  if (auto* a = xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, window), nullptr)) {
    g.viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
  }
  return g;
}

// Takes a point in the window's coordinates; XTest wants root coordinates, so the server
// translates it first. Without a reply the numbers are used unchanged.
void X11Host::move(xcb_window_t window, int x, int y) {
  int rx = x, ry = y;
  if (auto* t = xcb_translate_coordinates_reply(
          conn,
          xcb_translate_coordinates(conn, window, screen->root, static_cast<std::int16_t>(x),
                                    static_cast<std::int16_t>(y)),
          nullptr)) {
    rx = t->dst_x, ry = t->dst_y;
    std::free(t);
  }
  xcb_test_fake_input(conn, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen->root,
                      static_cast<std::int16_t>(rx), static_cast<std::int16_t>(ry), 0);
  sync();
}

// The press lands wherever the pointer is, so call move first.
void X11Host::button(int number, bool press) {
  xcb_test_fake_input(conn, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, static_cast<std::uint8_t>(number),
                      XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
  sync();
}

int X11Host::keycodeOf(std::uint32_t keysym) const {
  // The table is flat, with perKeycode entries for each key. With 7 per key and a first keycode of
  // 8, index 15 belongs to keycode 8 + 15 / 7 = 10. The column is lost, so a shifted symbol yields
  // its key without the modifier; 0 means not found.
  for (std::size_t i = 0; perKeycode > 0 && i < keysyms.size(); ++i)
    if (keysyms[i] == keysym)
      return firstKeycode + static_cast<int>(i / static_cast<std::size_t>(perKeycode));
  return 0;
}

void X11Host::key(std::uint32_t keysym, bool press) {
  const int code = keycodeOf(keysym);
  if (!code) return;
  xcb_test_fake_input(conn, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, static_cast<std::uint8_t>(code),
                      XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
  sync();
}

// The modifier goes down first and up last, so both key events carry its state.
void X11Host::tap(std::uint32_t keysym, std::uint32_t modifierKeysym) {
  if (modifierKeysym) key(modifierKeysym, true);
  key(keysym, true);
  key(keysym, false);
  if (modifierKeysym) key(modifierKeysym, false);
}

void X11Host::focus(xcb_window_t window) {
  xcb_set_input_focus(conn, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
  sync();
}

// Empties the event queue and discards everything but key events on the parent. Focus changes
// waiting for relayFocus are lost too, so call that one first.
std::vector<X11Host::KeySeen> X11Host::parentKeys() {
  std::vector<KeySeen> seen;
  sync();
  while (xcb_generic_event_t* e = xcb_poll_for_event(conn)) {
    const int type = e->response_type & 0x7F;
    if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
      const auto* k = reinterpret_cast<const xcb_key_press_event_t*>(e);
      // The top bit of the response type marks events sent by a client through SendEvent, as
      // opposed to real or XTest input.
      if (k->event == parent)
        seen.push_back({type == XCB_KEY_PRESS, k->detail, k->state, (e->response_type & 0x80) != 0});
    }
    std::free(e);
  }
  return seen;
}

xcb_atom_t X11Host::atom(const char* name) const {
  auto* reply = xcb_intern_atom_reply(
      conn, xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  if (!reply) return XCB_ATOM_NONE;
  const xcb_atom_t found = reply->atom;
  std::free(reply);
  return found;
}

X11Host::XembedInfo X11Host::xembedInfo(xcb_window_t window) const {
  XembedInfo info;
  const xcb_atom_t name = atom("_XEMBED_INFO");
  // The length counts 32-bit units: 2 are the 8 bytes checked below, holding the version and the
  // flags.
  auto* reply = xcb_get_property_reply(conn, xcb_get_property(conn, 0, window, name, name, 0, 2), nullptr);
  if (!reply) return info;
  if (reply->type == name && reply->format == 32 && xcb_get_property_value_length(reply) >= 8) {
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    info = {true, data[0], data[1]};
  }
  std::free(reply);
  return info;
}

void X11Host::xembed(xcb_window_t window, std::uint32_t message, std::uint32_t detail, std::uint32_t data1,
                     std::uint32_t data2) {
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = window;
  e.type = atom("_XEMBED");
  e.data.data32[0] = XCB_CURRENT_TIME;
  e.data.data32[1] = message;
  e.data.data32[2] = detail;
  e.data.data32[3] = data1;
  e.data.data32[4] = data2;
  // With an empty event mask the server delivers the event to the client that created the window.
  xcb_send_event(conn, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
  sync();
}

bool X11Host::embed(xcb_window_t window) {
  const XembedInfo info = xembedInfo(window);
  if (!info.present) return false;  // the sample host gives up here
  // Bit 0 is XEMBED's mapped flag, by which the child asks its embedder to map it.
  if (info.flags & 1) xcb_map_window(conn, window);
  xembed(window, 0, 0, parent, 0);  // embedded notify: the embedder and the protocol version
  xembed(window, 1);                // window activate
  xembed(window, 4);                // focus in, the current child
  return true;
}

void X11Host::watchFocus() {
  // Setting the mask replaces this client's previous one, so the key events have to be named again
  // or parentKeys would see nothing.
  const std::uint32_t mask =
      XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_FOCUS_CHANGE;
  xcb_change_window_attributes(conn, parent, XCB_CW_EVENT_MASK, &mask);
  sync();
}

// Passes the parent's focus changes on to the embedded window and returns how many there were. The
// queue is emptied first, and key events in it are dropped.
int X11Host::relayFocus(xcb_window_t window) {
  std::vector<std::uint32_t> messages;
  while (xcb_generic_event_t* e = xcb_poll_for_event(conn)) {
    const int type = e->response_type & 0x7F;
    if ((type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT) &&
        reinterpret_cast<const xcb_focus_in_event_t*>(e)->event == parent)
      messages.push_back(type == XCB_FOCUS_IN ? 1 : 2);  // window activate, deactivate
    std::free(e);
  }
  // Sent after the queue is drained, because each message makes a round trip that may bring in new
  // events; those wait for the next call.
  for (std::uint32_t m : messages) xembed(window, m);
  return static_cast<int>(messages.size());
}

// Returns an empty vector when the image cannot be had or is too short, so check the size before
// indexing.
std::vector<std::uint32_t> X11Host::pixels(xcb_window_t window, int width, int height) const {
  std::vector<std::uint32_t> out;
  auto* image = xcb_get_image_reply(
      conn,
      xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(height), ~0u),
      nullptr);
  if (!image) return out;
  // A 24-bit TrueColor window holds 32-bit pixels, blue in the lowest byte.
  const int length = xcb_get_image_data_length(image);
  // For 300 by 200 pixels at least 240000 bytes are needed. The unused top byte is cleared below,
  // so expected values must be masked the same way.
  if (length >= width * height * 4) {
    const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
    out.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = data[i] & 0xFFFFFF;
  }
  std::free(image);
  return out;
}

}  // namespace mirravox::test
