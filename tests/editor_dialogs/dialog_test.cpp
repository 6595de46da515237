// The preset browser's save and import flows through the real Windows file dialogs,
// with real files. The test thread runs the flow, which blocks in the modal dialog;
// a helper thread waits for that dialog, types a file name into it and presses its
// default button, or cancels it. The helper gives up after a few seconds and then
// cancels every dialog of this process, so a broken flow fails instead of hanging.
// LOCALAPPDATA points at a fresh folder per test: the user preset folder is private.
#include <windows.h>

#include <commdlg.h>
#include <dlgs.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "controller/fakes.h"
#include "editor/editor.h"

namespace mirravox::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

const wchar_t kSaveTitle[] = L"Save MIRRAVOX User Preset";
const wchar_t kImportTitle[] = L"Import MIRRAVOX User Preset";
const wchar_t kExtension[] = L".mirravoxpreset";
constexpr int kImport = 17, kSave = 18;  // browser items on the Factory tab
constexpr auto kPatience = std::chrono::seconds(10);
constexpr UINT kMessageWait = 2000;  // milliseconds for one message to another thread
constexpr UINT kRemoveView = WM_APP + 1;

// ---- Files ----

void putFloat(Bytes& bytes, std::size_t at, float value) {
  const auto b = std::bit_cast<std::uint32_t>(value);
  for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<unsigned char>(b >> (8 * k));
}

// A preset file image made by hand: the magic and every value as a float.
Bytes imageOf(const ParamValues& values) {
  Bytes bytes(100);
  std::memcpy(bytes.data(), "MXPSET01", 8);
  for (int i = 0; i < kParamCount; ++i) putFloat(bytes, 8 + 4 * i, static_cast<float>(values[i]));
  return bytes;
}

// The image a save writes for `values`: Bypass is never stored.
Bytes savedImageOf(ParamValues values) {
  values[Bypass] = 0.0;
  return imageOf(values);
}

Bytes readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& p, const Bytes& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good());
}

// The names in a folder, sorted; none when it does not exist.
std::vector<std::wstring> namesIn(const fs::path& dir) {
  std::vector<std::wstring> names;
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
    names.push_back(it->path().filename().wstring());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::wstring> namesOf(const std::vector<fs::path>& paths) {
  std::vector<std::wstring> names;
  for (const fs::path& p : paths) names.push_back(p.filename().wstring());
  return names;
}

WideText title(const std::wstring& text) { return WideText(text.begin(), text.end()); }

// Values unlike the defaults and every factory row, exact as floats; toggles on or off.
ParamValues sampleValues(int shift) {
  ParamValues v{};
  for (int i = 0; i < kParamCount; ++i) v[i] = (i + 3 + shift) / 64.0;
  for (int i = Voice1Enabled; i < kParamCount; ++i) v[i] = (i + shift) % 2;
  v[Bypass] = 0.0;
  return v;
}

// ---- The dialog's side, from the helper thread ----
// Every message to a window of the test thread has a time limit: that thread may be
// busy, or waiting for this one.

bool sendBounded(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR* result = nullptr) {
  DWORD_PTR ignored = 0;
  return SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kMessageWait,
                             result ? result : &ignored) != 0;
}

std::wstring textOf(HWND window) {
  wchar_t buffer[1024] = {};
  DWORD_PTR length = 0;
  if (!sendBounded(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer), &length))
    return L"<no answer>";
  return std::wstring(buffer, std::min<DWORD_PTR>(length, 1023));
}

bool isClass(HWND window, const wchar_t* name) {
  wchar_t cls[64] = {};
  return GetClassNameW(window, cls, 64) && _wcsicmp(cls, name) == 0;
}

