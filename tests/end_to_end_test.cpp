// The built hdpatch.exe, started as a user starts it and driven with real input.

#include "patch/messages.h"
#include "patch/platform.h"
#include "patch/settings_file.h"

#include "base/unique_any.h"
#include "tests/support/input.h"
#include "tests/support/message_box_watcher.h"
#include "tests/support/temp_dir.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <shlobj.h>
#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Paths and texts are UTF-8, and reach the platform through the W functions.
std::string programPath;      // the first argument after GoogleTest's own
std::string programName;      // its last part, as the platform divides the path
std::string otherWindowPath;  // the second
std::string specialFolders;   // the third, if any: folders that only root can make
UINT expectedCodePage = 0;    // --code-page=N: the code page this run must have
std::string screenshotPath;   // --screenshot=FILE: where the window's picture goes

constexpr UINT kDirectoryBoxId = 369170413, kChooseButtonId = 369170414,
               kRestoreButtonId = 369170383, kPatchButtonId = 369164291;
const std::string kTitle = "岚柚高清补丁，不卡屏";
const std::string kMessageTitle = "  窗外下雨了，心情糟糕  ...";

struct Found {
  DWORD process;
  std::string className, title;
  HWND window = nullptr;
};

BOOL CALLBACK MatchTopWindow(HWND window, LPARAM data) {
  auto* f = reinterpret_cast<Found*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  if (owner == f->process && IsWindowVisible(window) && f->className == name &&
      (f->title.empty() || ShownText(window) == f->title)) {
    f->window = window;
    return FALSE;
  }
  return TRUE;
}

HWND FindTopWindow(DWORD process, const char* className, const std::string& title = "") {
  Found found{process, className, title};
  EnumWindows(MatchTopWindow, reinterpret_cast<LPARAM>(&found));
  return found.window;
}

// How a player closes a dialog: a key, or a real click on one of its buttons.
enum class Closing { Enter, ClickOk, Escape, ClickCancel, AltF4, ClickYes, ClickNo };

void ClickDialogButton(HWND dialog, int id) {
  const HWND button = GetDlgItem(dialog, id);
  RECT rect = {};
  GetWindowRect(button, &rect);
  const POINT at = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  // The hand is on the button before it presses.
  MouseAt(at);
  PumpUntil([&] { return WindowFromPoint(at) == button; }, 2000);
  ClickApartAt(at);
}

void CloseDialog(HWND dialog, Closing how) {
  auto clickButton = [&](int id) { ClickDialogButton(dialog, id); };
  switch (how) {
    case Closing::Enter:
      return PressKey(VK_RETURN);
    case Closing::ClickOk:
      return clickButton(IDOK);
    case Closing::Escape:
      return PressKey(VK_ESCAPE);
    case Closing::ClickCancel:
      return clickButton(IDCANCEL);
    case Closing::AltF4:
      return PressKey(VK_F4, {VK_MENU});
    case Closing::ClickYes:
      return clickButton(IDYES);
    case Closing::ClickNo:
      return clickButton(IDNO);
  }
}

// How a program is started beyond its path: its arguments, and the token it must run with.
enum class Token { AsStarted, Limited, Full };
struct StartAs {
  std::string arguments;  // after the quoted path
  Token token = Token::AsStarted;
  HANDLE job = nullptr;  // a job it joins before it runs
};

// Starts a program as Explorer does, trying again while Wine is busy; yields its process. With
// a token, as that user; with CREATE_SUSPENDED, thread receives the main thread.
unique_hfile Start(const std::string& path, const std::string& workingDirectory, WORD show,
                   DWORD* id, const std::string& arguments = "", DWORD flags = 0,
                   HANDLE token = nullptr, unique_hfile* thread = nullptr) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = show;
  std::wstring command = Wide("\"" + path + "\"" + (arguments.empty() ? "" : " " + arguments));
  PROCESS_INFORMATION info = {};
  const std::wstring wideDirectory = Wide(workingDirectory);
  const wchar_t* directory = workingDirectory.empty() ? nullptr : wideDirectory.c_str();
  BOOL started = FALSE;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    started = token ? CreateProcessAsUserW(token, nullptr, command.data(), nullptr, nullptr, FALSE,
                                           flags, nullptr, directory, &startup, &info)
                    : CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, flags,
                                     nullptr, directory, &startup, &info);
    if (!started) PumpFor(500);
  }
  if (!started) {
    ADD_FAILURE() << "cannot start " << path << ": error " << GetLastError();
    return unique_hfile();
  }
  unique_hfile mainThread(info.hThread);
  if (thread) *thread = std::move(mainThread);
  *id = info.dwProcessId;
  return unique_hfile(info.hProcess);
}

// TokenElevationType of a process, or of a token.
TOKEN_ELEVATION_TYPE ElevationOfToken(HANDLE token) {
  TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
  DWORD size = 0;
  GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size);
  return type;
}

TOKEN_ELEVATION_TYPE ElevationOf(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return TokenElevationTypeDefault;
  const unique_handle owned(token);
  return ElevationOfToken(token);
}

const char* ElevationName(TOKEN_ELEVATION_TYPE type) {
  return type == TokenElevationTypeFull      ? "Full"
         : type == TokenElevationTypeLimited ? "Limited"
                                             : "Default";
}

// A primary token of the wanted type: this process's own, or the one linked to it.
unique_handle PrimaryTokenOfType(TOKEN_ELEVATION_TYPE wanted) {
  HANDLE own = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own)) return unique_handle();
  unique_handle token(own);
  if (ElevationOfToken(token.get()) != wanted) {
    TOKEN_LINKED_TOKEN linked = {};
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenLinkedToken, &linked, sizeof linked, &size)) {
      return unique_handle();
    }
    token = unique_handle(linked.LinkedToken);
  }
  HANDLE primary = nullptr;
  if (!DuplicateTokenEx(token.get(), TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary,
                        &primary)) {
    return unique_handle();
  }
  return unique_handle(primary);
}

// Starts the program plainly; where it does not get the wanted token type, starts it again
// with a token of that type. Under Wine 8 every process is Full and its linked token Limited;
// under Wine 10 a program with our manifest starts Limited and its linked token is Full.
unique_hfile StartProgram(const std::string& path, const std::string& workingDirectory, WORD show,
                          const StartAs& as, DWORD* id) {
  if (as.token == Token::AsStarted && !as.job) {
    return Start(path, workingDirectory, show, id, as.arguments);
  }
  unique_hfile thread;
  unique_hfile process =
      Start(path, workingDirectory, show, id, as.arguments, CREATE_SUSPENDED, nullptr, &thread);
  if (!process) return process;
  const TOKEN_ELEVATION_TYPE wanted =
      as.token == Token::Full ? TokenElevationTypeFull : TokenElevationTypeLimited;
  if (as.token != Token::AsStarted && ElevationOf(process.get()) != wanted) {
    std::printf("started %s, this test %s: started again with the token of type %s\n",
                ElevationName(ElevationOf(process.get())),
                ElevationName(ElevationOf(GetCurrentProcess())), ElevationName(wanted));
    TerminateProcess(process.get(), 0);
    WaitForSingleObject(process.get(), 5000);
    const unique_handle token = PrimaryTokenOfType(wanted);
    EXPECT_TRUE(token) << "no " << ElevationName(wanted) << " token: error " << GetLastError();
    process = Start(path, workingDirectory, show, id, as.arguments, CREATE_SUSPENDED, token.get(),
                    &thread);
    if (!process) return process;
  }
  if (as.token != Token::AsStarted) {
    EXPECT_EQ(ElevationName(ElevationOf(process.get())), std::string(ElevationName(wanted)));
  }
  if (as.job) {
    EXPECT_TRUE(AssignProcessToJobObject(as.job, process.get()));
  }
  ResumeThread(thread.get());
  return process;
}

