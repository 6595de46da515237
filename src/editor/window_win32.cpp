// The editor's Win32 child window: a thin adapter that turns window messages into the
// editor's events and implements its window services with USER32. It also forwards
// the space bar to the host's window, so the host's transport keeps working while
// the editor has the keyboard focus.
#include <windows.h>

#include <commdlg.h>

#include <cwchar>
#include <memory>
#include <mutex>

#include "drawkit/gdiplus_graphics.h"
#include "editor/artwork/artwork.h"
#include "editor/editor.h"
#include "editor/screen_scale.h"
#include "editor/win32.h"
#include "platform/system.h"

namespace mirravox {

namespace {

const wchar_t kClassName[] = L"PelluvanMirravox_02";
constexpr UINT_PTR kTimerId = 1;
constexpr UINT kTimerMillis = 20, kCalmTimerMillis = 65;
// WM_DPICHANGED_AFTERPARENT: the DPI of a child window changed with its parent's.
constexpr UINT kDpiChangedAfterParent = 0x02E3;

namespace gdip = vantel::ui::gdiplus;

// What every attachment of the process draws with (see win32::releaseSharedDrawing).
struct Shared {
  std::uintptr_t token = 0;
  gdip::Fonts fonts;
  int editors = 0;  // attachments drawing now
};
Shared* shared = nullptr;  // the user-interface thread's, like everything here

// GDI+ started and the readout font loaded, once; null when GDI+ does not start.
Shared* sharedDrawing() noexcept {
  if (shared) return shared;
  auto* made = new (std::nothrow) Shared;
  if (!made) return nullptr;
  if (!gdip::startup(made->token)) {
    delete made;
    return nullptr;
  }
  namespace art = vantel::ui::artwork;
  made->fonts.loadReadout(art::vestranReadout, art::vestranReadoutSize, L"VESTRAN Readout");  // else bold
  shared = made;
  return shared;
}

// The drawing resources of one attachment: the back buffer and the logo.
struct Drawing {
  gdip::Surface backBuffer;
  std::unique_ptr<gdip::Picture> logo;
};

Drawing* drawingOf(Editor& editor) noexcept { return static_cast<Drawing*>(editor.drawing); }

HINSTANCE moduleInstance() noexcept {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&win32::windowProc), &module);
  return module;
}

bool ownProcess(HWND window) noexcept {
  DWORD process = 0;
  return window && GetWindowThreadProcessId(window, &process) != 0 && process == GetCurrentProcessId();
}

bool held(int key) noexcept { return GetKeyState(key) < 0; }

// GetDpiForWindow, where the system has it (Windows 10 1607 and later); null elsewhere.
using DpiForWindow = UINT(WINAPI*)(HWND);
DpiForWindow dpiForWindow() noexcept {
  static const DpiForWindow function = [] {
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const FARPROC found = user32 ? GetProcAddress(user32, "GetDpiForWindow") : nullptr;
    return reinterpret_cast<DpiForWindow>(reinterpret_cast<void (*)()>(found));
  }();
  return function;
}

class Win32Window final : public EditorWindow {
 public:
  explicit Win32Window(Editor& owner) noexcept : editor(owner) {}

  void invalidate() noexcept override { InvalidateRect(hwnd, nullptr, FALSE); }
  bool capture() noexcept override {
    SetCapture(hwnd);
    return GetCapture() == hwnd;
  }
  bool hasCapture() const noexcept override { return GetCapture() == hwnd; }
  void releaseCapture() noexcept override {
    if (GetCapture() == hwnd) ReleaseCapture();
  }
  void takeFocus() noexcept override { SetFocus(hwnd); }
  bool hasFocus() const noexcept override { return GetFocus() == hwnd; }
  void invalidatePixels(int left, int top, int right, int bottom) noexcept override {
    const RECT r{left, top, right, bottom};
    InvalidateRect(hwnd, &r, FALSE);
  }
  void clientSize(int& width, int& height) const noexcept override {
    RECT r{};
    GetClientRect(hwnd, &r);
    width = r.right - r.left;
    height = r.bottom - r.top;
  }
  bool trackLeave() noexcept override {
    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
    return TrackMouseEvent(&track) != FALSE;
  }
  bool resize(int w, int h) noexcept override {
    return SetWindowPos(hwnd, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
  }
  // The window's DPI (96 where the system cannot tell it, or for a window of a process
  // the system scales itself).
  double systemScale() const noexcept override {
    const DpiForWindow dpiOf = dpiForWindow();
    const UINT dpi = dpiOf && hwnd ? dpiOf(hwnd) : 0;
    return screen::scaleForDpi(dpi ? dpi : 96);
  }
  void releaseTransportKey() noexcept override { releaseSpace(); }
  FileChoice chooseFile(bool save, const std::filesystem::path& directory,
                        std::filesystem::path& chosen) noexcept override;
  void close() noexcept override {
    KillTimer(hwnd, kTimerId);
    DestroyWindow(hwnd);
  }

  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) noexcept;
  void paint(HDC dc, const RECT* dirty) noexcept;
  void releaseSpace() noexcept;
  void forwardSpace(UINT message, LPARAM lParam) noexcept;
  Editor::Pointer pointer(WPARAM wParam, LPARAM lParam) const noexcept;