// The visible dialog boxes of this process, with the given title when there is one.
std::vector<HWND> dialogsOfThisProcess(const wchar_t* wanted) {
  struct Search {
    const wchar_t* title;
    std::vector<HWND> found;
  } search{wanted, {}};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process != GetCurrentProcessId() || !IsWindowVisible(window) || !isClass(window, L"#32770"))
          return TRUE;
        if (!s.title || textOf(window) == s.title) s.found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The file name field of an explorer-style dialog: the combo box cmb13 (Wine makes it
// a ComboBoxEx32, which passes WM_SETTEXT and WM_GETTEXT on to its edit), or the
// plain edit edt1 of older templates.
HWND nameField(HWND dialog, int& id) {
  id = cmb13;
  if (HWND combo = GetDlgItem(dialog, cmb13)) return combo;
  id = edt1;
  return GetDlgItem(dialog, edt1);
}

// What the helper saw of the dialog.
struct DialogRecord {
  bool shown = false;        // the dialog with the expected title appeared
  HWND owner = nullptr;      // its owner window
  std::wstring folder;       // the folder it showed first
  std::wstring initialName;  // the file name field as it opened
  std::wstring typed;        // the field after typing
  int nameControl = 0;       // the control id of the field used
  bool confirmed = false;    // a question over the dialog was answered Yes
  int forcedClosed = 0;      // dialogs cancelled because the time ran out
};

// How to answer the dialog: type `name` and press OK, or cancel when it is empty.
struct Reply {
  Reply() = default;
  Reply(std::wstring typed) : name(std::move(typed)) {}  // from a bare file name
  std::wstring name;
  bool confirmReplace = false;         // answer Yes to the question that follows OK
  std::function<void()> beforeAnswer;  // runs on the helper thread just before
};

// Answers the next dialog titled `title` as `reply` says.
class DialogAnswer {
 public:
  DialogAnswer(const wchar_t* title, Reply reply) : wanted(title), reply(std::move(reply)) {
    helper = std::thread([this] { run(); });
  }
  // Stops the helper; call when the flow has returned.
  DialogRecord finish() {
    finished = true;
    helper.join();
    return record;
  }
  ~DialogAnswer() {
    if (helper.joinable()) finish();
  }

 private:
  void run() {
    while (!finished && Clock::now() < deadline) {
      const std::vector<HWND> found = dialogsOfThisProcess(wanted);
      if (!found.empty()) {
        answer(found.front());
        break;
      }
      Sleep(20);
    }
    // Whatever is still open after the time limit is cancelled: a message box over
    // the dialog first, then the dialog itself.
    while (!finished) {
      if (Clock::now() >= deadline) {
        for (HWND dialog : dialogsOfThisProcess(nullptr)) {
          PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
          ++record.forcedClosed;
        }
        Sleep(200);
      }
      Sleep(20);
    }
  }

  void answer(HWND dialog) {
    record.shown = true;
    record.owner = GetWindow(dialog, GW_OWNER);
    Sleep(200);  // let the dialog finish filling its folder view
    HWND field = nameField(dialog, record.nameControl);
    if (field) record.initialName = textOf(field);
    wchar_t folder[MAX_PATH * 4] = {};
    DWORD_PTR length = 0;
    if (sendBounded(dialog, CDM_GETFOLDERPATH, MAX_PATH * 4, reinterpret_cast<LPARAM>(folder), &length))
      record.folder = folder;
    if (reply.beforeAnswer) reply.beforeAnswer();
    if (reply.name.empty() || !field) {
      PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
      return;
    }
    sendBounded(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(reply.name.c_str()));
    record.typed = textOf(field);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    if (!reply.confirmReplace) return;
    // The question is a message box of its own over the dialog.
    while (!finished && Clock::now() < deadline) {
      for (HWND other : dialogsOfThisProcess(nullptr)) {
        if (other == dialog) continue;
        PostMessageW(other, WM_COMMAND, IDYES, 0);
        record.confirmed = true;
        return;
      }
      Sleep(20);
    }
  }

  const wchar_t* wanted;
  Reply reply;
  const Clock::time_point deadline = Clock::now() + kPatience;
  std::atomic<bool> finished{false};
  DialogRecord record;
  std::thread helper;
};

// ---- The host window, the view and the private folders ----

std::function<void()> onRemoveView;

LRESULT CALLBACK parentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRemoveView && onRemoveView) {
    onRemoveView();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void pump(DWORD millis = 50) {
  const ULONGLONG until = GetTickCount64() + millis;
  MSG msg;
  do {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(1);
  } while (GetTickCount64() < until);
}

const wchar_t kEditorClass[] = L"PelluvanMirravox_02";

class PresetDialogs : public ::testing::Test {
 protected:
  PresetDialogs() {
    static int serial = 0;
    root = fs::temp_directory_path() / (L"mirravox-dialogs-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                        std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(++serial));
    appData = root / L"appdata";
    files = root / L"files";
    userDir = appData / L"VESTRAN" / L"MIRRAVOX" / L"Presets";
    fs::create_directories(appData);
    fs::create_directories(files);
    wchar_t old[32768];
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", old, 32768);
    if (length > 0 && length < 32768) oldAppData = old;
    SetEnvironmentVariableW(L"LOCALAPPDATA", appData.c_str());

    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = parentProc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"MirravoxDialogHost";
    RegisterClassExW(&cls);
    parent = CreateWindowExW(0, L"MirravoxDialogHost", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800,
                             600, nullptr, nullptr, cls.hInstance, nullptr);
    c->setComponentHandler(handler);
    view = c->createView("editor");
    editor = static_cast<Editor*>(view);
  }
  ~PresetDialogs() override {
    onRemoveView = nullptr;
    if (view) view->release();
    DestroyWindow(parent);
    pump(10);
    c->setComponentHandler(nullptr);
    EXPECT_EQ(handler->count(), 1);
    handler->release();
    SetEnvironmentVariableW(L"LOCALAPPDATA", oldAppData.empty() ? nullptr : oldAppData.c_str());
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  HWND child() const { return FindWindowExW(parent, nullptr, kEditorClass, nullptr); }
  void attach() {
    ASSERT_EQ(view->attached(parent, "HWND"), Steinberg::kResultOk);
    ASSERT_NE(child(), nullptr);
  }
  // Attaches the view and opens the browser on its Factory tab.
  void openBrowser() {
    attach();
    editor->togglePresets();
    ASSERT_TRUE(editor->presetsOpen);
    ASSERT_FALSE(editor->userTab);
    ASSERT_EQ(editor->presetCount(), 17);
  }
  LRESULT send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendMessageW(child(), message, wParam, lParam);
  }
  // A left click on the middle of a browser item (the window has the design size).
  void click(int item) {
    const Box b = editor->presetBounds(item);
    const LPARAM at = MAKELPARAM(static_cast<int>(b.x + b.w / 2), static_cast<int>(b.y + b.h / 2));
    send(WM_LBUTTONDOWN, MK_LBUTTON, at);
    send(WM_LBUTTONUP, 0, at);
  }
  // Runs `flow` here while the helper answers the dialog titled `dialogTitle`.
  DialogRecord answer(const wchar_t* dialogTitle, const Reply& reply, const std::function<void()>& flow) {
    DialogAnswer helper(dialogTitle, reply);
    flow();
    const DialogRecord record = helper.finish();
    EXPECT_TRUE(record.shown) << "no dialog titled as expected";
    EXPECT_EQ(record.forcedClosed, 0) << "a dialog was still open when the time ran out";
    if (!reply.name.empty()) {
      EXPECT_EQ(record.typed, reply.name) << "the file name field did not take the name";
    }
    EXPECT_EQ(record.confirmed, reply.confirmReplace);
    return record;
  }
  // Opens the browser on its Factory tab (a finished save or import leaves it closed
  // on the User tab).
  void factoryTab() {
    if (!editor->presetsOpen) editor->togglePresets();
    editor->choosePreset(-2);
    ASSERT_TRUE(editor->presetsOpen);
    ASSERT_FALSE(editor->userTab);
  }
  DialogRecord save(const std::wstring& name) {
    factoryTab();
    return answer(kSaveTitle, {name}, [this] { editor->choosePreset(kSave); });
  }
  DialogRecord import(const std::wstring& name) {
    factoryTab();
    return answer(kImportTitle, {name}, [this] { editor->choosePreset(kImport); });
  }
  std::vector<Call> take() {
    std::vector<Call> calls;
    calls.swap(handler->calls);
    return calls;
  }

  fs::path root, appData, files, userDir;
  std::wstring oldAppData;
  HWND parent = nullptr;
  Made c;
  FakeHandler* handler = new FakeHandler;
  Steinberg::IPlugView* view = nullptr;
  Editor* editor = nullptr;
};

bool sameFolder(const std::wstring& shown, const fs::path& expected) {
  std::error_code error;
  return !shown.empty() && fs::equivalent(fs::path(shown), expected, error) && !error;
}

// ---- Save ----

TEST_F(PresetDialogs, SaveByClickWritesTheChosenFileAndAddsACopyToTheUserFolder) {
  const ParamValues values = sampleValues(0);
  c->values = values;
  c->values[Bypass] = 1.0;
  const ParamValues before = c->values;
  openBrowser();
  take();
  const fs::path chosen = files / L"Warm Room.mirravoxpreset";

  const DialogRecord seen = answer(kSaveTitle, {chosen.wstring()}, [this] { click(kSave); });
  EXPECT_EQ(seen.owner, parent) << "the dialog belongs to the host's top-level window";
  EXPECT_TRUE(sameFolder(seen.folder, userDir)) << "opened in " << fs::path(seen.folder).string();
  EXPECT_EQ(seen.initialName, L"My Mirravox Preset.mirravoxpreset");

  EXPECT_EQ(readBytes(chosen), savedImageOf(values));
  EXPECT_EQ(namesIn(userDir), std::vector<std::wstring>{L"Warm Room.mirravoxpreset"});
  EXPECT_EQ(readBytes(userDir / L"Warm Room.mirravoxpreset"), savedImageOf(values));
  EXPECT_EQ(editor->note, L"Saved to User presets");
  EXPECT_EQ(c->presetTitle, title(L"Warm Room"));
  EXPECT_EQ(c->values, before) << "saving changes no value";
  EXPECT_TRUE(take().empty());
  EXPECT_FALSE(editor->presetsOpen);
  EXPECT_TRUE(editor->userTab) << "the browser turns to the User tab";
  EXPECT_EQ(namesOf(editor->userPresets), std::vector<std::wstring>{L"Warm Room.mirravoxpreset"});
}

TEST_F(PresetDialogs, SaveAddsTheExtensionAndAFileInTheUserFolderIsNotCopiedAgain) {
  c->values = sampleValues(1);
  openBrowser();
  // A bare name lands in the folder the dialog opened in: the user folder.
  save(L"Solo");
  EXPECT_EQ(namesIn(userDir), std::vector<std::wstring>{L"Solo.mirravoxpreset"});
  EXPECT_EQ(readBytes(userDir / L"Solo.mirravoxpreset"), savedImageOf(c->values));
  EXPECT_EQ(editor->note, L"Saved to User presets");
  EXPECT_EQ(c->presetTitle, title(L"Solo"));

  editor->note.clear();
  c->values[Direct] = 0.75;
  save((files / L"Plain").wstring());
  EXPECT_EQ(namesIn(files), std::vector<std::wstring>{L"Plain.mirravoxpreset"});
  EXPECT_EQ(readBytes(files / L"Plain.mirravoxpreset"), savedImageOf(c->values));
  EXPECT_EQ(namesIn(userDir), (std::vector<std::wstring>{L"Plain.mirravoxpreset", L"Solo.mirravoxpreset"}));
  EXPECT_EQ(editor->note, L"Saved to User presets");
  EXPECT_EQ(c->presetTitle, title(L"Plain"));
  EXPECT_EQ(namesOf(editor->userPresets),
            (std::vector<std::wstring>{L"Plain.mirravoxpreset", L"Solo.mirravoxpreset"}));
}

TEST_F(PresetDialogs, SaveUnderANameTakenInTheUserFolderKeepsTheOldPresetAndAddsANumberedCopy) {
  fs::create_directories(userDir);
  const Bytes older = savedImageOf(sampleValues(5));
  writeBytes(userDir / L"Warm Room.mirravoxpreset", older);
  c->values = sampleValues(2);
  openBrowser();

  save((files / L"Warm Room.mirravoxpreset").wstring());
  EXPECT_EQ(readBytes(files / L"Warm Room.mirravoxpreset"), savedImageOf(c->values));
  EXPECT_EQ(namesIn(userDir),
            (std::vector<std::wstring>{L"Warm Room (2).mirravoxpreset", L"Warm Room.mirravoxpreset"}));
  EXPECT_EQ(readBytes(userDir / L"Warm Room.mirravoxpreset"), older);
  EXPECT_EQ(readBytes(userDir / L"Warm Room (2).mirravoxpreset"), savedImageOf(c->values));
  EXPECT_EQ(editor->note, L"Saved to User presets");
}

TEST_F(PresetDialogs, SaveOverAnExistingFileReplacesItOnceConfirmed) {
  const fs::path chosen = files / L"Existing.mirravoxpreset";
  writeBytes(chosen, savedImageOf(sampleValues(12)));
  c->values = sampleValues(13);
  openBrowser();

  Reply reply{chosen.wstring()};
  reply.confirmReplace = true;
  answer(kSaveTitle, reply, [this] { editor->choosePreset(kSave); });
  EXPECT_EQ(readBytes(chosen), savedImageOf(c->values));
  EXPECT_EQ(namesIn(files), std::vector<std::wstring>{L"Existing.mirravoxpreset"})
      << "no temporary file left";
  EXPECT_EQ(readBytes(userDir / L"Existing.mirravoxpreset"), savedImageOf(c->values));
  EXPECT_EQ(editor->note, L"Saved to User presets");
  EXPECT_EQ(c->presetTitle, title(L"Existing"));
}

TEST_F(PresetDialogs, SaveWhenTheUserFolderCannotBeMadeWritesTheChosenFileOnly) {
  writeBytes(appData / L"VESTRAN", Bytes{'x'});  // a file where a folder should be
  c->values = sampleValues(3);
  openBrowser();

  save((files / L"Blocked.mirravoxpreset").wstring());
  EXPECT_EQ(readBytes(files / L"Blocked.mirravoxpreset"), savedImageOf(c->values));
  EXPECT_EQ(editor->note, L"Saved to file only");
  EXPECT_EQ(c->presetTitle, title(L"Blocked"));
  EXPECT_TRUE(fs::is_regular_file(appData / L"VESTRAN"));
  EXPECT_TRUE(editor->userPresets.empty());
}

// ---- Import ----

TEST_F(PresetDialogs, ImportByKeysAppliesEveryValueButBypassAndAddsACopy) {
  ParamValues stored = sampleValues(4);
  stored[Bypass] = 1.0;  // a hand-made file may carry it; it is never applied
  const fs::path source = files / L"Deep Space.mirravoxpreset";
  writeBytes(source, imageOf(stored));
  c->values = defaults;
  c->values[Bypass] = 0.0;
  openBrowser();
  take();

  for (int k = 0; k < 4; ++k) send(WM_KEYDOWN, VK_UP);  // from the first row up past Redo, Undo, Save
  ASSERT_EQ(editor->presetSelection, kImport);
  const DialogRecord seen = answer(kImportTitle, {source.wstring()}, [this] { send(WM_KEYDOWN, VK_RETURN); });
  EXPECT_EQ(seen.owner, parent);
  EXPECT_TRUE(sameFolder(seen.folder, userDir)) << "opened in " << fs::path(seen.folder).string();
  EXPECT_EQ(seen.initialName, L"");

  ParamValues expected = stored;
  expected[Bypass] = 0.0;
  EXPECT_EQ(c->values, expected);
  EXPECT_EQ(editor->note, L"Added to User presets");
  EXPECT_EQ(c->presetTitle, title(L"Deep Space"));
  EXPECT_EQ(namesIn(userDir), std::vector<std::wstring>{L"Deep Space.mirravoxpreset"});
  EXPECT_EQ(readBytes(userDir / L"Deep Space.mirravoxpreset"), savedImageOf(stored));
  EXPECT_EQ(readBytes(source), imageOf(stored)) << "the imported file is left as it was";
  EXPECT_EQ(namesOf(editor->userPresets), std::vector<std::wstring>{L"Deep Space.mirravoxpreset"});
  EXPECT_TRUE(editor->userTab);

  // One group of edits, one undo step.
  const std::vector<Call> calls = take();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), SG);
  EXPECT_EQ(calls.back(), FG);
  for (const Call& call : calls) EXPECT_NE(call.id, idOf(Bypass)) << call.what;
  EXPECT_EQ(c->history.size(), 1u);
}