// One run of the program, from its start to its exit code.
class Program {
 public:
  explicit Program(const std::string& workingDirectory = "", WORD show = SW_SHOWNORMAL,
                   const std::string& path = programPath, const StartAs& as = {})
      : process_(StartProgram(path, workingDirectory, show, as, &id_)) {
    if (!process_) return;
    PumpUntil([&] { return (window_ = FindTopWindow(id_, "hdpatch.ShellWindow")); }, 15000);
    PumpUntil([&] { return GetForegroundWindow() == window_; }, 2000);
    PumpFor(300);
    wasForeground_ = GetForegroundWindow() == window_;
  }
  ~Program() {
    if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_.get(), 99);
    }
  }

  HWND window() const { return window_; }
  DWORD id() const { return id_; }
  bool wasForeground() const { return wasForeground_; }
  HWND Control(UINT id) const { return GetDlgItem(window_, static_cast<int>(id)); }

  // The control that has the keyboard focus in the program.
  HWND Focused() const {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(window_, nullptr), &info);
    return info.hwndFocus;
  }

  // Tabs to a button and presses it with the space bar, as a keyboard user does. Each Tab is
  // counted once the focus has moved, or after a second.
  void Press(UINT id) const {
    for (int step = 0; step < 5 && Focused() != Control(id); ++step) {
      const HWND before = Focused();
      PressKey(VK_TAB);
      PumpUntil([&] { return Focused() != before; }, 1000);
    }
    EXPECT_EQ(Focused(), Control(id));
    PressKey(VK_SPACE);
  }

  // Waits for the window to be the foreground window again; the test never puts it there.
  bool ComesToFront() const {
    return PumpUntil([&] { return GetForegroundWindow() == window_; }, 3000);
  }

  // The message box the program shows next: its text; Enter or another way closes it. Its
  // buttons go to buttons, if given.
  std::string AnswerMessage(Closing how = Closing::Enter, std::vector<int>* buttons = nullptr,
                            DWORD timeout = 5000) const {
    HWND box = nullptr;
    PumpUntil([&] { return (box = FindTopWindow(id_, "#32770")); }, timeout);
    if (!box) return "<no message box>";
    PumpUntil([&] { return GetForegroundWindow() == box; }, 3000);
    PumpFor(200);
    const SeenDialog seen = DialogWatcher::Inspect(box);
    if (buttons) *buttons = seen.buttons;
    EXPECT_EQ(seen.caption, kMessageTitle);
    CloseDialog(box, how);
    PumpUntil([&] { return !IsWindow(box); }, 3000);
    return seen.text;
  }

  // Waits for the process to end and yields its exit code.
  DWORD ExitCode() const {
    PumpUntil([&] { return WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0; }, 10000);
    DWORD code = 259;
    GetExitCodeProcess(process_.get(), &code);
    return code;
  }

  // The folder chooser, once it is open: its prompt in UTF-8.
  HWND Chooser(std::string* prompt = nullptr) const {
    HWND chooser = nullptr;
    PumpUntil([&] { return (chooser = FindTopWindow(id_, "#32770")); }, 15000);
    if (chooser && prompt) {
      for (HWND child = GetWindow(chooser, GW_CHILD); child;
           child = GetWindow(child, GW_HWNDNEXT)) {
        char name[16] = {};
        GetClassNameA(child, name, sizeof name);
        const std::string text = ShownText(child);
        if (std::string(name) == "Static" && !text.empty()) *prompt = text;
      }
    }
    return chooser;
  }

  // Selects a folder in the program's folder chooser: the path must live in its process.
  void ChooseInChooser(const std::string& path) const {
    HWND chooser = Chooser();
    ASSERT_NE(chooser, nullptr) << "no folder chooser";
    PumpFor(1000);  // Wine fills the tree after showing it
    const std::wstring wide = Wide(path);
    const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    void* remote =
        VirtualAllocEx(process_.get(), nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    WriteProcessMemory(process_.get(), remote, wide.c_str(), bytes, nullptr);
    for (int i = 0; i < 2; ++i) {
      SendMessageW(chooser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(remote));
      PumpFor(300);
    }
    PressKey(VK_RETURN);
    PumpUntil([&] { return !IsWindow(chooser); }, 3000);
    VirtualFreeEx(process_.get(), remote, 0, MEM_RELEASE);
  }

  void CancelChooser(Closing how) const {
    HWND chooser = Chooser();
    ASSERT_NE(chooser, nullptr) << "no folder chooser";
    // A player answers a chooser that is in front and shows its folders.
    HWND tree = FindWindowExA(chooser, nullptr, "SysTreeView32", nullptr);
    PumpUntil(
        [&] {
          return GetForegroundWindow() == chooser && SendMessageA(tree, TVM_GETCOUNT, 0, 0) > 0;
        },
        10000);
    PumpFor(1000);
    CloseDialog(chooser, how);
    PumpUntil([&] { return !IsWindow(chooser); }, 3000);
  }

  // Types any text of the keyboard's characters into the box, as a player types a path.
  void TypeTextIntoDirectoryBox(const std::string& text) const {
    PressKey(VK_TAB, {VK_SHIFT});  // from the patch button back to the box
    for (char c : text) {
      const SHORT key = VkKeyScanA(c);
      if (HIBYTE(key) & 1) {
        PressKey(LOBYTE(key), {VK_SHIFT});
      } else {
        PressKey(LOBYTE(key));
      }
    }
    ShowsTyped(text);
  }

  void TypeIntoDirectoryBox(const std::string& lowercaseLetters) const {
    PressKey(VK_TAB, {VK_SHIFT});  // from the patch button back to the box
    for (char c : lowercaseLetters) PressKey(c == '-' ? VK_OEM_MINUS : std::toupper(c));
    ShowsTyped(lowercaseLetters);
  }

 private:
  // Waits for the box to show the last key typed, or a second.
  void ShowsTyped(const std::string& text) const {
    PumpUntil(
        [&] {
          const std::string shown = ShownText(Control(kDirectoryBoxId));
          return shown.size() >= text.size() &&
                 shown.compare(shown.size() - text.size(), text.size(), text) == 0;
        },
        1000);
  }

  DWORD id_ = 0;  // before process_, which is started with it
  unique_hfile process_;
  HWND window_ = nullptr;
  bool wasForeground_ = false;
};

std::string Image(const SettingsImage& image) {
  return std::string(image.bytes, image.length);
}

TEST(EndToEnd, TheTypicalRun) {
  TempDir game;
  WriteFileBytes(game / "System.dat", "0\r\nold settings\r\n");
  Program program;
  ASSERT_NE(program.window(), nullptr);
  ASSERT_TRUE(program.wasForeground());
  EXPECT_EQ(GetWindowThreadProcessId(GetForegroundWindow(), nullptr),
            GetWindowThreadProcessId(program.window(), nullptr));

  program.Press(kChooseButtonId);
  program.ChooseInChooser(game.path());
  EXPECT_EQ(program.AnswerMessage(), "目录正确，可以进行补丁转换");
  EXPECT_EQ(WindowText(program.Control(kDirectoryBoxId)), game.path());

  ASSERT_TRUE(program.ComesToFront());
  program.Press(kPatchButtonId);
  EXPECT_EQ(program.AnswerMessage(), "              加载补丁成功         ");
  EXPECT_EQ(ReadFileBytes(game / "System.dat"), Image(PatchImage));

  ASSERT_TRUE(program.ComesToFront());
  program.Press(kRestoreButtonId);
  EXPECT_EQ(program.AnswerMessage(), "              还原补丁成功         ");
  EXPECT_EQ(ReadFileBytes(game / "System.dat"), Image(RestoreImage));

  ASSERT_TRUE(program.ComesToFront());
  PressKey(VK_ESCAPE);
  EXPECT_EQ(program.ExitCode(), 0u);
}

// A System.dat with a second name, as a backup tool or a mod manager may leave it: the game
// may read either, so both take the image.
TEST(EndToEnd, EveryNameOfAFileWithHardLinksTakesTheImage) {
  TempDir game;
  WriteFileBytes(game / "System.dat", "0\r\nold settings\r\n");
  ASSERT_TRUE(MakeDirectory(game / "saved"));
  ASSERT_TRUE(CreateHardLinkW(Wide(game / "saved\\System.dat").c_str(),
                              Wide(game / "System.dat").c_str(), nullptr));
  Program program;
  ASSERT_NE(program.window(), nullptr);
  SendMessageW(program.Control(kDirectoryBoxId), WM_SETTEXT, 0,
               reinterpret_cast<LPARAM>(Wide(game.path()).c_str()));

  program.Press(kPatchButtonId);
  EXPECT_EQ(program.AnswerMessage(), "              加载补丁成功         ");
  EXPECT_EQ(ReadFileBytes(game / "System.dat"), Image(PatchImage));
  EXPECT_EQ(ReadFileBytes(game / "saved\\System.dat"), Image(PatchImage));
  EXPECT_EQ(ListDirectory(game.path()), (std::vector<std::string>{"System.dat", "saved"}));

  ASSERT_TRUE(program.ComesToFront());
  PressKey(VK_ESCAPE);
  EXPECT_EQ(program.ExitCode(), 0u);
}

// Why a write failed, as the box tells it: each cause a player can act on has a line of its
// own after the first. Nothing is written, and nothing else is left in the folder.
enum class Obstacle { HeldByTheGame, MissingFolder, ReadOnlyFile, HiddenFile, FolderOfThatName };
struct CauseCase {
  const char* name;
  Obstacle obstacle;
  UINT button;
  const char* message;
};
void PrintTo(const CauseCase& c, std::ostream* os) {
  *os << c.name;
}

class CauseTest : public testing::TestWithParam<CauseCase> {};

