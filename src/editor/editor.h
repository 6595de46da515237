// The plug-in's VST 3 view. Its behaviour (layout, hit testing, pointer and
// keyboard handling, edit gestures) is platform-free: it reacts to plain events in
// design units and reaches the system only through an `EditorWindow`. The platform
// layer (a Win32 child window on Windows, an X11 child window on Linux) opens that
// window and turns its messages into the events below.
//
// Design space: 648 x 424 units, origin top left. Control ids: 0..22 the control of
// that parameter, 23 "Advanced", 24 "Preset Browser", -1 none. The window's pixels map
// onto the design space whatever their number; the content scale factor (the host's,
// else the screen's) only sets which window sizes the view takes.
//
// Thread contract: everything here runs on the host's user-interface thread (view
// calls, window messages, the timer); only the reference count is atomic. Host calls
// made from here (gestures, resizeView) may re-enter the view or release it: the
// IPlugView methods hold a reference while they run, the window layer holds one
// around every event it delivers (except while the view is being destroyed), and
// the code re-checks its state after each host call.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "controller/controller.h"
#include "drawkit/bifrost.h"
#include "drawkit/graphics.h"
#include "editor/palette.h"
#include "editor/window.h"
#include "module/com.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

namespace mirravox {

class Editor;

// A rectangle in design units (left, top, width, height).
struct Box {
  float x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Box&) const = default;
  vantel::ui::RectF rect() const noexcept { return {x, y, w, h}; }
};

// A point in single-precision design units.
struct DesignPoint {
  float x = 0, y = 0;
};

// The highlight of a dragged voice: fades in over 280 ms when grabbed, out over 240 ms.
struct VoiceGrab {
  std::uint64_t start = 0;  // tick of the last retarget; 0 never
  float from = 0;           // value at that tick
  bool on = false;          // current target
};

// The platform's part of attaching: what the window system provides. Tests supply
// their own.
struct EditorPlatform {
  // The platform type string the view accepts in `attached`.
  const char* type;
  // Starts drawing, opens the child window of `parent` (the window announces itself
  // through `Editor::windowCreated` while it is being made) and starts the timer.
  // Null on failure, with everything it made undone except the drawing start-up.
  EditorWindow* (*open)(Editor& editor, void* parent) noexcept;
  // Releases the drawing resources and shuts drawing down; safe when nothing was started.
  void (*release)(Editor& editor) noexcept;
};
// The build's own platform (Win32 on Windows, X11 on Linux).
extern const EditorPlatform nativeEditorPlatform;

// Windows virtual-key codes: the keys `Editor::key` understands.
namespace vk {
inline constexpr int Tab = 9, Return = 13, Escape = 27, Space = 32, Prior = 33, Next = 34, Home = 36,
                     Left = 37, Up = 38, Right = 39, Down = 40, Apps = 93;
}

// The view's size rules at one content scale factor, in window pixels: the default,
// least and largest sizes grow with the factor, and every size keeps the ratio
// 648 : 424 (height = (width x 424 + 324) / 648 in integer division).
struct SizeRules {
  int defaultWidth, defaultHeight, minWidth, minHeight, maxWidth, maxHeight;

  // The rules at `scale` (1 to 3): 648, 551 and 1296 times the factor, to the nearest pixel.
  static SizeRules at(double scale) noexcept;
  static int heightFor(int width) noexcept;
  // A width clamped to minWidth..maxWidth.
  int fit(std::int64_t width) const noexcept;
};

