// The preset file dialog on Linux desktops, without a toolkit in the plug-in: a dialog
// program (zenity, else kdialog) found on PATH is started with an argument vector (no
// shell) and its answer read from a pipe.
// Thread contract: the host's user-interface thread; blocks until the dialog ends.
#pragma once

#include <filesystem>

#include "editor/window.h"

namespace mirravox::linuxdialog {

// Called about every 20 ms while the dialog is up, so the caller can keep its own
// window painted. Must not start another dialog.
using Waiting = void (*)(void* context) noexcept;

// Runs the save (`save`) or open dialog for a preset file, starting in `directory` (none
// when empty). Chosen: `chosen` is the file, absolute (a saved name without extension
// gets the preset extension). Cancelled: the user closed it. Failed: the program could
// not be started, ended abnormally or answered nonsense. NoDialog: neither program
// exists. `chosen` is only written on Chosen. Installs no signal handlers; when the host
// reaps the child itself, the answer is read from the output alone.
FileChoice choose(bool save, const std::filesystem::path& directory, std::filesystem::path& chosen,
                  Waiting waiting = nullptr, void* context = nullptr) noexcept;

}  // namespace mirravox::linuxdialog