TEST_P(CauseTest, TheBoxSaysWhy) {
  const CauseCase& c = GetParam();
  TempDir game;
  const std::string settings = game / "System.dat";
  const std::string former = "0\r\nold settings\r\n";
  std::string folder = game.path();
  unique_hfile held;
  switch (c.obstacle) {
    case Obstacle::HeldByTheGame:
      WriteFileBytes(settings, former);
      held = unique_hfile(
          CreateFileW(Wide(settings).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(held);
      break;
    case Obstacle::MissingFolder:
      folder = game / "missing";
      break;
    case Obstacle::ReadOnlyFile:
    case Obstacle::HiddenFile:
      WriteFileBytes(settings, former);
      SetFileAttributesW(Wide(settings).c_str(), c.obstacle == Obstacle::ReadOnlyFile
                                                     ? FILE_ATTRIBUTE_READONLY
                                                     : FILE_ATTRIBUTE_HIDDEN);
      break;
    case Obstacle::FolderOfThatName:
      ASSERT_TRUE(MakeDirectory(settings));
      break;
  }
  const std::vector<std::string> before = ListDirectory(game.path());
  Program program;
  ASSERT_NE(program.window(), nullptr);
  program.TypeTextIntoDirectoryBox(folder);
  ASSERT_EQ(ShownText(program.Control(kDirectoryBoxId)), folder);

  program.Press(c.button);
  std::vector<int> buttons;
  EXPECT_EQ(program.AnswerMessage(Closing::Enter, &buttons), c.message);
  EXPECT_EQ(buttons, std::vector<int>{IDOK});
  held.reset();
  if (c.obstacle != Obstacle::MissingFolder && c.obstacle != Obstacle::FolderOfThatName) {
    SetFileAttributesW(Wide(settings).c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadFileBytes(settings), former);
  }
  EXPECT_EQ(ListDirectory(game.path()), before);

  ASSERT_TRUE(program.ComesToFront());
  PressKey(VK_ESCAPE);
  EXPECT_EQ(program.ExitCode(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, CauseTest,
    testing::Values(
        CauseCase{"HeldByTheGame", Obstacle::HeldByTheGame, kPatchButtonId,
                  "加载补丁失败，System.dat无法写入\nSystem.dat正被其他程序占用，请先退出游戏再试"},
        CauseCase{"MissingFolder", Obstacle::MissingFolder, kRestoreButtonId,
                  "还原补丁失败，System.dat无法写入\n目录不存在"},
        CauseCase{"ReadOnlyFile", Obstacle::ReadOnlyFile, kPatchButtonId,
                  "加载补丁失败，System.dat无法写入\nSystem.dat是只读、隐藏或系统文件"},
        CauseCase{"HiddenFile", Obstacle::HiddenFile, kRestoreButtonId,
                  "还原补丁失败，System.dat无法写入\nSystem.dat是只读、隐藏或系统文件"},
        CauseCase{"FolderOfThatName", Obstacle::FolderOfThatName, kPatchButtonId,
                  "加载补丁失败，System.dat无法写入\nSystem.dat是一个文件夹"}),
    [](const testing::TestParamInfo<CauseCase>& info) { return std::string(info.param.name); });

// The top-level windows a process has, visible or not, each "class 'title'".
struct WindowsOf {
  DWORD process;
  std::vector<std::string> seen;
};

BOOL CALLBACK CollectWindowOf(HWND window, LPARAM data) {
  auto* of = reinterpret_cast<WindowsOf*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == of->process) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    of->seen.push_back(std::string(name) + " '" + ShownText(window) + "'");
  }
  return TRUE;
}

struct WriteOnlyRun {
  DWORD exitCode = 259;
  std::vector<std::string> windows;  // every window it had at any moment
};

// Starts the program with arguments and watches it until it ends.
WriteOnlyRun RunWithArguments(const std::string& path, const std::string& workingDirectory,
                              const std::string& arguments) {
  WriteOnlyRun run;
  DWORD id = 0;
  const unique_hfile process = Start(path, workingDirectory, SW_SHOWNORMAL, &id, arguments);
  if (!process) return run;
  WindowsOf of{id, {}};
  PumpUntil(
      [&] {
        EnumWindows(CollectWindowOf, reinterpret_cast<LPARAM>(&of));
        return WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
      },
      15000);
  for (const std::string& window : of.seen) {
    if (std::find(run.windows.begin(), run.windows.end(), window) == run.windows.end()) {
      run.windows.push_back(window);
    }
  }
  if (WaitForSingleObject(process.get(), 0) != WAIT_OBJECT_0) TerminateProcess(process.get(), 99);
  GetExitCodeProcess(process.get(), &run.exitCode);
  return run;
}

// The mode an elevated copy runs in, started here directly.
TEST(WriteOnlyMode, WritesIntoAChineseFolderWithASpaceWithoutAWindow) {
  TempDir dir;
  const std::string game = dir / "游戏 目录";
  ASSERT_TRUE(MakeDirectory(game));
  WriteFileBytes(game + "\\System.dat", "0\r\nold settings\r\n");
  const WriteOnlyRun run = RunWithArguments(programPath, "", "/write patch \"" + game + "\"");
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.windows, std::vector<std::string>{});
  EXPECT_EQ(ReadFileBytes(game + "\\System.dat"), Image(PatchImage));
  EXPECT_EQ(ListDirectory(game), std::vector<std::string>{"System.dat"});
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"游戏 目录"});
}

// The copy runs for whoever asked, with more rights than they have: a System.dat that is a
// second name of a file elsewhere is replaced by its name, and that file keeps its bytes. The
// program's own window writes every name (EveryNameOfAFileWithHardLinksTakesTheImage).
TEST(WriteOnlyMode, ReplacesAHardLinkedSystemDatByNameAlone) {
  TempDir dir;
  const std::string game = dir / "game", elsewhere = dir / "elsewhere";
  ASSERT_TRUE(MakeDirectory(game));
  ASSERT_TRUE(MakeDirectory(elsewhere));
  const std::string former = "[protected]\r\nkey=value\r\n";
  WriteFileBytes(elsewhere + "\\protected.ini", former);
  ASSERT_TRUE(CreateHardLinkW(Wide(game + "\\System.dat").c_str(),
                              Wide(elsewhere + "\\protected.ini").c_str(), nullptr));
  const WriteOnlyRun run = RunWithArguments(programPath, "", "/write patch \"" + game + "\"");
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.windows, std::vector<std::string>{});
  EXPECT_EQ(ReadFileBytes(game + "\\System.dat"), Image(PatchImage));
  EXPECT_EQ(ReadFileBytes(elsewhere + "\\protected.ini"), former);
  EXPECT_EQ(ListDirectory(game), std::vector<std::string>{"System.dat"});
  EXPECT_EQ(ListDirectory(elsewhere), std::vector<std::string>{"protected.ini"});
}

// A relative directory must not resolve against the folder it was started in, nor against
// the program's own: both hold a folder of that name as a trap.
TEST(WriteOnlyMode, AMalformedCommandLineWritesNothingAndShowsNothing) {
  TempDir dir;
  const std::string programFolder = dir / "program", started = dir / "started";
  for (const std::string& folder : {programFolder, started}) {
    ASSERT_TRUE(MakeDirectory(folder));
    ASSERT_TRUE(MakeDirectory(folder + "\\game"));
  }
  const std::string program = programFolder + "\\hdpatch.exe";
  ASSERT_TRUE(CopyFileW(Wide(programPath).c_str(), Wide(program).c_str(), FALSE));
  const std::string absolute = dir / "absolute";
  ASSERT_TRUE(MakeDirectory(absolute));
  const char* const lines[] = {
      "/write",
      "/write patch",
      "/write patch game",
      "/write restore .\\game",
      "/write patch \\game",
      "/write patch \"<absolute>\" now",
      "/write apply \"<absolute>\"",
      "/write PATCH \"<absolute>\"",
      "/write \"<absolute>\" patch",
  };
  for (std::string line : lines) {
    const std::size_t at = line.find("<absolute>");
    if (at != std::string::npos) line.replace(at, 10, absolute);
    const WriteOnlyRun run = RunWithArguments(program, started, line);
    EXPECT_NE(run.exitCode, 0u) << line;
    EXPECT_NE(run.exitCode, 99u) << line << ": it did not end";
    EXPECT_EQ(run.windows, std::vector<std::string>{}) << line;
    EXPECT_TRUE(ListDirectory(programFolder + "\\game").empty()) << line;
    EXPECT_TRUE(ListDirectory(started + "\\game").empty()) << line;
    EXPECT_TRUE(ListDirectory(absolute).empty()) << line;
  }
  EXPECT_EQ(ListDirectory(programFolder), (std::vector<std::string>{"game", "hdpatch.exe"}));
  EXPECT_EQ(ListDirectory(started), std::vector<std::string>{"game"});
}

// Every other command line is ignored, as a player's shortcut may carry anything.
TEST(WriteOnlyMode, AnotherCommandLineOpensTheWindow) {
  TempDir game;
  for (const std::string& line : {"patch \"" + game.path() + "\"",
                                  "/writes patch \"" + game.path() + "\"", std::string("/?")}) {
    Program program("", SW_SHOWNORMAL, programPath, {line});
    ASSERT_NE(program.window(), nullptr) << line;
    PressKey(VK_ESCAPE);
    EXPECT_EQ(program.ExitCode(), 0u) << line;
  }
  EXPECT_TRUE(ListDirectory(game.path()).empty());
}

std::string DirectoryOf(const std::string& path) {
  return path.substr(0, path.rfind('\\'));
}

