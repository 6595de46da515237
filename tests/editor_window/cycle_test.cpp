// Opening and closing the editor hundreds of times, as a host does over a long session,
// leaves nothing behind: after a warm-up the drawing layer's live objects (GDI+ start-ups
// included), the process's GDI and USER objects and its private bytes are where they
// were. Each cycle is what a host does: a new view, attached to a shown parent window,
// painted, ticked, removed and released; the size alternates between two.
//
// Private bytes, the heaps in use and the working set must stay where they were. GDI+
// and the readout font are the process's, made at the first attach and kept: each load of
// the font into a private collection of GDI+ would leave a copy behind under Wine (its
// GDI+ registers the font with GDI and never takes it back); the test prints what that
// would have cost with bare GDI+ calls.
//
// MIRRAVOX_CYCLES sets the number of measured cycles (200 by default).
#include <windows.h>

#include <objbase.h>
#include <objidl.h>

#include <gdiplus.h>
#include <gtest/gtest.h>
#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "controller/fakes.h"
#include "drawkit/live_objects.h"
#include "editor/artwork/artwork.h"
#include "editor/editor.h"
#include "editor/win32.h"
#include "support/live_objects_print.h"

namespace mirravox::test {
namespace {

using Steinberg::IPlugView;
using Steinberg::ViewRect;
using vantel::ui::LiveObjects;
using vantel::ui::liveObjects;

constexpr int kWarmUp = 20;
constexpr long long kPrivateBound = 1 << 20;     // bytes of private memory
constexpr long long kHeapBound = 256 << 10;      // bytes in use in the process's heaps
constexpr long long kWorkingSetBound = 1 << 20;  // bytes

struct Usage {
  long long privateBytes = 0, workingSet = 0, heap = 0;
  DWORD gdi = 0, user = 0;
};

// The committed private pages of the address space, for where the process's counters
// leave private bytes at 0 (Wine).
long long committedPrivate() {
  long long sum = 0;
  MEMORY_BASIC_INFORMATION region{};
  for (auto* at = static_cast<char*>(nullptr); VirtualQuery(at, &region, sizeof region) == sizeof region;) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
      sum += static_cast<long long>(region.RegionSize);
    char* next = static_cast<char*>(region.BaseAddress) + region.RegionSize;
    if (next <= at) break;
    at = next;
  }
  return sum;
}

// The bytes of every heap of the process in busy blocks.
long long heapInUse() {
  HANDLE heaps[64];
  const DWORD count = GetProcessHeaps(64, heaps);
  long long sum = 0;
  for (DWORD i = 0; i < count && i < 64; ++i) {
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heaps[i], &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) sum += entry.cbData;
    }
    HeapUnlock(heaps[i]);
  }
  return sum;
}

Usage usage() {
  Usage u;
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  if (K32GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof counters)) {
    u.privateBytes = static_cast<long long>(counters.PrivateUsage);
    u.workingSet = static_cast<long long>(counters.WorkingSetSize);
  }
  if (u.privateBytes == 0) u.privateBytes = committedPrivate();
  u.heap = heapInUse();
  u.gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  u.user = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
  return u;
}

int cyclesWanted() {
  const char* text = std::getenv("MIRRAVOX_CYCLES");
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : 200;
}

