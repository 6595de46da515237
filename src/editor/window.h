// What the editor needs from the window it lives in and from the system around it.
// The editor's behaviour is platform-free; a Win32 child window on Windows, an X11
// child window on Linux (and, in tests and tools, the headless window of
// headless_window.h) implement these services and turn their messages into the
// editor's events.
// Thread contract: the host's user-interface thread only.
#pragma once

#include <cstdint>
#include <filesystem>

namespace mirravox {

// What a file dialog ended with. NoDialog: the system has no file dialog to offer (the
// editor then works in the user preset folder without asking).
enum class FileChoice { Chosen, Cancelled, Failed, NoDialog };

class EditorWindow {
 public:
  virtual ~EditorWindow() = default;

  // Marks the whole window for repainting (no erase).
  virtual void invalidate() noexcept = 0;
  // Takes the mouse capture; true when this window holds it afterwards.
  virtual bool capture() noexcept = 0;
  // Whether this window holds the mouse capture.
  virtual bool hasCapture() const noexcept = 0;
  // Releases the mouse capture when this window holds it.
  virtual void releaseCapture() noexcept = 0;
  // Gives the keyboard focus to this window.
  virtual void takeFocus() noexcept = 0;
  // Whether this window has the keyboard focus.
  virtual bool hasFocus() const noexcept = 0;
  // Marks a rectangle of window pixels for repainting (no erase).
  virtual void invalidatePixels(int left, int top, int right, int bottom) noexcept = 0;
  // The client size in pixels.
  virtual void clientSize(int& width, int& height) const noexcept = 0;
  // Arms one notification when the pointer leaves the window; false when that failed.
  virtual bool trackLeave() noexcept = 0;
  // Resizes the window (no move, no z-order change, no activation).
  virtual bool resize(int width, int height) noexcept = 0;
  // The system's content scale factor for this window (its screen's DPI / 96, in steps
  // of 0.25 within 1..3); 1 where the system tells none.
  virtual double systemScale() const noexcept { return 1; }
  // The system's handle of the window (an X11 window id), for hosts that must be told
  // which window is the plug-in's; 0 where there is none.
  virtual std::uintptr_t nativeHandle() const noexcept { return 0; }
  // Ends a space key forwarded to the host: the host window gets its key-up.
  virtual void releaseTransportKey() noexcept = 0;
  // Runs the modal save or open dialog for a preset file, starting in `directory` (none
  // when empty); on Chosen, `chosen` is the file.
  // Windows without dialogs fail.
  virtual FileChoice chooseFile(bool save, const std::filesystem::path& directory,
                                std::filesystem::path& chosen) noexcept {
    (void)save, (void)directory, (void)chosen;
    return FileChoice::Failed;
  }
  // Stops the timer and destroys the window; the editor hears of it through
  // `Editor::windowDestroyed`. Called once, by `Editor::removed`.
  virtual void close() noexcept = 0;
};

}  // namespace mirravox