// Where another program's window lies beside hdpatch, which it never covers.
enum class Other {
  None,
  Below,  // open from before hdpatch's start, as the folder a player came from
  Above,  // shown later without taking the activation: a chat window, a finished download
};

// Another program's window beside hdpatch.
class OtherProgram {
 public:
  explicit OtherProgram(Other where)
      : process_(Start(otherWindowPath, "",
                       where == Other::Above ? SW_SHOWNOACTIVATE : SW_SHOWNORMAL, &id_,
                       where == Other::Above ? "--no-activate" : "")) {
    if (!process_) return;
    PumpUntil([&] { return (window_ = FindTopWindow(id_, "hdpatch.OtherWindow")); }, 15000);
    if (where == Other::Below) PumpUntil([&] { return GetForegroundWindow() == window_; }, 2000);
    PumpFor(300);
  }
  ~OtherProgram() {
    if (process_) TerminateProcess(process_.get(), 0);
  }

  HWND window() const { return window_; }
  // How often it has been activated, even for a moment; its own start counts once.
  int Activations() const {
    const std::string title = WindowText(window_);
    return title.rfind("other ", 0) == 0 ? std::atoi(title.c_str() + 6) : -1;
  }

 private:
  DWORD id_ = 0;
  unique_hfile process_;
  HWND window_ = nullptr;
};

// True when upper lies above lower in the z-order.
bool IsAbove(HWND upper, HWND lower) {
  for (HWND window = GetWindow(lower, GW_HWNDPREV); window;
       window = GetWindow(window, GW_HWNDPREV)) {
    if (window == upper) return true;
  }
  return false;
}

enum class Chooser { None, PickGame, Cancel };

struct ChainCase {
  const char* name;
  Other other;          // another program's window beside hdpatch
  const char* typed;    // a folder beside the program typed into the box first, or nullptr
  UINT button;          // pressed with the space bar
  Chooser chooser;      // what the player does in the folder chooser
  Closing closing;      // how the box is closed, or the chooser when it is cancelled
  const char* message;  // the box's text; nullptr: no box
  UINT afterTab;        // where a Tab then moves the focus from the button
  bool denied = false;  // the box holds the special folder without rights; started Limited
};
void PrintTo(const ChainCase& c, std::ostream* os) {
  *os << c.name;
}

const char kWrongText[] = "目录错误，请选择CF截图正确目录";
const char kOkText[] = "目录正确，可以进行补丁转换";
const char kRestoredText[] = "              还原补丁成功         ";

const ChainCase kChains[] = {
    {"EmptyPatchEnter", Other::Below, nullptr, kPatchButtonId, Chooser::None, Closing::Enter,
     kWrongText, kRestoreButtonId},
    {"EmptyPatchClickOk", Other::Below, nullptr, kPatchButtonId, Chooser::None, Closing::ClickOk,
     kWrongText, kRestoreButtonId},
    {"EmptyPatchAltF4", Other::Below, nullptr, kPatchButtonId, Chooser::None, Closing::AltF4,
     kWrongText, kRestoreButtonId},
    {"RestoreEnter", Other::Below, "e2e-chain", kRestoreButtonId, Chooser::None, Closing::Enter,
     kRestoredText, kChooseButtonId},
    {"RestoreClickOk", Other::Below, "e2e-chain", kRestoreButtonId, Chooser::None, Closing::ClickOk,
     kRestoredText, kChooseButtonId},
    {"ChooseGameEnter", Other::Below, nullptr, kChooseButtonId, Chooser::PickGame, Closing::Enter,
     kOkText, kDirectoryBoxId},
    {"ChooseGameClickOk", Other::Below, nullptr, kChooseButtonId, Chooser::PickGame,
     Closing::ClickOk, kOkText, kDirectoryBoxId},
    {"ChooserEscape", Other::Below, nullptr, kChooseButtonId, Chooser::Cancel, Closing::Escape,
     nullptr, kDirectoryBoxId},
    {"ChooserClickCancel", Other::Below, nullptr, kChooseButtonId, Chooser::Cancel,
     Closing::ClickCancel, nullptr, kDirectoryBoxId},
    {"AloneEmptyPatchEnter", Other::None, nullptr, kPatchButtonId, Chooser::None, Closing::Enter,
     kWrongText, kRestoreButtonId},
    {"AloneChooseGameClickOk", Other::None, nullptr, kChooseButtonId, Chooser::PickGame,
     Closing::ClickOk, kOkText, kDirectoryBoxId},
    {"AboveEmptyPatchEnter", Other::Above, nullptr, kPatchButtonId, Chooser::None, Closing::Enter,
     kWrongText, kRestoreButtonId},
    {"AboveEmptyPatchClickOk", Other::Above, nullptr, kPatchButtonId, Chooser::None,
     Closing::ClickOk, kWrongText, kRestoreButtonId},
    {"AboveEmptyPatchAltF4", Other::Above, nullptr, kPatchButtonId, Chooser::None, Closing::AltF4,
     kWrongText, kRestoreButtonId},
    {"AboveRestoreEnter", Other::Above, "e2e-chain", kRestoreButtonId, Chooser::None,
     Closing::Enter, kRestoredText, kChooseButtonId},
    {"AboveRestoreClickOk", Other::Above, "e2e-chain", kRestoreButtonId, Chooser::None,
     Closing::ClickOk, kRestoredText, kChooseButtonId},
    {"AboveChooseGameEnter", Other::Above, nullptr, kChooseButtonId, Chooser::PickGame,
     Closing::Enter, kOkText, kDirectoryBoxId},
    {"AboveChooseGameClickOk", Other::Above, nullptr, kChooseButtonId, Chooser::PickGame,
     Closing::ClickOk, kOkText, kDirectoryBoxId},
    {"AboveChooserEscape", Other::Above, nullptr, kChooseButtonId, Chooser::Cancel, Closing::Escape,
     nullptr, kDirectoryBoxId},
    {"AboveChooserClickCancel", Other::Above, nullptr, kChooseButtonId, Chooser::Cancel,
     Closing::ClickCancel, nullptr, kDirectoryBoxId},
    {"DeniedOfferAnsweredNo", Other::Below, nullptr, kPatchButtonId, Chooser::None,
     Closing::ClickNo,
     "加载补丁失败，System.dat无法写入\n没有写入该目录的权限，要以管理员身份重试吗？",
     kRestoreButtonId, true},
    {"AboveDeniedOfferAnsweredNo", Other::Above, nullptr, kPatchButtonId, Chooser::None,
     Closing::ClickNo,
     "加载补丁失败，System.dat无法写入\n没有写入该目录的权限，要以管理员身份重试吗？",
     kRestoreButtonId, true},
};

class ChainTest : public testing::TestWithParam<ChainCase> {};

// A player goes on with the keyboard right after each command: the window is in front again
// with the focus where it was, Tab and Esc work at once, and no other program came forward
// meanwhile, not even for a moment.
TEST_P(ChainTest, TheKeyboardComesBackAfterTheCommand) {
  const ChainCase& c = GetParam();
  if (c.denied && specialFolders.empty()) GTEST_SKIP() << "needs the folders of special_folders.sh";
  TempDir game;
  WriteFileBytes(game / "System.dat", "old");
  const std::string typedFolder = c.typed ? DirectoryOf(programPath) + "\\" + c.typed : "";
  if (c.typed) {
    RemoveTree(typedFolder);
    MakeDirectory(typedFolder);
  }
  std::optional<OtherProgram> other;
  if (c.other == Other::Below) {
    other.emplace(c.other);
    ASSERT_NE(other->window(), nullptr);
  }
  Program program("", SW_SHOWNORMAL, programPath,
                  {"", c.denied ? Token::Limited : Token::AsStarted});
  ASSERT_NE(program.window(), nullptr);
  ASSERT_TRUE(program.wasForeground());
  if (c.other == Other::Above) {
    other.emplace(c.other);
    ASSERT_NE(other->window(), nullptr);
    ASSERT_EQ(GetForegroundWindow(), program.window()) << "the other program took the activation";
    ASSERT_TRUE(IsAbove(other->window(), program.window()));
  }
  if (c.typed) program.TypeIntoDirectoryBox(c.typed);
  if (c.denied) {
    SendMessageW(program.Control(kDirectoryBoxId), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(Wide(specialFolders + "\\denied").c_str()));
  }
  const int activations = other ? other->Activations() : 0;

  program.Press(c.button);
  switch (c.chooser) {
    case Chooser::None:
      break;
    case Chooser::PickGame:
      program.ChooseInChooser(game.path());
      break;
    case Chooser::Cancel:
      program.CancelChooser(c.closing);
      break;
  }
  if (c.message) {
    EXPECT_EQ(program.AnswerMessage(c.closing), c.message);
  }

  EXPECT_TRUE(program.ComesToFront()) << "the foreground is " << WindowText(GetForegroundWindow());
  PumpFor(300);
  EXPECT_EQ(GetForegroundWindow(), program.window());
  EXPECT_EQ(program.Focused(), program.Control(c.button));
  if (other) {
    EXPECT_EQ(other->Activations(), activations) << "the other program came forward";
  }
  PressKey(VK_TAB);
  PumpUntil([&] { return program.Focused() == program.Control(c.afterTab); }, 2000);
  EXPECT_EQ(program.Focused(), program.Control(c.afterTab));
  PressKey(VK_ESCAPE);
  EXPECT_EQ(program.ExitCode(), 0u);
  if (c.typed) RemoveTree(typedFolder);
}