TEST_F(PresetDialogs, ImportOfAPresetAlreadyInTheUserFolderAddsNoDuplicate) {
  fs::create_directories(userDir);
  const ParamValues stored = sampleValues(14);
  writeBytes(userDir / L"Mine.mirravoxpreset", savedImageOf(stored));
  openBrowser();

  import(L"Mine.mirravoxpreset");  // the dialog opens in the user folder
  EXPECT_EQ(c->values, stored);
  EXPECT_EQ(editor->note, L"Added to User presets");
  EXPECT_EQ(c->presetTitle, title(L"Mine"));
  EXPECT_EQ(namesIn(userDir), std::vector<std::wstring>{L"Mine.mirravoxpreset"});
}

TEST_F(PresetDialogs, ImportWhenTheUserFolderCannotBeMadeStillAppliesThePreset) {
  writeBytes(appData / L"VESTRAN", Bytes{'x'});
  const ParamValues stored = sampleValues(6);
  const fs::path source = files / L"Outside.mirravoxpreset";
  writeBytes(source, imageOf(stored));
  openBrowser();

  import(source.wstring());
  EXPECT_EQ(c->values, stored);
  EXPECT_EQ(editor->note, L"Loaded, but could not add to User");
  EXPECT_EQ(c->presetTitle, title(L"Outside"));
  EXPECT_TRUE(fs::is_regular_file(appData / L"VESTRAN"));
}