bool underWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Handles messages for `millis`. The animated editor may always have a tick or a paint
// waiting, so the time is checked between messages too.
void pump(DWORD millis) {
  const ULONGLONG until = GetTickCount64() + millis;
  MSG msg;
  do {
    while (GetTickCount64() < until && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(1);
  } while (GetTickCount64() < until);
}

// The working set that `times` balanced loads of the readout font through bare GDI+
// calls leave behind (after a few to warm up).
long long platformFontCost(int times) {
  const auto load = [] {
    ULONG_PTR token = 0;
    const Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return;
    namespace art = vantel::ui::artwork;
    Gdiplus::GpFontCollection* collection = nullptr;
    if (Gdiplus::DllExports::GdipNewPrivateFontCollection(&collection) == Gdiplus::Ok) {
      Gdiplus::DllExports::GdipPrivateAddMemoryFont(collection, art::vestranReadout,
                                                    static_cast<INT>(art::vestranReadoutSize));
      Gdiplus::DllExports::GdipDeletePrivateFontCollection(&collection);
    }
    Gdiplus::GdiplusShutdown(token);
  };
  for (int i = 0; i < 5; ++i) load();
  const long long before = usage().workingSet;
  for (int i = 0; i < times; ++i) load();
  return usage().workingSet - before;
}

class EditorCycleTest : public ::testing::Test {
 protected:
  EditorCycleTest() {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = DefWindowProcW;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"MirravoxCycleHost";
    RegisterClassExW(&cls);
    parent = CreateWindowExW(0, L"MirravoxCycleHost", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 900,
                             650, nullptr, nullptr, cls.hInstance, nullptr);
    pump(20);
  }
  ~EditorCycleTest() override {
    DestroyWindow(parent);
    pump(10);
  }

  // One host's open and close of the editor. `sawDrawing` gets what was alive while the
  // window was up.
  void cycle(int index, LiveObjects* sawDrawing = nullptr) {
    IPlugView* view = c->createView("editor");
    ASSERT_NE(view, nullptr);
    ViewRect size = index % 2 ? ViewRect{0, 0, 764, 500} : ViewRect{0, 0, 648, 424};
    EXPECT_EQ(view->onSize(&size), Steinberg::kResultOk);
    ASSERT_EQ(view->attached(parent, "HWND"), Steinberg::kResultOk) << "cycle " << index;
    HWND child = FindWindowExW(parent, nullptr, L"PelluvanMirravox_02", nullptr);
    ASSERT_NE(child, nullptr);
    UpdateWindow(child);                  // painted now
    SendMessageW(child, WM_TIMER, 1, 0);  // and ticked once
    if (sawDrawing) *sawDrawing = liveObjects();
    EXPECT_EQ(view->removed(), Steinberg::kResultOk);
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(view->release(), 0u);
  }

  HWND parent = nullptr;
  Made c;
};

TEST_F(EditorCycleTest, OpeningAndClosingAgainAndAgainLeavesNothingBehind) {
  ASSERT_NE(parent, nullptr);
  const LiveObjects none;
  ASSERT_EQ(liveObjects(), none);
  LiveObjects open;
  cycle(0, &open);
  // The counts see the window's objects: GDI+ started, a back buffer, the logo and the
  // readout font's collection and family.
  EXPECT_EQ(open.platform, 1) << ::testing::PrintToString(open);
  EXPECT_EQ(open.surfaces, 1) << ::testing::PrintToString(open);
  EXPECT_EQ(open.images, 1) << ::testing::PrintToString(open);
  EXPECT_EQ(open.faces, 1) << ::testing::PrintToString(open);
  EXPECT_EQ(open.fonts, 1) << ::testing::PrintToString(open);
  // What stays for the next editor: GDI+ and the readout font, once.
  LiveObjects kept;
  kept.platform = kept.faces = kept.fonts = 1;
  EXPECT_EQ(liveObjects(), kept) << "removed leaves drawing objects behind";
  // An attach that fails after drawing has started (no such parent window) undoes it.
  {
    IPlugView* view = c->createView("editor");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x7FFF0)), "HWND"),
              Steinberg::kResultFalse);
    EXPECT_EQ(liveObjects(), kept);
    EXPECT_EQ(view->release(), 0u);
  }

  for (int i = 1; i < kWarmUp; ++i) cycle(i);
  const Usage warm = usage();
  const int cycles = cyclesWanted();
  for (int i = 0; i < cycles && !HasFatalFailure(); ++i) cycle(kWarmUp + i);
  const Usage after = usage();
  EXPECT_EQ(liveObjects(), kept);
  // Before the module is unloaded GDI+ and the font go too, unless an editor is open.
  EXPECT_TRUE(win32::releaseSharedDrawing());
  EXPECT_EQ(liveObjects(), none);
  EXPECT_FALSE(win32::releaseSharedDrawing()) << "nothing left to release";

  const long long platformCost = platformFontCost(cycles);
  const long long privateGrown = after.privateBytes - warm.privateBytes, heapGrown = after.heap - warm.heap,
                  workingGrown = after.workingSet - warm.workingSet;
  std::printf("%s, %d cycles after %d to warm up\n", underWine() ? "under Wine" : "on Windows", cycles,
              kWarmUp);
  std::printf("private bytes %lld -> %lld KiB (%+lld), heaps in use %lld -> %lld bytes (%+lld)\n",
              warm.privateBytes >> 10, after.privateBytes >> 10, privateGrown >> 10, warm.heap, after.heap,
              heapGrown);
  std::printf(
      "working set %lld -> %lld KiB (%+lld); loading the readout font each time would have cost "
      "%+lld KiB more (%d balanced loads through bare GDI+)\n",
      warm.workingSet >> 10, after.workingSet >> 10, workingGrown >> 10, platformCost >> 10, cycles);
  std::printf("GDI objects %lu -> %lu, USER objects %lu -> %lu\n", warm.gdi, after.gdi, warm.user,
              after.user);
  EXPECT_LT(privateGrown, kPrivateBound);
  EXPECT_LT(heapGrown, kHeapBound);
  EXPECT_LT(workingGrown, kWorkingSetBound);
  if (warm.gdi == 0 && after.gdi == 0 && warm.user == 0 && after.user == 0) {
    std::printf("GDI and USER object counts read 0 here (Wine does not count them): not checked\n");
  } else {
    EXPECT_EQ(after.gdi, warm.gdi);
    EXPECT_EQ(after.user, warm.user);
  }
}

}  // namespace
}  // namespace mirravox::test