  Editor& editor;
  HWND hwnd = nullptr;
  HWND spaceTarget = nullptr;  // host window that got a space key-down and awaits its key-up
  LPARAM spaceKeyData = 0;
  int depth = 0;            // messages being handled (re-entrant calls nest)
  bool destroyed = false;   // WM_NCDESTROY has been handled
  bool ownsItself = false;  // after a successful open, the window frees this object
};

Editor::Pointer Win32Window::pointer(WPARAM wParam, LPARAM lParam) const noexcept {
  POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  Editor::Pointer p;
  p.x = editor.designX(at.x);
  p.y = editor.designY(at.y);
  p.left = (wParam & MK_LBUTTON) != 0;
  p.shift = (wParam & MK_SHIFT) != 0;
  ClientToScreen(hwnd, &at);
  p.screenX = at.x;
  p.screenY = at.y;
  return p;
}

void Win32Window::releaseSpace() noexcept {
  HWND target = spaceTarget;
  if (!target) return;
  spaceTarget = nullptr;
  if (!ownProcess(target)) return;
  // Repeat count 1, the remembered scan code and extended bit, previous state down, transition up.
  const auto data = static_cast<LPARAM>((static_cast<ULONG_PTR>(spaceKeyData) & 0x01FF0000u) |
                                        static_cast<ULONG_PTR>(0xFFFFFFFFC0000001ull));
  PostMessageW(target, WM_KEYUP, VK_SPACE, data);
}

void Win32Window::forwardSpace(UINT message, LPARAM lParam) noexcept {
  if (message == WM_KEYUP) {
    HWND target = spaceTarget;
    if (!target) return;
    spaceTarget = nullptr;
    if (ownProcess(target)) PostMessageW(target, WM_KEYUP, VK_SPACE, lParam);
    return;
  }
  if ((lParam & (1 << 29)) || held(VK_CONTROL) || held(VK_SHIFT) || held(VK_MENU) || held(VK_LWIN) ||
      held(VK_RWIN))
    return;
  HWND target = win32::transportTarget(hwnd);
  if ((lParam & (1 << 30)) || spaceTarget || !target) return;
  spaceKeyData = lParam;
  if (PostMessageW(target, WM_KEYDOWN, VK_SPACE, lParam)) spaceTarget = target;
}

FileChoice Win32Window::chooseFile(bool save, const std::filesystem::path& directory,
                                   std::filesystem::path& chosen) noexcept {
  static constexpr DWORD kNameCapacity = 32768;
  std::unique_ptr<wchar_t[]> name(new (std::nothrow) wchar_t[kNameCapacity]());
  if (!name) return FileChoice::Failed;
  if (save) wcscpy(name.get(), L"My Mirravox Preset.mirravoxpreset");
  static const wchar_t filter[] = L"MIRRAVOX user presets (*.mirravoxpreset)\0*.mirravoxpreset\0";
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = GetAncestor(hwnd, GA_ROOT);
  dialog.lpstrFilter = filter;
  dialog.lpstrFile = name.get();
  dialog.nMaxFile = kNameCapacity;
  dialog.lpstrInitialDir = directory.empty() ? nullptr : directory.c_str();
  dialog.lpstrDefExt = L"mirravoxpreset";
  if (save) {
    dialog.lpstrTitle = L"Save MIRRAVOX User Preset";
    dialog.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_OVERWRITEPROMPT;
  } else {
    dialog.lpstrTitle = L"Import MIRRAVOX User Preset";
    dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  }
  const BOOL ok = save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
  if (!ok) return CommDlgExtendedError() != 0 ? FileChoice::Failed : FileChoice::Cancelled;
  try {
    chosen = std::filesystem::path(name.get());
  } catch (...) {
    return FileChoice::Failed;
  }
  return FileChoice::Chosen;
}

