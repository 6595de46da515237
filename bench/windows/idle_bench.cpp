// idle_bench: what the open editor costs while nobody touches it, measured the way a
// Windows host runs it. A top-level window plays the host's parent, a message loop
// (GetMessage and DispatchMessage, as every host's user-interface thread has) drives the
// editor's own 20 ms timer and its paints, and the view is attached to it with the host's
// calls. After a second to settle, the loop runs for N seconds; the processor time this
// process used meanwhile (timer ticks, painting, copying to the window) is printed as a
// share of one core, and under Wine the X server's too (found by the display number among
// the machine's processes, read through Wine's Z: drive). Animations are on; no audio
// plays.
//
//   tools/wine-run --x build/windows/bench/windows/idle_bench.exe [SECONDS [WIDTHxHEIGHT...]]
// (5 seconds unless given, at 648 x 424 and at 1296 x 848 unless sizes are given)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "controller/controller.h"
#include "editor/editor.h"
#include "idle_sizes.h"
#include "module/objects.h"

using namespace mirravox;

namespace {

bool underWine() noexcept {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

double fileTimeSeconds(const FILETIME& t) noexcept {
  return static_cast<double>(static_cast<ULONGLONG>(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e7;
}

// A whole small file of the Unix side (under Wine), empty when it cannot be read.
std::string unixFile(const std::string& path) {
  std::string name = "Z:" + path;
  std::replace(name.begin(), name.end(), '/', '\\');
  HANDLE file = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return text;
}

// User and system seconds of a Unix process from its stat file; negative when unreadable.
double unixSeconds(const std::string& pid) {
  const std::string text = unixFile("/proc/" + pid + "/stat");
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  const char* at = text.c_str() + close + 2;
  unsigned long long utime = 0, stime = 0;
  for (int field = 3; field <= 15 && *at; ++field) {
    if (field == 14) utime = std::strtoull(at, nullptr, 10);
    if (field == 15) stime = std::strtoull(at, nullptr, 10);
    at = std::strchr(at, ' ');
    if (!at) break;
    ++at;
  }
  return static_cast<double>(utime + stime) / 100.0;  // clock ticks of Linux's USER_HZ
}

// This process's processor time, all its threads (under Wine, Wine's own too).
double selfSeconds() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  return fileTimeSeconds(kernel) + fileTimeSeconds(user);
}

// The process id of the X server serving DISPLAY, empty when none is found.
std::string serverPid() {
  char display[64] = {};
  if (!underWine() || !GetEnvironmentVariableA("DISPLAY", display, sizeof display)) return {};
  std::string wanted = display;
  if (const auto dot = wanted.find('.', wanted.find(':')); dot != std::string::npos) wanted.resize(dot);
  if (wanted.rfind(':', 0) != 0) return {};  // a remote display
  WIN32_FIND_DATAA entry;
  HANDLE listing = FindFirstFileA("Z:\\proc\\*", &entry);
  if (listing == INVALID_HANDLE_VALUE) return {};
  std::string found;
  do {
    const std::string pid = entry.cFileName;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string cmdline = unixFile("/proc/" + pid + "/cmdline");
    const std::string program = cmdline.substr(0, cmdline.find('\0'));
    if (program.find("Xvfb") == std::string::npos && program.find("Xorg") == std::string::npos &&
        program.find("/X") == std::string::npos)
      continue;
    std::size_t from = program.size() + 1;
    while (from < cmdline.size()) {
      const std::size_t end = std::min(cmdline.find('\0', from), cmdline.size());
      if (cmdline.compare(from, end - from, wanted) == 0) found = pid;
      from = end + 1;
    }
  } while (found.empty() && FindNextFileA(listing, &entry));
  FindClose(listing);
  return found;
}

// Handles messages for `millis` as a host's loop does: waiting for them, not polling.
void runLoop(DWORD millis) {
  const ULONGLONG until = GetTickCount64() + millis;
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    if (now >= until) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(until - now), QS_ALLINPUT);
    MSG msg;
    while (GetTickCount64() < until && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

// Counts the editor window's timer messages on their way through the loop.
int timerCalls = 0;
HHOOK counting = nullptr;
LRESULT CALLBACK countTimers(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION && wParam == PM_REMOVE && reinterpret_cast<const MSG*>(lParam)->message == WM_TIMER)
    ++timerCalls;
  return CallNextHookEx(counting, code, wParam, lParam);
}

bool measure(int width, int height, int seconds, const std::string& server) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = DefWindowProcW;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = L"MirravoxIdleHost";
  RegisterClassExW(&cls);
  RECT outer{0, 0, width + 40, height + 40};
  AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE);
  HWND parent = CreateWindowExW(0, L"MirravoxIdleHost", L"idle host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                0, 0, outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                                cls.hInstance, nullptr);
  if (!parent) return false;
  ShowWindow(parent, SW_SHOWNOACTIVATE);
  auto* controller = static_cast<Controller*>(static_cast<Steinberg::Vst::IEditController*>(newController()));
  Steinberg::IPlugView* view = controller ? controller->createView("editor") : nullptr;
  bool ok = view != nullptr;
  if (ok) {
    Steinberg::ViewRect size{0, 0, width, height};
    ok = view->onSize(&size) == Steinberg::kResultOk &&
         view->attached(parent, Steinberg::kPlatformTypeHWND) == Steinberg::kResultOk;
  }
  if (ok) {
    runLoop(1000);  // shown, first frame painted, settled
    const double self0 = selfSeconds(), server0 = server.empty() ? -1 : unixSeconds(server);
    const ULONGLONG start = GetTickCount64();
    const int ticks0 = timerCalls;
    runLoop(static_cast<DWORD>(seconds) * 1000);
    const double wall = static_cast<double>(GetTickCount64() - start) / 1000.0;
    const double self = selfSeconds() - self0;
    const double serverUsed = server0 >= 0 ? unixSeconds(server) - server0 : -1;
    std::printf("idle/%dx%d: editor's process %.1f%% of a core, X server ", width, height,
                100.0 * self / wall);
    if (server0 >= 0 && serverUsed >= 0)
      std::printf("%.1f%%", 100.0 * serverUsed / wall);
    else
      std::printf("not measured");
    std::printf(" (%d timer ticks in %.1f s)\n", timerCalls - ticks0, wall);
    std::fflush(stdout);
    view->removed();
  } else {
    std::fprintf(stderr, "the editor did not open at %d x %d\n", width, height);
  }
  if (view) view->release();
  if (controller) controller->release();
  DestroyWindow(parent);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = bench::idleSeconds(argc, argv);
  const std::string server = serverPid();
  counting = SetWindowsHookExW(WH_GETMESSAGE, countTimers, nullptr, GetCurrentThreadId());
  const int code = bench::measureSizes(
      argc, argv, [&](int width, int height) { return measure(width, height, seconds, server); });
  if (counting) UnhookWindowsHookEx(counting);
  std::fflush(stdout);
  // Under Wine the process may wait at its exit for the virtual X server's last replies;
  // everything has been measured and closed by now.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  return code;
}
