// How many drawing objects of each kind a platform backend has made and not yet seen
// destroyed, over the whole process. The backends keep the counts; tests read them to
// show that opening and closing the editor leaves nothing behind. Where the platform
// may keep an object alive after we let go of it (Cairo keeps faces and surfaces while
// its caches still refer to them), the count drops only when the platform destroys it.
// Thread contract: any thread (the counts are atomic).
#pragma once

namespace vantel::ui {

enum class Live : int {
  Platform,  // drawing platform start-ups not yet shut down (GDI+)
  Faces,     // font faces and font families
  Fonts,     // font files loaded (FreeType faces, private font collections) and sized fonts
  Surfaces,  // back buffers and the bitmaps made for one call
  Images,    // decoded pictures (the logo)
};
inline constexpr int kLiveKinds = 5;

struct LiveObjects {
  long platform = 0, faces = 0, fonts = 0, surfaces = 0, images = 0;
  bool operator==(const LiveObjects&) const = default;
};

// The counts now.
LiveObjects liveObjects() noexcept;

namespace live {
void made(Live kind) noexcept;
void gone(Live kind) noexcept;
}  // namespace live

}  // namespace vantel::ui
