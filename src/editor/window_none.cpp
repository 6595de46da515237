// Builds without a window system of their own: the view exists (its behaviour is
// tested here) but never attaches.
#include "editor/editor.h"

namespace mirravox {

namespace {

EditorWindow* open(Editor&, void*) noexcept { return nullptr; }
void release(Editor&) noexcept {}

}  // namespace

const EditorPlatform nativeEditorPlatform{"X11EmbedWindowID", open, release};

}  // namespace mirravox
