// Win32 pieces of the editor window that tests reach directly.
#pragma once

#include <windows.h>

namespace mirravox::win32 {

// The window procedure of the editor's window class.
LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The host window that should receive the space bar, or null.
HWND transportTarget(HWND window) noexcept;
// Whether a host executable path names one of the hosts that take the space bar at
// their root window ("FL64.exe" or "FL.exe", in any case).
bool isFlHostName(const wchar_t* path) noexcept;
// isFlHostName of this process's executable, worked out once.
bool inFlHost() noexcept;
// The drawing every editor of the process shares: GDI+ started once and the readout font
// loaded once (each load into a private collection costs memory that Wine's GDI+ never
// gives back). Made at the first attach and kept; releaseSharedDrawing() shuts GDI+ down
// again when no editor is open (the module calls it before it is unloaded) and returns
// whether it did.
bool releaseSharedDrawing() noexcept;

}  // namespace mirravox::win32
