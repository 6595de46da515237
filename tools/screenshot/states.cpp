/*
 * Builds a scene without a real window: a controller, an editor attached to one shared static
 * window, and a table of functions that push both into a chosen moment. A tool picks a State from
 * the table and constructs a Scene from it, which resets the shared window and runs the state's
 * function last. paint then scales the fixed design frame to the requested size and draws it.
 * Times are written as kNow minus an age, so an animation is caught at the same point on each run.
 */
#include "states.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <new>
#include <string>

#include "editor/headless_window.h"
#include "module/objects.h"

namespace mirravox::screenshot {
namespace {

std::uint64_t fixedClock() noexcept { return kNow; }

// The window the editor has while a picture is painted: it shows nothing.
HeadlessWindow still;
// The parent pointer is ignored, and the result points at a static object, so releaseNothing has
// nothing to free.
EditorWindow* openStill(Editor& editor, void*) noexcept {
  still.open(editor);
  return &still;
}
void releaseNothing(Editor&) noexcept {}
const EditorPlatform stillPlatform{"still", openStill, releaseNothing};

void lively(Controller& c, Editor& e) {
  // Voices sounding, as they would with a singer in front of them.
  c.values[Voice1Pan] = 0.18;
  c.values[Voice2Pan] = 0.84;
  c.values[Voice3Pan] = 0.36;
  c.values[Voice4Pan] = 0.66;
  c.values[Voice1Level] = 0.78;
  c.values[Voice2Level] = 0.7;
  c.values[Voice3Level] = 0.45;
  c.values[Voice4Level] = 0.4;
  const float levels[4] = {0.82f, 0.74f, 0.55f, 0.6f};
  for (int v = 0; v < 4; ++v) {
    // Relies on the four Enabled parameters having consecutive indices in voice order, matching
    // visuals[0] to visuals[3].
    c.values[Voice1Enabled + v] = 1.0;
    e.visuals[v].level = levels[v];
    e.visuals[v].target = levels[v];
    e.visuals[v].updated = kNow;
  }
  e.visuals[0].flashOn = true;
  e.visuals[0].flash = 0.8f;
  // With the clock fixed at kNow, this flash is 80 ticks old when painted.
  e.visuals[0].flashStart = kNow - 80;
}

// A user preset list of `count` names (the files need not exist to be listed).
void userList(Editor& e, int count) {
  e.userPresets.clear();
  // Every third name, starting with the first, takes the other stem: "Lead vocal double 1", "Wide
  // chorus 2", "Wide chorus 3", "Lead vocal double 4".
  for (int i = 0; i < count; ++i)
    e.userPresets.push_back(std::filesystem::path(L"Presets") /
                            (std::wstring(i % 3 == 0 ? L"Lead vocal double " : L"Wide chorus ") +
                             std::to_wstring(i + 1) + L".mirravoxpreset"));
}

// Lambdas here must stay captureless, since State::set is a plain function pointer. Names must be
// unique, because findState stops at the first match.
const State all[] = {
    {"default", [](Controller&, Editor&) {}},
    {"playing", [](Controller& c, Editor& e) { lively(c, e); }},
    {"voice-drag",
     [](Controller& c, Editor& e) {
       lively(c, e);
       e.voiceDrag = 1;
       e.lastPicked = 1;
       e.grab[1] = {kNow - 400, 0, true};
     }},
    {"knob-drag",
     [](Controller& c, Editor& e) {
       c.values[Direct] = 0.7;
       e.dragParam = Direct;
       e.knobDragTime = kNow - 210;
       e.focus = Direct;
       // Survives into the picture only because the Scene constructor clears the flag before it
       // calls set.
       still.focused = true;
     }},
    {"advanced",
     [](Controller& c, Editor& e) {
       lively(c, e);
       c.values[Voice3Enabled] = 0.0;
       e.detailOpen = true;
       e.focus = 5;
       still.focused = true;
     }},
    {"advanced-opening",
     [](Controller& c, Editor& e) {
       lively(c, e);
       e.detailOpen = true;
       e.panelToggleTime = kNow - 260;
     }},
    {"hint-power",
     [](Controller&, Editor& e) {
       e.hover = Bypass;
       e.hoverTime = kNow - 900;
       e.helpTarget = Bypass;
       e.helpTime = kNow - 900;
     }},
    {"bypassed",
     [](Controller& c, Editor& e) {
       c.values[Bypass] = 1.0;
       e.powerToggleTime = kNow - 300;
     }},
    {"browser-factory",
     [](Controller&, Editor& e) {
       e.presetsOpen = true;
       e.presetSelection = 5;
       e.focus = Editor::kPresetBrowser;
     }},
    {"browser-user",
     [](Controller&, Editor& e) {
       e.presetsOpen = true;
       e.userTab = true;
       userList(e, 21);
       e.presetSelection = 2;
       e.presetHover = -5;
       e.presetHoverTime = kNow - 100;
     }},
    {"browser-user-page2",
     [](Controller&, Editor& e) {
       e.presetsOpen = true;
       e.userTab = true;
       userList(e, 21);
       e.userPage = 1;
       e.pageTurn = -5;
       e.pageTurnTime = kNow - 90;
       e.presetSelection = 3;
     }},
    {"browser-user-empty",
     [](Controller&, Editor& e) {
       e.presetsOpen = true;
       e.userTab = true;
     }},
    {"menu",
     [](Controller&, Editor& e) {
       e.menuControl = Direct;
       e.menuRect = {340, 330, 170, 68};
     }},
    {"entry-invalid",
     [](Controller&, Editor& e) {
       e.menuControl = Voice1Delay;
       e.menuRect = {120, 200, 170, 68};
       e.editing = true;
       const wchar_t* typed = L"1.2.3";
       // The + 1 copies the terminating null too, so "1.2.3" takes six elements of entryText.
       std::copy(typed, typed + std::wcslen(typed) + 1, e.entryText.begin());
       e.entryInvalid = true;
     }},
    {"help-above",
     [](Controller&, Editor& e) {
       e.hover = Direct;
       e.helpTarget = Direct;
       e.helpTime = kNow - 800;
     }},
    {"help-below",
     [](Controller& c, Editor& e) {
       c.values[Voice1Pan] = 0.15;
       c.values[Voice1Level] = 1.0;
       e.helpVoice = 0;
       e.helpTime = kNow - 800;
     }},
    {"note",
     [](Controller& c, Editor& e) {
       const wchar_t* title = L"Rap Doubles";
       c.setPresetTitle(WideText(title, title + std::wcslen(title)));
       e.note = L"Factory preset loaded";
       e.noteTime = kNow - 500;
     }},
};

}  // namespace

std::span<const State> states() noexcept { return all; }

const State* findState(const char* name) noexcept {
  // The match is exact and case-sensitive. A null name matches nothing, and a hit points into the
  // static table, so the caller never frees it.
  for (const State& s : all)
    if (name && std::strcmp(name, s.name) == 0) return &s;
  return nullptr;
}

// Either early return leaves editor null, which valid reports and paint and the destructor check
// for.
Scene::Scene(const State& state, int w, int h, const vantel::ui::Image* logo) noexcept : width(w), height(h) {
  controller = static_cast<Controller*>(static_cast<Steinberg::Vst::IEditController*>(newController()));
  if (!controller) return;
  editor = new (std::nothrow) Editor(*controller, stillPlatform);
  if (!editor) return;
  // Set before attached, so any time read through this clock while attaching is already kNow.
  editor->clock = fixedClock;
  int parent = 0;
  editor->attached(&parent, "still");
  // The window outlives each scene, so focus set by an earlier state such as "knob-drag" would
  // otherwise show up in this one.
  still.focused = false;
  editor->logo = logo;
  editor->width = width;
  editor->height = height;
  still.clientWidth = width;
  still.clientHeight = height;
  // Runs last so that the state's values override what attaching and the setup above left behind.
  state.set(*controller, *editor);
}

Scene::~Scene() {
  if (editor) {
    // The drag states leave these fields set, so both return to -1 before release. The editor goes
    // before the controller because it was built on a reference to it.
    editor->dragParam = -1;  // no gesture was opened for the picture
    editor->voiceDrag = -1;
    editor->release();
  }
  if (controller) controller->release();
}

void Scene::paint(vantel::ui::Graphics& graphics, bool clipFrame) noexcept {
  if (!editor) return;
  // A 1296 x 848 scene gives factors of 2 and 2. The axes scale separately, so another aspect
  // ratio stretches the picture. Scaling comes before clipping because frame is in design units.
  graphics.scale(width / 648.0f, height / 424.0f);
  const vantel::ui::RectF frame{0, 0, 648, 424};
  if (clipFrame) graphics.clip(frame);
  editor->paintFrame(graphics, frame, kNow, false);
}

}  // namespace mirravox::screenshot
