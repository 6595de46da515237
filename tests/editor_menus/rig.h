// An attached editor for the browser, dialog and menu tests: a fake window whose file
// dialog answers what the test prepared, a tick clock the test moves, a component
// handler that records every edit and can offer the host's context menu, and a
// throw-away user data folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "controller/fakes.h"
#include "editor/editor.h"
#include "editor/headless_window.h"
#include "pluginterfaces/vst/ivstcontextmenu.h"
#include "presets/user_presets.h"
#include "user_folder.h"

namespace mirravox::test {

namespace fs = std::filesystem;

// ---- Clock ----

inline std::uint64_t menuTicks = 1'000'000;
inline std::uint64_t menuClock() noexcept { return menuTicks; }

// ---- Window ----

// The headless window with a file dialog that answers what the test prepared.
class MenuWindow final : public HeadlessWindow {
 public:
  struct Dialog {
    bool save;
    fs::path directory;
  };

  // The dialog: records the request, runs `duringDialog` (host code while it is up),
  // then answers `answer` with `choice`.
  FileChoice chooseFile(bool save, const fs::path& directory, fs::path& chosen) noexcept override {
    dialogs.push_back({save, directory});
    if (duringDialog) duringDialog();
    if (answer == FileChoice::Chosen) chosen = choice;
    return answer;
  }

  FileChoice answer = FileChoice::Cancelled;
  fs::path choice;
  std::function<void()> duringDialog;
  std::vector<Dialog> dialogs;
};

inline MenuWindow* openingWindow = nullptr;
inline EditorWindow* openMenuWindow(Editor& editor, void*) noexcept {
  MenuWindow* w = std::exchange(openingWindow, nullptr);
  if (!w) return nullptr;
  w->open(editor);
  return w;
}
inline void releaseNothing(Editor&) noexcept {}
inline const EditorPlatform menuPlatform{"MenuTestWindow", openMenuWindow, releaseNothing};

// ---- Host context menu ----

// One menu the host made, as the editor filled and used it.
struct HostMenu {
  struct Entry {
    std::u16string name;
    Steinberg::int32 tag, flags;
  };
  Steinberg::IPlugView* view = nullptr;
  ParamID id = 0;
  std::vector<Entry> entries;
  bool popped = false;
  Steinberg::UCoord x = -1, y = -1;
  tresult picked = Steinberg::kNotImplemented;  // what executeMenuItem answered
};

class MenuHandler;

// The host's menu object: holds the targets it was given until it goes away.
class FakeContextMenu : public Steinberg::Vst::IContextMenu, public hostkit::Counted {
 public:
  FakeContextMenu(MenuHandler& owner, std::size_t index);
  ~FakeContextMenu() override;

  Steinberg::uint32 PLUGIN_API addRef() override { return up(); }
  Steinberg::uint32 PLUGIN_API release() override { return down(); }
  tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
    if (!obj) return Steinberg::kInvalidArgument;
    *obj = nullptr;
    if (!hostkit::sameId(iid, Steinberg::FUnknown_iid) &&
        !hostkit::sameId(iid, Steinberg::Vst::IContextMenu_iid))
      return Steinberg::kNoInterface;
    *obj = static_cast<Steinberg::Vst::IContextMenu*>(this);
    up();
    return kResultOk;
  }
  Steinberg::int32 PLUGIN_API getItemCount() override { return static_cast<Steinberg::int32>(items.size()); }
  tresult PLUGIN_API getItem(Steinberg::int32 index, Item& item,
                             Steinberg::Vst::IContextMenuTarget** target) override {
    if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return kResultFalse;
    item = items[static_cast<std::size_t>(index)].first;
    if (target) {
      *target = items[static_cast<std::size_t>(index)].second;
      if (*target) (*target)->addRef();
    }
    return kResultOk;
  }
  tresult PLUGIN_API addItem(const Item& item, Steinberg::Vst::IContextMenuTarget* target) override;
  tresult PLUGIN_API removeItem(const Item&, Steinberg::Vst::IContextMenuTarget*) override {
    return Steinberg::kNotImplemented;
  }
  tresult PLUGIN_API popup(Steinberg::UCoord x, Steinberg::UCoord y) override;

 private:
  MenuHandler& host;
  std::size_t index;
  std::vector<std::pair<Item, Steinberg::Vst::IContextMenuTarget*>> items;
};