INSTANTIATE_TEST_SUITE_P(Commands, ChainTest, testing::ValuesIn(kChains),
                         [](const testing::TestParamInfo<ChainCase>& info) {
                           return std::string(info.param.name);
                         });

// The folders of tests/special_folders.sh: their ctest entry makes them, runs these tests
// alone and takes the folders away again.
class SpecialFolders : public testing::Test {
 protected:
  void SetUp() override {
    if (specialFolders.empty()) GTEST_SKIP() << "needs the folders of special_folders.sh";
  }

  // Types folder into a fresh run of the program, then presses the patch button and the
  // restore button in turn; each press ends honestly: its success message and the image in
  // the file, or its failure message and the former bytes. Nothing else is ever left there.
  void ApplyAndRestore(const std::string& folder, bool mustSucceed) {
    Program program;
    ASSERT_NE(program.window(), nullptr);
    program.TypeTextIntoDirectoryBox(folder);
    ASSERT_EQ(WindowText(program.Control(kDirectoryBoxId)), folder);
    const struct {
      UINT button;
      const SettingsImage& image;
      const char* done;
      const char* failed;
    } presses[] = {
        {kPatchButtonId, PatchImage, "              加载补丁成功         ",
         "加载补丁失败，System.dat无法写入"},
        {kRestoreButtonId, RestoreImage, "              还原补丁成功         ",
         "还原补丁失败，System.dat无法写入"},
    };
    const std::string settings = folder + "\\System.dat";
    for (const auto& press : presses) {
      const std::optional<std::string> former = ReadFileBytes(settings);
      ASSERT_TRUE(program.ComesToFront());
      program.Press(press.button);
      const std::string message = program.AnswerMessage();
      if (mustSucceed || message != press.failed) {
        EXPECT_EQ(message, press.done);
        EXPECT_EQ(ReadFileBytes(settings), Image(press.image));
      } else {
        EXPECT_EQ(ReadFileBytes(settings), former);
      }
      EXPECT_EQ(ListDirectory(folder), std::vector<std::string>{"System.dat"});
    }
    ASSERT_TRUE(program.ComesToFront());
    PressKey(VK_ESCAPE);
    EXPECT_EQ(program.ExitCode(), 0u);
  }
};

// A folder whose System.dat may be changed but where no file may be made, as installers
// leave a game's folder: the writer rewrites the file where it is.
TEST_F(SpecialFolders, WriteWhereNoFileCanBeCreated) {
  ApplyAndRestore(specialFolders + "\\locked", true);
}

// A volume filled to the last byte: whatever the writer manages, it says so truthfully.
TEST_F(SpecialFolders, EndHonestlyOnAFullDisk) {
  ApplyAndRestore(specialFolders + "\\full\\game", false);
}

// A symbolic link stays one: the file it leads to takes the image.
TEST_F(SpecialFolders, KeepASymbolicLinkALink) {
  ApplyAndRestore(specialFolders + "\\link", true);
  EXPECT_EQ(ListDirectory(specialFolders + "\\saves"), std::vector<std::string>{"System.dat"});
  EXPECT_EQ(ReadFileBytes(specialFolders + "\\saves\\System.dat"), Image(RestoreImage));
}

// The write-only mode writes the name it was given: a link is replaced by a file of its own,
// and the file it led to keeps its bytes.
TEST_F(SpecialFolders, TheWriteOnlyModeReplacesALinkItself) {
  const std::string folder = specialFolders + "\\copy-link";
  const std::string target = specialFolders + "\\copy-saves\\System.dat";
  const std::optional<std::string> former = ReadFileBytes(target);
  ASSERT_TRUE(former);
  const WriteOnlyRun run = RunWithArguments(programPath, "", "/write patch \"" + folder + "\"");
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(ReadFileBytes(folder + "\\System.dat"), Image(PatchImage));
  EXPECT_EQ(ReadFileBytes(target), former);
  EXPECT_EQ(ListDirectory(folder), std::vector<std::string>{"System.dat"});
  EXPECT_EQ(ListDirectory(specialFolders + "\\copy-saves"), std::vector<std::string>{"System.dat"});
}

// The processes a program starts, as the job it runs in reports them.
class ChildWatch {
 public:
  ChildWatch()
      : job_(CreateJobObjectW(nullptr, nullptr)),
        port_(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1)) {
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association = {job_.get(), port_.get()};
    EXPECT_TRUE(SetInformationJobObject(job_.get(), JobObjectAssociateCompletionPortInformation,
                                        &association, sizeof association));
  }
  HANDLE job() const { return job_.get(); }

  struct Child {
    DWORD id = 0, parent = 0;
    unique_handle process;
    std::string elevation;
    bool ended = false;
    DWORD exitCode = 259;
  };
  const std::vector<Child>& children() const { return children_; }

  // Takes in what the job reported; true once a process other than first came and went.
  bool ChildCameAndWent(DWORD first) {
    DWORD message = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED data = nullptr;
    while (GetQueuedCompletionStatus(port_.get(), &message, &key, &data, 0)) {
      const auto id = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(data));
      if (id == first) continue;
      if (message == JOB_OBJECT_MSG_NEW_PROCESS) {
        Child child;
        child.id = id;
        child.process =
            unique_handle(OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, id));
        child.parent = ParentOf(child.process.get());
        if (child.process) child.elevation = ElevationName(ElevationOf(child.process.get()));
        children_.push_back(std::move(child));
      }
      if (message == JOB_OBJECT_MSG_EXIT_PROCESS ||
          message == JOB_OBJECT_MSG_ABNORMAL_EXIT_PROCESS) {
        for (Child& child : children_) {
          if (child.id != id) continue;
          child.ended = true;
          if (child.process) GetExitCodeProcess(child.process.get(), &child.exitCode);
        }
      }
    }
    return std::any_of(children_.begin(), children_.end(),
                       [](const Child& child) { return child.ended; });
  }

 private:
  // Read from the process itself, which stays readable after its end while a handle is open.
  static DWORD ParentOf(HANDLE process) {
    using Query = NTSTATUS(WINAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
    PROCESS_BASIC_INFORMATION information = {};
    if (!process || !query ||
        query(process, ProcessBasicInformation, &information, sizeof information, nullptr) != 0) {
      return 0;
    }
    return static_cast<DWORD>(information.InheritedFromUniqueProcessId);
  }

  unique_handle job_, port_;
  std::vector<Child> children_;
};

// TokenElevation's TokenIsElevated of a process.
bool IsElevated(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return false;
  const unique_handle owned(token);
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  return GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
         elevation.TokenIsElevated != 0;
}

// What the two questions of a token give for the program started plainly and on the token
// linked to this process's, as the README reports them for each Wine. The offer is tested on
// the program started Limited: that one must not count as elevated.
TEST(Tokens, AProgramStartedLimitedIsNotElevated) {
  HANDLE own = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own));
  const unique_handle ownToken(own);
  TOKEN_LINKED_TOKEN linked = {};
  DWORD size = 0;
  const bool hasLinked =
      GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &size) != FALSE;
  const unique_handle linkedToken(hasLinked ? linked.LinkedToken : nullptr);
  HANDLE primary = nullptr;
  if (hasLinked) {
    DuplicateTokenEx(linkedToken.get(), TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation,
                     TokenPrimary, &primary);
  }
  const unique_handle primaryLinked(primary);
  std::printf("this test: %s, elevated %d\n", ElevationName(ElevationOf(GetCurrentProcess())),
              IsElevated(GetCurrentProcess()));
  int limitedSeen = 0;
  for (HANDLE token : {HANDLE{nullptr}, primaryLinked.get()}) {
    DWORD id = 0;
    unique_hfile thread;
    const unique_hfile process =
        Start(programPath, "", SW_SHOWNORMAL, &id, "", CREATE_SUSPENDED, token, &thread);
    ASSERT_TRUE(process);
    const TOKEN_ELEVATION_TYPE type = ElevationOf(process.get());
    const bool elevated = IsElevated(process.get());
    std::printf("hdpatch.exe started %s: %s, elevated %d\n",
                token ? "on the linked token" : "plainly", ElevationName(type), elevated);
    if (type == TokenElevationTypeLimited) {
      ++limitedSeen;
      EXPECT_FALSE(elevated) << "a Limited program counts as elevated: no offer";
    }
    TerminateProcess(process.get(), 0);
    WaitForSingleObject(process.get(), 5000);
    if (!primaryLinked) break;
  }
  EXPECT_GT(limitedSeen, 0) << "no Limited start to offer the retry in";
}

// The major version of the Wine this runs under, 0 on Windows.
int WineMajorVersion() {
  using Version = const char*(CDECL*)();
  const auto version = reinterpret_cast<Version>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version")));
  return version ? std::atoi(version()) : 0;
}