// Composes the frame in the back buffer and copies the dirty part to the window. No
// dirty rectangle: the whole client area, with the voice visuals advanced first.
void Win32Window::paint(HDC dc, const RECT* dirty) noexcept {
  Drawing* drawing = drawingOf(editor);
  RECT client{};
  GetClientRect(hwnd, &client);
  // The back buffer is never larger than the largest view, whatever the host made the window.
  const SizeRules largest = SizeRules::at(Editor::kMaxScale);
  if (client.right - client.left > largest.maxWidth) client.right = client.left + largest.maxWidth;
  if (client.bottom - client.top > largest.maxHeight) client.bottom = client.top + largest.maxHeight;
  const int width = client.right - client.left, height = client.bottom - client.top;
  if (!drawing || width <= 0 || height <= 0) return;
  RECT area = dirty ? *dirty : client;
  if (!drawing->backBuffer.fits(width, height)) {
    if (!drawing->backBuffer.ensure(width, height)) return;  // the old buffer stays; this frame is skipped
    area = client;
  }
  if (!IntersectRect(&area, &area, &client)) return;
  // Opaque ground first: the frame's shapes have their edges on half pixels (the window's
  // border would be half covered).
  drawing->backBuffer.fillOpaque(area.left, area.top, area.right, area.bottom, palette::Ground & 0xFFFFFF);
  {
    gdip::GdiplusGraphics graphics = drawing->backBuffer.graphics(shared ? &shared->fonts : nullptr);
    if (!graphics.valid()) return;
    const float sx = static_cast<float>(width) / Editor::kWidth,
                sy = static_cast<float>(height) / Editor::kHeight;
    graphics.scale(sx, sy);
    const vantel::ui::RectF clip{area.left / sx, area.top / sy, (area.right - area.left) / sx,
                                 (area.bottom - area.top) / sy};
    graphics.clip(clip);
    editor.paintFrame(graphics, clip, editor.now(), dirty == nullptr);
  }
  drawing->backBuffer.present(dc, area.left, area.top, area.right, area.bottom);
}

