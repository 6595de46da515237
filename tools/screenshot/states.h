// The editor states the screenshot tools paint, and what painting one takes without a
// host or a window: a fixed clock, a window that does nothing and a platform that opens
// it. Platform-free; each tool brings its own surface, graphics and picture files.
// Thread contract: one thread; one scene at a time (the states share the still window).
#pragma once

#include <cstdint>
#include <span>

#include "controller/controller.h"
#include "drawkit/graphics.h"
#include "editor/editor.h"

namespace mirravox::screenshot {

// The tick every picture is painted at: every animation stands still at one moment.
inline constexpr std::uint64_t kNow = 7'123'456;

struct State {
  const char* name;  // also the picture's file name: "<name>.png", "<name>@2x.png"
  void (*set)(Controller& c, Editor& e);
};

// Every state, in the order the tools render them.
std::span<const State> states() noexcept;
// The state named `name`; null when there is none.
const State* findState(const char* name) noexcept;

// A fresh controller and an editor over it, attached to the still window, running on the
// fixed clock, sized `width` x `height` pixels, with `logo` (may be null; must outlive
// the scene) and `state` set.
class Scene {
 public:
  Scene(const State& state, int width, int height, const vantel::ui::Image* logo) noexcept;
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  ~Scene();

  // False when the controller could not be made.
  bool valid() const noexcept { return editor != nullptr; }
  // Paints the whole frame at kNow into `graphics`, which draws on a surface of the
  // scene's size: it is scaled from design units to that size and, unless the caller
  // clipped it already (`clipFrame` false), clipped to the frame.
  void paint(vantel::ui::Graphics& graphics, bool clipFrame = true) noexcept;

 private:
  Controller* controller = nullptr;
  Editor* editor = nullptr;
  int width = 0, height = 0;
};

}  // namespace mirravox::screenshot