// The folder without rights: its System.dat and the folder itself immutable, as a game under
// Program Files is to a player who is not elevated. The setup's watcher unlocks and locks it
// again on request; each test leaves it locked, holding kDeniedContent.
class DeniedFolder : public SpecialFolders {
 protected:
  static constexpr char kDeniedContent[] = "0\r\nformer settings\r\n";
  std::string folder, settings;

  void SetUp() override {
    SpecialFolders::SetUp();
    if (IsSkipped()) return;
    folder = specialFolders + "\\denied";
    settings = folder + "\\System.dat";
    ASSERT_EQ(ReadFileBytes(settings), kDeniedContent);
  }
  void TearDown() override {
    if (IsSkipped()) return;
    Request("unlock");
    for (const std::string& name : ListDirectory(folder)) {
      if (name != "System.dat") RemoveTree(folder + "\\" + name);
    }
    WriteFileBytes(settings, kDeniedContent);
    Request("lock");
  }

  // The watcher does it and takes the request away.
  void Request(const std::string& what) {
    const std::string request = specialFolders + "\\requests\\" + what;
    WriteFileBytes(request, what);
    EXPECT_TRUE(PumpUntil([&] { return Attributes(request) == INVALID_FILE_ATTRIBUTES; }, 10000))
        << "the folders' watcher did not " << what;
  }

  // A run of the program on the folder, with the token asked for.
  std::unique_ptr<Program> Start(Token token, HANDLE job = nullptr) {
    auto program =
        std::make_unique<Program>("", SW_SHOWNORMAL, programPath, StartAs{"", token, job});
    if (program->window()) {
      SendMessageW(program->Control(kDirectoryBoxId), WM_SETTEXT, 0,
                   reinterpret_cast<LPARAM>(Wide(folder).c_str()));
    }
    return program;
  }

  // Every box gives the keyboard back to the button that was pressed.
  void Close(const Program& program, UINT pressed) {
    ASSERT_TRUE(program.ComesToFront());
    PumpFor(300);
    EXPECT_EQ(GetForegroundWindow(), program.window());
    EXPECT_EQ(program.Focused(), program.Control(pressed));
    PressKey(VK_ESCAPE);
    EXPECT_EQ(program.ExitCode(), 0u);
  }
};

const char kPatchNoRights[] = "加载补丁失败，System.dat无法写入\n没有写入该目录的权限";
const char kRestoreNoRights[] = "还原补丁失败，System.dat无法写入\n没有写入该目录的权限";
const char kPatchOffer[] =
    "加载补丁失败，System.dat无法写入\n没有写入该目录的权限，要以管理员身份重试吗？";
const char kRestoreOffer[] =
    "还原补丁失败，System.dat无法写入\n没有写入该目录的权限，要以管理员身份重试吗？";

// An elevated program has no more rights to offer: the plain line, for both commands.
TEST_F(DeniedFolder, AnElevatedProgramSaysNoRightsWithoutAnOffer) {
  const auto program = Start(Token::Full);
  ASSERT_NE(program->window(), nullptr);
  program->Press(kPatchButtonId);
  EXPECT_EQ(program->AnswerMessage(), kPatchNoRights);
  ASSERT_TRUE(program->ComesToFront());
  program->Press(kRestoreButtonId);
  EXPECT_EQ(program->AnswerMessage(), kRestoreNoRights);
  EXPECT_EQ(ReadFileBytes(settings), kDeniedContent);
  Close(*program, kRestoreButtonId);
}

TEST_F(DeniedFolder, TheOfferAnsweredNoEndsThere) {
  const auto program = Start(Token::Limited);
  ASSERT_NE(program->window(), nullptr);
  program->Press(kPatchButtonId);
  std::vector<int> buttons;
  EXPECT_EQ(program->AnswerMessage(Closing::ClickNo, &buttons), kPatchOffer);
  EXPECT_EQ(buttons, (std::vector<int>{IDYES, IDNO}));
  PumpFor(1500);
  EXPECT_EQ(FindTopWindow(program->id(), "#32770"), nullptr) << "a further box";
  EXPECT_EQ(ReadFileBytes(settings), kDeniedContent);
  EXPECT_EQ(ListDirectory(folder), std::vector<std::string>{"System.dat"});
  Close(*program, kPatchButtonId);
}

// The copy has no more rights than the first (Unix permissions decide under Wine): the plain
// line follows, and no second offer.
TEST_F(DeniedFolder, YesWhileStillDeniedSaysNoRights) {
  const auto program = Start(Token::Limited);
  ASSERT_NE(program->window(), nullptr);
  program->Press(kRestoreButtonId);
  EXPECT_EQ(program->AnswerMessage(Closing::ClickYes), kRestoreOffer);
  std::vector<int> buttons;
  EXPECT_EQ(program->AnswerMessage(Closing::Enter, &buttons, 15000), kRestoreNoRights);
  EXPECT_EQ(buttons, std::vector<int>{IDOK});
  EXPECT_EQ(ReadFileBytes(settings), kDeniedContent);
  EXPECT_EQ(ListDirectory(folder), std::vector<std::string>{"System.dat"});
  Close(*program, kRestoreButtonId);
}

// The player answers Yes once the folder can be written (as it can for an administrator): a
// second process of the program, started by the first, does the write and ends; the first
// shows the done text.
TEST_F(DeniedFolder, YesWritesThroughASecondProcess) {
  ChildWatch watch;
  const auto program = Start(Token::Limited, watch.job());
  ASSERT_NE(program->window(), nullptr);
  program->Press(kPatchButtonId);
  ASSERT_TRUE(PumpUntil([&] { return FindTopWindow(program->id(), "#32770") != nullptr; }, 5000));
  Request("unlock");
  EXPECT_EQ(program->AnswerMessage(Closing::ClickYes), kPatchOffer);
  EXPECT_TRUE(PumpUntil([&] { return watch.ChildCameAndWent(program->id()); }, 15000))
      << "no second process came and went";
  EXPECT_EQ(program->AnswerMessage(), "              加载补丁成功         ");
  ASSERT_EQ(watch.children().size(), 1u);
  const ChildWatch::Child& child = watch.children()[0];
  EXPECT_EQ(child.parent, program->id());
  EXPECT_EQ(child.exitCode, 0u);
  std::printf("the second process: parent %lu (the first), exit code %lu, token %s\n",
              static_cast<unsigned long>(child.parent), static_cast<unsigned long>(child.exitCode),
              child.elevation.c_str());
  EXPECT_EQ(ReadFileBytes(settings), Image(PatchImage));
  EXPECT_EQ(ListDirectory(folder), std::vector<std::string>{"System.dat"});
  // "runas" elevates the copy wherever the platform can: Windows and Wine 10. Wine 8 starts it
  // with the caller's own token, so there it cannot be checked.
  if (const int wine = WineMajorVersion(); wine != 0 && wine < 10) {
    std::printf("the copy's token is not checked: Wine %d's \"runas\" does not elevate\n", wine);
  } else {
    EXPECT_EQ(child.elevation, "Full") << "the copy was not elevated";
  }
  Close(*program, kPatchButtonId);
}