LRESULT Win32Window::handle(UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  switch (message) {
    case WM_KILLFOCUS:
      editor.focusLost();
      break;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      if (HDC dc = BeginPaint(hwnd, &ps)) paint(dc, &ps.rcPaint);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_PRINTCLIENT:
      if (wParam) paint(reinterpret_cast<HDC>(wParam), nullptr);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SHOWWINDOW:
      if (!wParam) editor.hidden();
      break;
    case WM_CANCELMODE:
      editor.cancelMode();
      return 0;
    case WM_SETCURSOR:
      if (LOWORD(lParam) == HTCLIENT && editor.frame) {
        POINT at;
        if (GetCursorPos(&at) && ScreenToClient(hwnd, &at) &&
            editor.inGrip(editor.designX(at.x), editor.designY(at.y))) {
          SetCursor(LoadCursorW(nullptr, IDC_SIZENWSE));
          return 1;
        }
      }
      break;
    case kDpiChangedAfterParent:
      editor.followSystemScale();
      return 0;
    case WM_CONTEXTMENU: {
      const int sx = static_cast<short>(LOWORD(lParam)), sy = static_cast<short>(HIWORD(lParam));
      if (sx == -1 && sy == -1) {
        editor.contextMenu(true, 0, 0);
      } else {
        POINT at{sx, sy};
        ScreenToClient(hwnd, &at);
        editor.contextMenu(false, editor.designX(at.x), editor.designY(at.y));
      }
      return 0;
    }
    case WM_GETDLGCODE:
      if (wParam == VK_SPACE) return 0;
      return editor.editing ? DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTCHARS
                            : DLGC_WANTARROWS | DLGC_WANTTAB;
    case WM_KEYDOWN:
    case WM_KEYUP:
      if (wParam == VK_SPACE) {
        forwardSpace(message, lParam);
        return 0;
      }
      if (message == WM_KEYDOWN && editor.key(static_cast<int>(wParam), held(VK_SHIFT))) return 0;
      break;
    case WM_CHAR:
      if (wParam == L' ' || !editor.editing) break;
      editor.typeValue(static_cast<wchar_t>(wParam));
      return 0;
    case WM_TIMER:
      if (wParam == kTimerId) {
        const bool visible = IsWindowVisible(hwnd) && !IsIconic(GetAncestor(hwnd, GA_ROOT));
        editor.tickEditor(visible);
      }
      return 0;
    case WM_MOUSEMOVE:
      editor.pointerMove(pointer(wParam, lParam));
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      editor.pointerDown(pointer(wParam, lParam), message == WM_LBUTTONDBLCLK);
      return 0;
    case WM_LBUTTONUP:
      editor.pointerUp();
      return 0;
    case WM_MOUSEWHEEL:
      if (editor.wheelMessage(GET_WHEEL_DELTA_WPARAM(wParam))) return 0;
      break;
    case WM_CAPTURECHANGED:
      editor.captureLost();
      return 0;
    case WM_MOUSELEAVE:
      editor.pointerLeave();
      return 0;
    case WM_NCDESTROY:
      KillTimer(hwnd, kTimerId);
      releaseSpace();
      editor.windowDestroyed();
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      destroyed = true;
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

EditorWindow* open(Editor& editor, void* parent) noexcept {
  Shared* common = sharedDrawing();
  if (!common) return nullptr;

  BOOL animations = TRUE;
  SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &animations, 0);
  editor.animate = animations != FALSE;

  auto* drawing = new (std::nothrow) Drawing;
  if (!drawing) return nullptr;
  editor.drawing = drawing;
  ++common->editors;
  namespace art = vantel::ui::artwork;
  drawing->logo = gdip::Picture::fromPng(art::logoPng, art::logoPngSize);  // none: the header shows text
  editor.logo = drawing->logo.get();

  const HINSTANCE instance = moduleInstance();
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.style = CS_DBLCLKS;
  cls.lpfnWndProc = win32::windowProc;
  cls.hInstance = instance;
  cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  cls.lpszClassName = kClassName;
  if (!RegisterClassExW(&cls) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;

  auto* w = new (std::nothrow) Win32Window(editor);
  if (!w) return nullptr;
  HWND hwnd = CreateWindowExW(0, kClassName, L"Pelluvan MIRRAVOX",
                              WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, 0, 0, editor.width,
                              editor.height, static_cast<HWND>(parent), nullptr, instance, w);
  if (!hwnd) {
    // A window that got as far as WM_NCCREATE has been destroyed again; either way the
    // object is still ours.
    delete w;
    return nullptr;
  }
  w->ownsItself = true;
  if (!SetTimer(hwnd, kTimerId, editor.animate ? kTimerMillis : kCalmTimerMillis, nullptr)) {
    w->close();
    return nullptr;
  }
  return w;
}

void release(Editor& editor) noexcept {
  editor.logo = nullptr;
  if (Drawing* drawing = drawingOf(editor)) {
    delete drawing;
    if (shared) --shared->editors;
  }
  editor.drawing = nullptr;
}

}  // namespace

namespace win32 {

bool releaseSharedDrawing() noexcept {
  if (!shared || shared->editors > 0) return false;
  shared->fonts.release();
  gdip::shutdown(shared->token);
  delete shared;
  shared = nullptr;
  return true;
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* w = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (message == WM_NCCREATE) {
    w = static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    if (w) {
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
      w->hwnd = hwnd;
      w->editor.windowCreated(w);
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  if (!w) return DefWindowProcW(hwnd, message, wParam, lParam);
  // The host may release the view or remove it while a message is handled: the view
  // stays alive until the message is done, and this object until the outermost
  // message of its window is done. A view whose count is already 0 is being
  // destroyed (its window goes last) and is not held again.
  Editor& editor = w->editor;
  const bool hold = editor.refCount() > 0;
  if (hold) editor.addRef();
  ++w->depth;
  const LRESULT result = w->handle(message, wParam, lParam);
  if (--w->depth == 0 && w->destroyed && w->ownsItself) delete w;
  if (hold) editor.release();
  return result;
}

HWND transportTarget(HWND window) noexcept {
  if (inFlHost()) {
    for (UINT kind : {GA_ROOTOWNER, GA_ROOT}) {
      HWND candidate = GetAncestor(window, kind);
      if (candidate && candidate != window && ownProcess(candidate)) return candidate;
    }
  }
  HWND parent = GetParent(window);
  if (parent && parent != window && ownProcess(parent)) return parent;
  return nullptr;
}

bool isFlHostName(const wchar_t* path) noexcept {
  const wchar_t* name = std::wcsrchr(path, L'\\');
  name = name ? name + 1 : path;
  return _wcsicmp(name, L"FL64.exe") == 0 || _wcsicmp(name, L"FL.exe") == 0;
}

bool inFlHost() noexcept {
  static const bool answer = [] {
    wchar_t path[1024];
    const DWORD length = GetModuleFileNameW(nullptr, path, 1024);
    return length != 0 && length < 1024 && isFlHostName(path);
  }();
  return answer;
}

}  // namespace win32

const EditorPlatform nativeEditorPlatform{"HWND", open, release};

}  // namespace mirravox