TEST_F(PresetDialogs, ImportOfAFileThatIsNotAPresetChangesNothing) {
  Bytes outOfRange = imageOf(sampleValues(7));
  putFloat(outOfRange, 8 + 4 * Direct, 2.0f);
  const struct {
    const wchar_t* name;
    Bytes contents;
  } cases[] = {
      {L"Notes.mirravoxpreset", Bytes{'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't', '\n'}},
      {L"Broken.mirravoxpreset", outOfRange},
  };
  c->values = sampleValues(8);
  const ParamValues before = c->values;
  c->setPresetTitle(title(L"Earlier"));
  openBrowser();
  take();
  const fs::path stand_in = root / L"stand-in.mirravoxpreset";
  for (const auto& file : cases) {
    SCOPED_TRACE(fs::path(file.name).string());
    writeBytes(files / file.name, file.contents);
    factoryTab();
    editor->userPresets = {stand_in};  // a rescan would drop it
    editor->note.clear();

    answer(kImportTitle, {(files / file.name).wstring()}, [this] { editor->choosePreset(kImport); });
    EXPECT_EQ(editor->note, L"Not a valid MIRRAVOX preset");
    EXPECT_EQ(c->values, before);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(c->presetTitle, title(L"Earlier"));
    EXPECT_EQ(editor->userPresets, std::vector<fs::path>{stand_in}) << "the user list was rescanned";
    EXPECT_TRUE(namesIn(userDir).empty());
    EXPECT_EQ(readBytes(files / file.name), file.contents);
  }
}

// ---- Cancel and removal ----

TEST_F(PresetDialogs, CancellingEitherDialogChangesNothing) {
  c->values = sampleValues(9);
  const ParamValues before = c->values;
  c->setPresetTitle(title(L"Earlier"));
  attach();
  take();
  for (const int item : {kSave, kImport}) {
    SCOPED_TRACE(item == kSave ? "save" : "import");
    editor->togglePresets();
    ASSERT_TRUE(editor->presetsOpen);
    answer(item == kSave ? kSaveTitle : kImportTitle, {}, [&] { editor->choosePreset(item); });
    EXPECT_EQ(editor->note, L"");
    EXPECT_EQ(c->values, before);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(c->presetTitle, title(L"Earlier"));
    EXPECT_TRUE(namesIn(files).empty());
    EXPECT_TRUE(namesIn(userDir).empty());
    EXPECT_FALSE(editor->userTab);
  }
}

TEST_F(PresetDialogs, RemovingTheViewWhileTheDialogIsOpenLeavesEverythingAlone) {
  c->values = sampleValues(10);
  const ParamValues before = c->values;
  openBrowser();
  take();
  onRemoveView = [this] { view->removed(); };
  Reply reply{(files / L"Gone.mirravoxpreset").wstring()};
  reply.beforeAnswer = [this] {
    PostMessageW(parent, kRemoveView, 0, 0);  // the host closes its window meanwhile
    Sleep(300);
  };
  answer(kSaveTitle, reply, [this] { click(kSave); });
  EXPECT_EQ(child(), nullptr);
  EXPECT_EQ(editor->window, nullptr);
  EXPECT_TRUE(namesIn(files).empty());
  EXPECT_TRUE(namesIn(userDir).empty());
  EXPECT_EQ(editor->note, L"");
  EXPECT_EQ(c->values, before);
  EXPECT_EQ(c->presetTitle, defaultTitle);
  attach();  // and the view still works
}

// ---- Names beyond the Basic Multilingual Plane ----

TEST_F(PresetDialogs, NamesWithCharactersBeyondTheBasicPlaneKeepTheirSurrogatePairs) {
  c->values = sampleValues(11);
  openBrowser();
  const std::wstring pair = L"\U0001F3B5";  // two UTF-16 units
  ASSERT_EQ(pair.size(), 2u);
  const std::wstring a23(23, L'A'), a24(24, L'A');
  const struct {
    std::wstring name;
    std::wstring shown;
  } cases[] = {
      {L"Chorus " + pair + L" Lead", L"Chorus " + pair + L" Lead"},
      // Cut to 26 units: the pair would straddle the cut, so it goes whole.
      {a24 + pair + L"xyz", a24 + L"\u2026"},
      {a23 + pair + L"xyz", a23 + pair + L"\u2026"},
  };
  for (const auto& preset : cases) {
    SCOPED_TRACE(preset.name.size());
    editor->note.clear();
    c->setPresetTitle(defaultTitle);
    save((files / (preset.name + kExtension)).wstring());
    EXPECT_EQ(readBytes(files / (preset.name + kExtension)), savedImageOf(c->values));
    EXPECT_EQ(readBytes(userDir / (preset.name + kExtension)), savedImageOf(c->values));
    EXPECT_EQ(editor->note, L"Saved to User presets");
    EXPECT_EQ(c->presetTitle, title(preset.shown));
  }
}

}  // namespace
}  // namespace mirravox::test