// A recording component handler that, when `offersMenus` is set, also answers the
// context menu interface. Its popup runs `duringPopup`, then picks the item tagged
// `pick` (0: none) and answers `popupResult`. With `anyTarget` a tag that no item has
// still goes to the first item's target, as a confused host might do.
class MenuHandler : public FakeHandler, public Steinberg::Vst::IComponentHandler3 {
 public:
  Steinberg::uint32 PLUGIN_API addRef() override { return up(); }
  Steinberg::uint32 PLUGIN_API release() override { return FakeHandler::release(); }
  tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
    if (obj && offersMenus && hostkit::sameId(iid, Steinberg::Vst::IComponentHandler3_iid)) {
      *obj = static_cast<Steinberg::Vst::IComponentHandler3*>(this);
      up();
      return kResultOk;
    }
    return FakeHandler::queryInterface(iid, obj);
  }
  Steinberg::Vst::IContextMenu* PLUGIN_API createContextMenu(Steinberg::IPlugView* view,
                                                             const ParamID* id) override {
    HostMenu shown;
    shown.view = view;
    shown.id = id ? *id : 0;
    menus.push_back(shown);
    if (!makesMenus) return nullptr;
    return new FakeContextMenu(*this, menus.size() - 1);
  }

  bool offersMenus = false, makesMenus = true, anyTarget = false;
  Steinberg::int32 pick = 0;
  tresult popupResult = kResultOk;
  std::function<void()> duringPopup;
  std::vector<HostMenu> menus;
  int liveMenus = 0;
};

inline FakeContextMenu::FakeContextMenu(MenuHandler& owner, std::size_t at) : host(owner), index(at) {
  ++host.liveMenus;
}

inline FakeContextMenu::~FakeContextMenu() {
  for (auto& item : items)
    if (item.second) item.second->release();
  --host.liveMenus;
}

inline tresult FakeContextMenu::addItem(const Item& item, Steinberg::Vst::IContextMenuTarget* target) {
  if (target) target->addRef();
  items.emplace_back(item, target);
  std::u16string name;
  for (int k = 0; k < 128 && item.name[k]; ++k) name.push_back(static_cast<char16_t>(item.name[k]));
  host.menus[index].entries.push_back({name, item.tag, item.flags});
  return kResultOk;
}

inline tresult FakeContextMenu::popup(Steinberg::UCoord x, Steinberg::UCoord y) {
  HostMenu& shown = host.menus[index];
  shown.popped = true;
  shown.x = x;
  shown.y = y;
  if (host.duringPopup) host.duringPopup();
  if (host.pick != 0) {
    Steinberg::Vst::IContextMenuTarget* chosen = nullptr;
    for (auto& [item, target] : items)
      if (item.tag == host.pick && !chosen) chosen = target;
    if (!chosen && host.anyTarget && !items.empty()) chosen = items.front().second;
    if (chosen) host.menus[index].picked = chosen->executeMenuItem(host.pick);
  }
  return host.popupResult;
}

// ---- Preset files ----

// Defaults with a few entries moved, distinct for each seed; every value is exact in
// single precision, so it survives a preset file unchanged.
inline ParamValues presetValues(int seed) {
  ParamValues v = defaults;
  v[Voice1Delay] = seed / 64.0;
  v[Direct] = 0.25;
  v[StereoWidth] = 0.75;
  v[Voice2Enabled] = 0.0;
  return v;
}

inline void writePreset(const fs::path& path, const ParamValues& values) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(saveUserPreset(path, values, true)) << path;
}

inline void writeBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

// Text as the controller stores titles.
inline WideText titleText(const std::u16string& text) { return WideText(text.begin(), text.end()); }

// ---- The rig ----

class Rig {
 public:
  Rig() {
    menuTicks = 1'000'000;
    controller->setComponentHandler(handler);
    editor = new Editor(*controller, menuPlatform);
    editor->clock = menuClock;
    openingWindow = &window;
    int parent = 0;
    EXPECT_EQ(editor->attached(&parent, menuPlatform.type), kResultOk);
    openingWindow = nullptr;
    handler->calls.clear();
  }
  ~Rig() {
    editor->release();
    controller->setComponentHandler(nullptr);
    EXPECT_EQ(handler->count(), 1);
    EXPECT_EQ(handler->liveMenus, 0);
    handler->release();
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // The edits sent to the host since the last take().
  std::vector<Call> take() { return std::exchange(handler->calls, {}); }
  Controller& c() { return *controller; }

  void down(int x, int y, bool doubleClick = false) {
    Editor::Pointer p;
    p.x = p.screenX = x;
    p.y = p.screenY = y;
    p.left = true;
    editor->pointerDown(p, doubleClick);
    editor->pointerUp();
  }

  UserFolder folder;
  Made controller;
  MenuHandler* handler = new MenuHandler;
  MenuWindow window;
  Editor* editor = nullptr;
};

class RigTest : public ::testing::Test, public Rig {};

}  // namespace mirravox::test