// While the copy runs, here for the half second it waits on a file the game holds, the
// window stays disabled, repaints, and neither a click on a button nor Space or a click on the
// focused one starts anything: Windows takes keys from a disabled window's children, but Wine
// does not, and the wait must drop them itself. Its cause then comes back with its line, and
// no second offer.
TEST_F(DeniedFolder, WhileTheCopyRunsTheWindowRepaintsAndTakesNoClick) {
  ChildWatch watch;
  const auto program = Start(Token::Limited, watch.job());
  ASSERT_NE(program->window(), nullptr);
  program->Press(kPatchButtonId);
  ASSERT_TRUE(PumpUntil([&] { return FindTopWindow(program->id(), "#32770") != nullptr; }, 5000));
  Request("unlock");
  unique_hfile held(
      CreateFileW(Wide(settings).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  EXPECT_EQ(program->AnswerMessage(Closing::ClickYes), kPatchOffer);
  ASSERT_TRUE(PumpUntil(
      [&] {
        watch.ChildCameAndWent(program->id());
        return !watch.children().empty();
      },
      10000));
  const HWND window = program->window();
  EXPECT_FALSE(IsWindowEnabled(window));
  InvalidateRect(window, nullptr, TRUE);
  EXPECT_TRUE(PumpUntil([&] { return !GetUpdateRect(window, nullptr, FALSE); }, 300))
      << "no repaint while the copy runs";
  EXPECT_EQ(program->Focused(), program->Control(kPatchButtonId));
  auto centre = [&](UINT id) {
    RECT button;
    GetWindowRect(program->Control(id), &button);
    return POINT{(button.left + button.right) / 2, (button.top + button.bottom) / 2};
  };
  KeyThenClicksAt(VK_SPACE, {centre(kPatchButtonId), centre(kRestoreButtonId)});
  const bool stillRunning = !watch.ChildCameAndWent(program->id());
  EXPECT_TRUE(stillRunning) << "the copy ended before the checks: they prove nothing";
  EXPECT_TRUE(PumpUntil([&] { return watch.ChildCameAndWent(program->id()); }, 15000));
  std::vector<int> buttons;
  EXPECT_EQ(program->AnswerMessage(Closing::Enter, &buttons),
            "加载补丁失败，System.dat无法写入\nSystem.dat正被其他程序占用，请先退出游戏再试");
  EXPECT_EQ(buttons, std::vector<int>{IDOK});
  held.reset();
  PumpFor(1000);
  EXPECT_EQ(FindTopWindow(program->id(), "#32770"), nullptr) << "a key or a click was taken";
  EXPECT_EQ(watch.children().size(), 1u) << "a second copy was started";
  EXPECT_EQ(watch.children()[0].exitCode, WriteExitCode(WriteCause::InUse));
  EXPECT_EQ(ReadFileBytes(settings), kDeniedContent);
  Close(*program, kPatchButtonId);
}

enum class CloseWay { Escape, CloseBox, AltF4 };
const char* const kCloseWays[] = {"Escape", "CloseBox", "AltF4"};

class CloseTest : public testing::TestWithParam<CloseWay> {};

TEST_P(CloseTest, EndsTheProcessWithZero) {
  Program program;
  ASSERT_NE(program.window(), nullptr);
  switch (GetParam()) {
    case CloseWay::Escape:
      PressKey(VK_ESCAPE);
      break;
    case CloseWay::AltF4:
      PressKey(VK_F4, {VK_MENU});
      break;
    case CloseWay::CloseBox: {
      RECT rect;
      GetWindowRect(program.window(), &rect);
      const int y = rect.top + GetSystemMetrics(SM_CYCAPTION) / 2 + 2;
      int x = rect.right - 2;
      while (x > rect.right - 60 &&
             SendMessageA(program.window(), WM_NCHITTEST, 0, MAKELPARAM(x, y)) != HTCLOSE) {
        --x;
      }
      ASSERT_GT(x, rect.right - 60) << "no close box";
      ClickApartAt({x - 4, y});
      break;
    }
  }
  EXPECT_EQ(program.ExitCode(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Ways, CloseTest,
                         testing::Values(CloseWay::Escape, CloseWay::CloseBox, CloseWay::AltF4),
                         [](const testing::TestParamInfo<CloseWay>& info) {
                           return std::string(kCloseWays[static_cast<int>(info.param)]);
                         });

class StartShowTest : public testing::TestWithParam<WORD> {};

TEST_P(StartShowTest, IsIgnored) {
  Program program("", GetParam());
  ASSERT_NE(program.window(), nullptr);
  EXPECT_FALSE(IsIconic(program.window()));
  EXPECT_FALSE(IsZoomed(program.window()));
  RECT rect;
  GetWindowRect(program.window(), &rect);
  EXPECT_EQ(rect.right - rect.left, 261);
  PressKey(VK_ESCAPE);
  EXPECT_EQ(program.ExitCode(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Commands, StartShowTest,
                         testing::Values(SW_SHOWMINIMIZED, SW_SHOWMAXIMIZED, SW_HIDE));

// A relative directory text names a folder beside the program, wherever it was started from:
// never the same name in the folder it was started in, which is there as a trap.
void ExpectRelativeWriteBesideProgram(const std::string& directory, const std::string& name) {
  const std::string program = directory + "\\" + name;
  const std::string folder = directory + "\\e2e-rel";
  RemoveTree(folder);
  ASSERT_TRUE(MakeDirectory(folder));
  const std::vector<std::string> programFolder = ListDirectory(directory);
  TempDir elsewhere;
  ASSERT_TRUE(MakeDirectory(elsewhere / "e2e-rel"));
  {
    Program run(elsewhere.path(), SW_SHOWNORMAL, program);
    ASSERT_NE(run.window(), nullptr);
    run.TypeIntoDirectoryBox("e2e-rel");
    EXPECT_EQ(ShownText(run.Control(kDirectoryBoxId)), "e2e-rel");
    run.Press(kPatchButtonId);
    EXPECT_EQ(run.AnswerMessage(), "              加载补丁成功         ");
    ASSERT_TRUE(run.ComesToFront());
    PressKey(VK_ESCAPE);
    EXPECT_EQ(run.ExitCode(), 0u);
  }
  EXPECT_EQ(ReadFileBytes(folder + "\\System.dat"), Image(PatchImage));
  EXPECT_EQ(ListDirectory(folder), std::vector<std::string>{"System.dat"});
  EXPECT_EQ(ListDirectory(directory), programFolder);
  EXPECT_TRUE(ListDirectory(elsewhere / "e2e-rel").empty());
  EXPECT_EQ(ListDirectory(elsewhere.path()), std::vector<std::string>{"e2e-rel"});
  RemoveTree(folder);
}

TEST(StartUp, RelativeDirectoriesResolveBesideTheProgram) {
  const std::size_t directoryLength = programPath.size() - programName.size() - 1;
  ExpectRelativeWriteBesideProgram(programPath.substr(0, directoryLength), programName);
}

TEST(StartUp, AProgramFolderWithATrailByteBackslash) {
  TempDir dir;
  // 乗 is 81 5C in code page 936: its trail byte is a backslash. In the program's own name
  // it is the last 0x5C of the path, where a cut byte by byte would end the directory.
  const std::string folder = dir / "乗";
  ASSERT_TRUE(MakeDirectory(folder));
  const std::string name = "补丁乗.exe";
  ASSERT_TRUE(CopyFileW(Wide(programPath).c_str(), Wide(folder + "\\" + name).c_str(), FALSE));
  ExpectRelativeWriteBesideProgram(folder, name);
}

// --- Whatever language the player's Windows runs ------------------------------------------
// These run under the code page of each system locale the suite tries (its ctest entries set
// it); everything is read through the W functions, as a screen reader or another program
// reads it.

// A folder name in characters that this run's code page cannot hold.
std::string FolderNameOutsideTheCodePage() {
  // Simplified Chinese, which neither 1252 nor 932 holds, and Hangul, which 936 does not.
  const std::string name = "游戏 补丁 한글";
  BOOL lost = FALSE;
  const std::wstring wide = Wide(name);
  char bytes[64];
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), static_cast<int>(wide.size()),
                      bytes, sizeof bytes, nullptr, &lost);
  EXPECT_TRUE(lost) << "code page " << GetACP() << " holds " << name;
  return name;
}

// The window's picture, as the screen shows it, for comparing across locales; beside it, in
// path + ".client", where the client area starts in it.
void SaveWindowPicture(HWND window, const std::string& path) {
  RECT rect;
  GetWindowRect(window, &rect);
  POINT client = {0, 0};
  ClientToScreen(window, &client);
  WriteFileBytes(path + ".client", std::to_string(client.x - rect.left) + " " +
                                       std::to_string(client.y - rect.top) + "\n");
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  GdiFlush();
  const DWORD rowBytes = (width * 3 + 3) & ~3u, imageBytes = rowBytes * height;
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = file.bfOffBits + imageBytes;
  std::string picture(reinterpret_cast<const char*>(&file), sizeof file);
  picture.append(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
  picture.append(static_cast<const char*>(bits), imageBytes);
  WriteFileBytes(path, picture);
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

TEST(AnyLanguage, RunsUnderTheExpectedCodePage) {
  if (expectedCodePage == 0) GTEST_SKIP() << "no --code-page given";
  EXPECT_EQ(GetACP(), expectedCodePage);
}

// The title, the labels, a message box and the chooser's prompt read as their Chinese texts.
TEST(AnyLanguage, EveryTextReadsAsItsChinese) {
  // The hand rests off the window, so no button is drawn hot in its picture.
  MouseAt({5, 5});
  Program program;
  ASSERT_NE(program.window(), nullptr);
  ASSERT_TRUE(program.wasForeground());
  EXPECT_EQ(ShownText(program.window()), kTitle);
  const struct {
    UINT id;
    const char* text;
  } labels[] = {{kChooseButtonId, "选择目录"},
                {kRestoreButtonId, "还原补丁"},
                {kPatchButtonId, "加载补丁"},
                {kDirectoryBoxId, ""}};
  for (const auto& label : labels) EXPECT_EQ(ShownText(program.Control(label.id)), label.text);
  if (!screenshotPath.empty()) SaveWindowPicture(program.window(), screenshotPath);

  // An empty box: the message that says so, found by its caption.
  program.Press(kPatchButtonId);
  EXPECT_EQ(program.AnswerMessage(), "目录错误，请选择CF截图正确目录");

  ASSERT_TRUE(program.ComesToFront());
  program.Press(kChooseButtonId);
  std::string prompt;
  ASSERT_NE(program.Chooser(&prompt), nullptr);
  EXPECT_EQ(prompt, "请选择CF目录 务必正确选择");
  program.CancelChooser(Closing::Escape);

  ASSERT_TRUE(program.ComesToFront());
  PressKey(VK_ESCAPE);
  EXPECT_EQ(program.ExitCode(), 0u);
}

TEST(AnyLanguage, ChoosesAndPatchesAFolderTheCodePageCannotHold) {
  TempDir dir;
  const std::string game = dir / FolderNameOutsideTheCodePage();
  ASSERT_TRUE(MakeDirectory(game));
  WriteFileBytes(game + "\\System.dat", "0\r\nold settings\r\n");
  Program program;
  ASSERT_NE(program.window(), nullptr);

  program.Press(kChooseButtonId);
  program.ChooseInChooser(game);
  EXPECT_EQ(program.AnswerMessage(), "目录正确，可以进行补丁转换");
  EXPECT_EQ(ShownText(program.Control(kDirectoryBoxId)), game);

  ASSERT_TRUE(program.ComesToFront());
  program.Press(kPatchButtonId);
  EXPECT_EQ(program.AnswerMessage(), "              加载补丁成功         ");
  EXPECT_EQ(ReadFileBytes(game + "\\System.dat"), Image(PatchImage));
  EXPECT_EQ(ListDirectory(game), std::vector<std::string>{"System.dat"});
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{FolderNameOutsideTheCodePage()});

  ASSERT_TRUE(program.ComesToFront());
  PressKey(VK_ESCAPE);
  EXPECT_EQ(program.ExitCode(), 0u);
}

// A paste puts UTF-16 into the box with WM_SETTEXT.
TEST(AnyLanguage, RestoresInAPastedFolderTheCodePageCannotHold) {
  TempDir dir;
  const std::string game = dir / FolderNameOutsideTheCodePage();
  ASSERT_TRUE(MakeDirectory(game));
  WriteFileBytes(game + "\\System.dat", Image(PatchImage));
  Program program;
  ASSERT_NE(program.window(), nullptr);

  SendMessageW(program.Control(kDirectoryBoxId), WM_SETTEXT, 0,
               reinterpret_cast<LPARAM>(Wide(game).c_str()));
  EXPECT_EQ(ShownText(program.Control(kDirectoryBoxId)), game);
  program.Press(kRestoreButtonId);
  EXPECT_EQ(program.AnswerMessage(), "              还原补丁成功         ");
  EXPECT_EQ(ReadFileBytes(game + "\\System.dat"), Image(RestoreImage));
  EXPECT_EQ(ListDirectory(game), std::vector<std::string>{"System.dat"});

  ASSERT_TRUE(program.ComesToFront());
  PressKey(VK_ESCAPE);
  EXPECT_EQ(program.ExitCode(), 0u);
}

// Typed through an input method, the characters reach the box as UTF-16 through the loop.
TEST(AnyLanguage, PatchesAFolderTypedThatTheCodePageCannotHold) {
  TempDir dir;
  const std::string game = dir / FolderNameOutsideTheCodePage();
  ASSERT_TRUE(MakeDirectory(game));
  WriteFileBytes(game + "\\System.dat", "0\r\nold settings\r\n");
  Program program;
  ASSERT_NE(program.window(), nullptr);

  PressKey(VK_TAB, {VK_SHIFT});  // from the patch button back to the box
  TypeText(Wide(game));
  PumpUntil([&] { return ShownText(program.Control(kDirectoryBoxId)) == game; });
  EXPECT_EQ(ShownText(program.Control(kDirectoryBoxId)), game);
  program.Press(kPatchButtonId);
  EXPECT_EQ(program.AnswerMessage(), "              加载补丁成功         ");
  EXPECT_EQ(ReadFileBytes(game + "\\System.dat"), Image(PatchImage));
  EXPECT_EQ(ListDirectory(game), std::vector<std::string>{"System.dat"});
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{FolderNameOutsideTheCodePage()});

  ASSERT_TRUE(program.ComesToFront());
  PressKey(VK_ESCAPE);
  EXPECT_EQ(program.ExitCode(), 0u);
}

TEST(AnyLanguage, StartsFromAFolderTheCodePageCannotHold) {
  TempDir dir;
  const std::string folder = dir / FolderNameOutsideTheCodePage();
  ASSERT_TRUE(MakeDirectory(folder));
  ASSERT_TRUE(CopyFileW(Wide(programPath).c_str(), Wide(folder + "\\hdpatch.exe").c_str(), FALSE));
  ExpectRelativeWriteBesideProgram(folder, "hdpatch.exe");
}

// The program file itself: its icon, its manifest and its version.
class ProgramFile : public testing::Test {
 protected:
  void SetUp() override {
    module = LoadLibraryExW(Wide(programPath).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
  }
  void TearDown() override { FreeLibrary(module); }
  const BYTE* Resource(const char* name, LPCSTR type, DWORD* size) const {
    HRSRC found = FindResourceA(module, name, type);
    if (!found) return nullptr;
    *size = SizeofResource(module, found);
    return static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
  }
  HMODULE module = nullptr;
};

TEST_F(ProgramFile, CarriesOneIconOf64PixelsWithAlpha) {
  DWORD size = 0;
  const BYTE* group = Resource("DEFAULT_ICON", RT_GROUP_ICON, &size);
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(size, 6u + 14u);  // the header and one entry
  EXPECT_EQ(group[4] | group[5] << 8, 1);
  EXPECT_EQ(group[6], 64);
  EXPECT_EQ(group[7], 64);
  EXPECT_EQ(group[12] | group[13] << 8, 32);  // bits per pixel
  const WORD id = group[18] | group[19] << 8;
  const BYTE* image = Resource(MAKEINTRESOURCEA(id), RT_ICON, &size);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(size, 16936u);
  BITMAPINFOHEADER header;
  memcpy(&header, image, sizeof header);
  EXPECT_EQ(header.biWidth, 64);
  EXPECT_EQ(header.biHeight, 128);  // colour and mask
  EXPECT_EQ(header.biBitCount, 32);
}

// The window's icons are made from the icon's own image: the program file holds its bytes
// once.
TEST_F(ProgramFile, HoldsTheIconImageOnce) {
  DWORD size = 0;
  const BYTE* group = Resource("DEFAULT_ICON", RT_GROUP_ICON, &size);
  ASSERT_NE(group, nullptr);
  const BYTE* image = Resource(MAKEINTRESOURCEA(group[18] | group[19] << 8), RT_ICON, &size);
  ASSERT_NE(image, nullptr);
  const std::string bytes(reinterpret_cast<const char*>(image), size);
  const std::optional<std::string> file = ReadFileBytes(programPath);
  ASSERT_TRUE(file);
  std::size_t copies = 0;
  for (std::size_t at = file->find(bytes); at != std::string::npos;
       at = file->find(bytes, at + 1)) {
    ++copies;
  }
  EXPECT_EQ(copies, 1u);
}

TEST_F(ProgramFile, IsVersionOneAndAsksForNoElevation) {
  DWORD size = 0;
  // Its content is read by the program-file check; here Windows' own loader must find it.
  const BYTE* manifest = Resource(MAKEINTRESOURCEA(1), RT_MANIFEST, &size);
  ASSERT_NE(manifest, nullptr);
  const std::string text(reinterpret_cast<const char*>(manifest), size);
  EXPECT_NE(text.find("level=\"asInvoker\""), std::string::npos) << text;
  const BYTE* version = Resource(MAKEINTRESOURCEA(1), RT_VERSION, &size);
  ASSERT_NE(version, nullptr);
  // VS_FIXEDFILEINFO follows the key "VS_VERSION_INFO" in UTF-16, aligned to 4 bytes.
  const BYTE* fixed = version + 40;
  VS_FIXEDFILEINFO info;
  memcpy(&info, fixed, sizeof info);
  ASSERT_EQ(info.dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(info.dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(info.dwFileVersionLS, 0u);
  EXPECT_EQ(info.dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(info.dwProductVersionLS, 0u);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind("--code-page=", 0) == 0) {
      expectedCodePage = static_cast<UINT>(std::atoi(argument.c_str() + 12));
    } else if (argument.rfind("--screenshot=", 0) == 0) {
      screenshotPath = argument.substr(13);
    } else {
      arguments.push_back(argument);
    }
  }
  if (arguments.size() < 2) {
    fprintf(stderr,
            "usage: end_to_end_tests [--code-page=N] [--screenshot=FILE] PATH-TO-hdpatch.exe "
            "PATH-TO-other_window.exe [SPECIAL-FOLDERS]\n");
    return 2;
  }
  wchar_t full[MAX_PATH];
  wchar_t* name = nullptr;
  GetFullPathNameW(Wide(arguments[0]).c_str(), MAX_PATH, full, &name);
  programPath = Utf8(full);
  programName = name ? Utf8(name) : "";
  GetFullPathNameW(Wide(arguments[1]).c_str(), MAX_PATH, full, nullptr);
  otherWindowPath = Utf8(full);
  if (arguments.size() >= 3) specialFolders = arguments[2];
  if (!screenshotPath.empty()) {
    GetFullPathNameW(Wide(screenshotPath).c_str(), MAX_PATH, full, nullptr);
    screenshotPath = Utf8(full);
  }
  // Input is taken from threads that belong to the desktop; a window of its own joins it.
  unique_hwnd joined(
      CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
  return RUN_ALL_TESTS();
}