class Editor final : public Steinberg::IPlugView,
                     public Steinberg::IPlugViewContentScaleSupport,
                     public Ref<Editor> {
 public:
  static constexpr int kWidth = 648, kHeight = 424;
  static constexpr int kMinWidth = 551, kMaxWidth = 1296, kMinHeight = 361, kMaxHeight = 848;
  static constexpr double kMinScale = 1, kMaxScale = 3;
  static constexpr int kAdvanced = 23, kPresetBrowser = 24;

  // Takes a counted reference to `controller` for the view's whole life. The view starts
  // at the size the user last chose with the grip (the controller keeps it), else the
  // default.
  explicit Editor(Controller& controller, const EditorPlatform& platform = nativeEditorPlatform) noexcept;

  MIRRAVOX_QUERY({Steinberg::IPlugView_iid, static_cast<Steinberg::IPlugView*>(this)},
                 {Steinberg::IPlugViewContentScaleSupport_iid,
                  static_cast<Steinberg::IPlugViewContentScaleSupport*>(this)},
                 {Steinberg::FUnknown_iid, static_cast<Steinberg::IPlugView*>(this)})
  MIRRAVOX_COUNTED

  // IPlugView
  Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) noexcept override;
  Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) noexcept override;
  Steinberg::tresult PLUGIN_API removed() noexcept override;
  Steinberg::tresult PLUGIN_API onWheel(float distance) noexcept override;
  Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode,
                                          Steinberg::int16 modifiers) noexcept override;
  Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16 key, Steinberg::int16 keyCode,
                                        Steinberg::int16 modifiers) noexcept override;
  Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect* size) noexcept override;
  Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) noexcept override;
  Steinberg::tresult PLUGIN_API onFocus(Steinberg::TBool state) noexcept override;
  Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) noexcept override;
  Steinberg::tresult PLUGIN_API canResize() noexcept override { return Steinberg::kResultTrue; }
  Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) noexcept override;

  // IPlugViewContentScaleSupport: a finite factor in 1..3 is taken, and from then on the
  // system's factor is no longer followed; anything else gives kResultFalse and changes
  // nothing.
  Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) noexcept override;

  // The size rules at the current factor.
  SizeRules sizes() const noexcept { return SizeRules::at(scale); }
  // Takes the window's system factor (`EditorWindow::systemScale`) unless the host set
  // one: when the window opens and whenever the platform sees the system's factor change.
  void followSystemScale() noexcept;

  // ---- Window events (the platform layer calls these; points in design units) ----

  // A pointer event. `screenX`/`screenY` are screen pixels, used by the resize grip.
  struct Pointer {
    int x = 0, y = 0;
    bool left = false, shift = false;
    int screenX = 0, screenY = 0;
  };
  void windowCreated(EditorWindow* created) noexcept;  // the window exists (WM_NCCREATE)
  void windowDestroyed() noexcept;                     // the window is going (WM_NCDESTROY)
  void pointerMove(const Pointer& p) noexcept;
  void pointerDown(const Pointer& p, bool doubleClick) noexcept;
  void pointerUp() noexcept;
  void captureLost() noexcept;  // also the system's cancel mode, with `cancelMode`
  void cancelMode() noexcept;
  void pointerLeave() noexcept;
  // The window's wheel message; false when it is left to default processing.
  bool wheelMessage(int delta) noexcept;
  void focusLost() noexcept;  // the window lost the keyboard focus
  void hidden() noexcept;     // the window is being hidden
  // Whether the design point lies in the active resize grip (there is a frame).
  bool inGrip(int x, int y) const noexcept;
  // Timer tick: `visible` is false while the window or its top-level window is hidden
  // or minimised.
  void tickEditor(bool visible) noexcept;
  // What one tick repaints: the whole window, or up to four regions (design units).
  struct Repaint {
    bool whole = false;
    int count = 0;
    std::array<Box, 4> regions{};
    void add(const Box& b) noexcept;
  };
  struct TickInput {
    const ParamValues& values;  // the controller's values now
    std::uint64_t now;
    bool visualChanged;  // updateVisual moved a voice's level
  };
  // The repaint decision of one visible tick; updates `shadow`, `synced` and the
  // `last...` members.
  Repaint decideRepaint(const TickInput& in) noexcept;
  // A design rectangle as window pixels for a client of w x h, two pixels wider each side.
  static void regionPixels(const Box& b, int w, int h, int& left, int& top, int& right, int& bottom) noexcept;
  // Sends one voice meter request through the controller's connection.
  void requestMeters() noexcept;
  // Window pixels to design units.
  int designX(int px) const noexcept;
  int designY(int py) const noexcept;

  // ---- Layout and hit testing (design units) ----
  static Box bounds(int id) noexcept;
  static bool has(const Box& box, int x, int y) noexcept;
  static bool has(const Box& box, float x, float y) noexcept;
  int hit(int x, int y) const noexcept;
  float panelFraction(std::uint64_t now) const noexcept;
  DesignPoint voicePoint(int voice, double s) const noexcept;
  int voiceAt(int x, int y) const noexcept;
  int pickVoice(int x, int y) noexcept;
  int presetCount() const noexcept;  // n: rows on the shown browser page
  Box presetBounds(int item) const noexcept;
  int presetAt(int x, int y) const noexcept;

  static const std::array<int, 5> basicOrder;
  static const std::array<int, 23> detailOrder;
  static const std::array<const wchar_t*, 4> shortNames;
  static const std::array<const wchar_t*, 4> voiceDigits;
  static const std::array<const wchar_t*, 4> voiceLabels;
  static constexpr Box header{0, 0, 648, 51}, voiceField{0, 51, 648, 233}, knobStrip{0, 284, 648, 102},
      detailPanel{0, 160, 648, 226}, panelBand{0, 160, 648, 22}, footer{0, 386, 648, 38},
      resizeGrip{623, 393, 25, 31}, presetPanel{184, 47, 451, 338};

  // First parameter index of a voice (0..3): Delay, then Detune, Pan and Level.
  static int voiceBase(int voice) noexcept;
  // Controls 0..9 and 11..18 take any value; the others are toggles or buttons.
  static bool continuous(int id) noexcept;

  // ---- Pointer interaction and gestures ----
  void adjust(int index, double value) noexcept;
  void startVoiceDrag(int voice, int x, int y) noexcept;
  void stopVoiceDrag(bool resetGrabs, bool releaseCapture) noexcept;
  bool ownVoiceDrag(int voice) const noexcept;
  void endDrag() noexcept;
  void cancelPointer(bool resetGrabs) noexcept;
  bool cancelRecalledPointer() noexcept;
  void toggle() noexcept;
  void togglePower() noexcept;
  float grabValue(int voice, std::uint64_t now) const noexcept;
  void retarget(int voice, bool on, std::uint64_t now) noexcept;

  // ---- Painting (design units; the platform scales and clips the graphics) ----

  // Draws the parts of the frame that meet `clip` (design units) at tick `at`; `full`
  // (no dirty rectangle) advances the voice visuals first.
  void paintFrame(vantel::ui::Graphics& graphics, vantel::ui::RectF clip, std::uint64_t at,
                  bool full) noexcept;
  static void string(vantel::ui::Graphics& graphics, const wchar_t* text, vantel::ui::RectF box, float size,
                     vantel::ui::Argb colour, bool centred, bool bold) noexcept;
  void readout(vantel::ui::Graphics& graphics, const wchar_t* text, vantel::ui::RectF box, float size,
               bool centred) const noexcept;
  static void rectangle(vantel::ui::Graphics& graphics, vantel::ui::RectF box,
                        vantel::ui::Argb colour) noexcept;
  static void cell(vantel::ui::Graphics& graphics, vantel::ui::RectF box, bool on, bool focused,
                   const vantel::ui::bifrost::Transition& transition, bool leftLine) noexcept;
  void knob(vantel::ui::Graphics& graphics, int id, std::uint64_t at, double t) const noexcept;
  void graph(vantel::ui::Graphics& graphics, double t, double p, std::uint64_t at) const noexcept;
  void paintPresets(vantel::ui::Graphics& graphics, std::uint64_t at, double t) const noexcept;
  void paintHelp(vantel::ui::Graphics& graphics, std::uint64_t at, double p) const noexcept;
  void paintMenu(vantel::ui::Graphics& graphics) const noexcept;
  bool updateVisual(std::uint64_t at) noexcept;
  // Whether the editor window has the system's keyboard focus.
  bool hasFocus() const noexcept { return window && window->hasFocus(); }
  // The transition of a footer cell (Advanced or power).
  vantel::ui::bifrost::Transition footerTransition(int id, bool on, std::uint64_t start, std::uint64_t at,
                                                   double t) const noexcept;
  // The hint topic of a control: 1 Advanced, 2 power, 3 Preset Browser, 0 none.
  static int hintTopic(int id) noexcept;
  // Whether the note is showing at `at`.
  bool noteShown(std::uint64_t at) const noexcept;

  // ---- Keyboard ----
  bool key(int virtualKey, bool shift) noexcept;

  // ---- Preset browser ----
  void togglePresets() noexcept;
  void choosePreset(int item) noexcept;
  void userPreset(bool save) noexcept;  // the save (true) or import dialog flow
  void scanUserPresets() noexcept;
  int lastUserPage() const noexcept;
  // The file's name without its extension, cut to `maximum` UTF-16 units with a
  // trailing ellipsis (a surrogate pair is never split).
  static std::u16string displayPresetName(const std::filesystem::path& path, std::size_t maximum) noexcept;
  void setPresetNote(const wchar_t* text) noexcept;
  void browserMove(int x, int y) noexcept;
  void browserClick(int x, int y) noexcept;
  void browserWheel(int delta) noexcept;
  bool browserKey(int virtualKey) noexcept;
  // A path's text as UTF-16 (empty when it cannot be converted), and UTF-16 as drawable text.
  static std::u16string utf16(const std::filesystem::path& path) noexcept;
  static std::wstring wide(const std::u16string& text);

  // ---- Value menu and entry ----
  // The context menu at a design point, or from the keyboard (the focused control).
  void contextMenu(bool fromKeyboard, int x, int y) noexcept;
  void showMenu(int control, int x, int y) noexcept;
  void openOwnMenu(int control, int x, int y) noexcept;
  void closeMenu() noexcept;
  void menuClick(int x, int y) noexcept;
  void beginValue() noexcept;
  void commitValue() noexcept;
  void typeValue(wchar_t character) noexcept;
  // Parses an entry: an optional single '+', then a whole finite number.
  static bool parseEntry(const wchar_t* text, double& number) noexcept;

  std::uint64_t now() const noexcept { return clock(); }
  void invalidate() noexcept {
    if (window) window->invalidate();
  }

  // ---- State (initial values as the view starts) ----
  Controller& controller;
  const EditorPlatform& platform;
  std::uint64_t (*clock)() noexcept;       // the tick clock (milliseconds; 0 means never)
  Steinberg::IPlugFrame* frame = nullptr;  // counted
  EditorWindow* window = nullptr;          // the live window, null when there is none
  std::uintptr_t gdiplusToken = 0;
  int width = kWidth, height = kHeight;
  double scale = 1;                   // the content scale factor the size rules follow
  bool hostScale = false;             // the host set `scale`; the system's factor is no longer followed
  int gripWidth = 0, gripHeight = 0;  // the size the grip last asked the host for
  bool animate = true;
  bool resizing = false;
  int resizeStartX = 0, resizeStartY = 0;  // screen pixels
  int resizeStartWidth = kWidth;

  int focus = StereoWidth;
  int hover = -1;
  std::uint64_t hoverTime = 0;
  bool tracking = false;
  int dragParam = -1;
  int dragStartX = 0, dragStartY = 0;
  double dragStartValue = 0;
  std::uint64_t knobDragTime = 0;
  std::uint64_t knobDragRecall = 0;
  int voiceDrag = -1;
  unsigned voiceGestures = 0;  // bit 0: pan gesture open; bit 1: level gesture open
  std::uint64_t voiceDragRecall = 0;
  double voiceStartX = 0, voiceStartY = 0;
  double voiceStartPan = 0, voiceStartLevel = 0;
  int lastPicked = -1;
  std::array<VoiceGrab, 4> grab{};
  bool detailOpen = false;
  std::uint64_t panelToggleTime = 0;
  float panelFrom = 0;
  std::uint64_t powerToggleTime = 0;
  int helpTarget = -1, helpVoice = -1;
  std::uint64_t helpTime = 0;

  int menuControl = -1;
  Box menuRect{};
  std::array<wchar_t, 24> entryText{};
  bool editing = false, replaceEntry = false, entryInvalid = false;

  bool presetsOpen = false, userTab = false;
  int userPage = 0, presetSelection = 0, presetHover = -1;
  std::uint64_t presetHoverTime = 0;
  int pageTurn = -1;
  std::uint64_t pageTurnTime = 0;
  std::vector<std::filesystem::path> userPresets;
  std::wstring note;
  std::uint64_t noteTime = 0;

  ParamValues shadow{};
  bool synced = false, lastHelpShown = false, lastNoteShown = false, panelWasAnimating = false,
       powerWasAnimating = false;
  int lastHintTopic = 0;
  std::array<VoiceVisual, 4> visuals{};
  const vantel::ui::Image* logo = nullptr;  // the decoded logo, owned by the platform layer
  void* drawing = nullptr;                  // the platform's drawing resources (back buffer, fonts, logo)

 private:
  friend class Ref<Editor>;
  ~Editor();

  // Ends the drags, destroys the window and releases the drawing resources (removed()
  // without the extra reference, so the destructor can use it).
  void detach() noexcept;
  void setHelp(int target, int voice, std::uint64_t time) noexcept;
  void clearHelp() noexcept { setHelp(-1, -1, 0); }
  void endKnobDrag() noexcept;  // closes a running knob drag's gesture
  void startKnobDrag(int index, int y) noexcept;
  void moveVoiceDrag(const Pointer& p) noexcept;
  void startResize(const Pointer& p) noexcept;
  void moveResize(const Pointer& p) noexcept;
  // Moves the size rules to `factor`, keeping the size relative to the default: the frame
  // is asked for the new size, a window without a frame takes it itself, and a view
  // without a window just stores it.
  void applyScale(double factor) noexcept;
  void traverse(bool backward) noexcept;
  void replayFromBrowser(bool redo) noexcept;
  void flipToggle(int index) noexcept;  // adjust to 1 below 0.5, else to 0
};

}  // namespace mirravox
