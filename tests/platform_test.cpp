// The real message box and its watch, folder chooser, existence test and start of the
// elevated copy, under Wine.

#include "patch/platform.h"

#include "base/unique_any.h"
#include "tests/support/input.h"
#include "tests/support/message_box_watcher.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// A visible, active top-level window of the test's thread, as MainWindow is for the program.
class ActiveWindow {
 public:
  ActiveWindow()
      : window_(CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                                300, 200, nullptr, nullptr, nullptr, nullptr)) {
    SetForegroundWindow(window_.get());
    SetActiveWindow(window_.get());
  }
  HWND get() const { return window_.get(); }

 private:
  unique_hwnd window_;
};

struct MessageCase {
  const char* name;
  const char* text;
  UINT style;
  LPCSTR icon;  // nullptr: no icon
};

void PrintTo(const MessageCase& c, std::ostream* os) {
  *os << c.name;
}

class ShowMessageTest : public testing::TestWithParam<MessageCase> {};

TEST_P(ShowMessageTest, ShowsATaskModalBoxWithTheProgramsCaption) {
  const MessageCase& c = GetParam();
  ActiveWindow window;
  DialogWatcher watcher;

  EXPECT_EQ(ShowMessage(SystemPlatform(), c.text, c.style), IDOK);

  ASSERT_EQ(watcher.seen().size(), 1u);
  const SeenDialog& box = watcher.seen()[0];
  EXPECT_EQ(box.caption, Utf8FromAnsi(MessageTitle));
  EXPECT_EQ(box.text, Utf8FromAnsi(c.text));
  EXPECT_EQ(box.icon, c.icon ? LoadIconA(nullptr, c.icon) : nullptr);
  EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
  EXPECT_EQ(box.owner, nullptr);
  EXPECT_FALSE(box.otherWindowsEnabled) << "the box must disable the thread's windows";
  EXPECT_TRUE(IsWindowEnabled(window.get()));
  EXPECT_EQ(GetActiveWindow(), window.get()) << "the window must be active again";
  EXPECT_EQ(GetForegroundWindow(), window.get());
}

INSTANTIATE_TEST_SUITE_P(
    Styles, ShowMessageTest,
    testing::Values(MessageCase{"Plain", PatchDoneText, PlainStyle, nullptr},
                    MessageCase{"Information", DirectoryOkText, InformationStyle, IDI_ASTERISK},
                    MessageCase{"Error", DirectoryWrongText, ErrorStyle, IDI_HAND}),
    [](const testing::TestParamInfo<MessageCase>& info) { return info.param.name; });

// A dialog of the test's own that behaves as Windows' Yes/No message box does: ownerless,
// task-modal, with Yes and No alone, and deaf to IDCANCEL (Esc, Alt+F4), which Windows sends it
// all the same. Wine's own Yes/No box ends on IDCANCEL, so it cannot show this.
std::vector<WORD> YesNoTemplate() {
  std::vector<WORD> words;
  words.reserve(256);
  auto add = [&](std::initializer_list<WORD> values) {
    for (WORD value : values) words.push_back(value);
  };
  auto dword = [&](DWORD value) {
    words.push_back(LOWORD(value));
    words.push_back(HIWORD(value));
  };
  auto text = [&](const wchar_t* value) {
    for (; *value; ++value) words.push_back(*value);
    words.push_back(0);
  };
  auto align = [&] {
    if (words.size() % 2) words.push_back(0);
  };
  dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME | DS_SETFONT | DS_CENTER);
  dword(WS_EX_TOPMOST);
  add({2, 0, 0, 160, 60});  // items, x, y, cx, cy
  add({0, 0});              // no menu, the dialog class
  text(L"question");
  words.push_back(8);
  text(L"MS Shell Dlg");
  const struct {
    int id;
    short x;
    const wchar_t* label;
  } buttons[] = {{IDYES, 20, L"Yes"}, {IDNO, 90, L"No"}};
  for (const auto& button : buttons) {
    align();
    dword(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON);
    dword(0);
    add({static_cast<WORD>(button.x), 30, 50, 14, static_cast<WORD>(button.id), 0xFFFF, 0x0080});
    text(button.label);
    words.push_back(0);
  }
  return words;
}

struct QuestionRun {
  HWND window;  // the thread's window, disabled by the box as a task-modal box does
  HWND box = nullptr;
  int step = 0;
  bool escapeKeptTheBox = false, escapeKeptTheWindowDisabled = false,
       escapeKeptTheActivation = false, secondBoxReturned = false, yesPressed = false;
  int cancelsSeen = 0;  // by the box itself: Esc reached it
  bool foregroundAtEscape = false;
  // As the box handles Yes: the watch has already given the window back.
  bool enabledAtAnswer = false, activeAtAnswer = false;
  int secondBoxResult = -1;
};
QuestionRun* question = nullptr;

INT_PTR CALLBACK YesNoProc(HWND box, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    question->box = box;
    EnableWindow(question->window, FALSE);
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) ++question->cancelsSeen;
  // The thread's windows are enabled again once the box is gone, as MessageBox does.
  if (message == WM_COMMAND && (LOWORD(wParam) == IDYES || LOWORD(wParam) == IDNO)) {
    question->enabledAtAnswer = IsWindowEnabled(question->window) != FALSE;
    question->activeAtAnswer = GetActiveWindow() == question->window;
    EndDialog(box, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;  // IDCANCEL among others: ignored
}

struct DialogSearch {
  HWND known, found;
};

BOOL CALLBACK FindOtherDialog(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<DialogSearch*>(data);
  char name[16] = {};
  GetClassNameA(window, name, sizeof name);
  if (window != search->known && IsWindowVisible(window) && std::strcmp(name, "#32770") == 0) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

HWND OtherDialogOfThread(HWND known) {
  DialogSearch search{known, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), FindOtherDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The player's steps, a few tenths of a second apart, from inside the box's modal loop: Esc;
// then another box of the program's, answered; then Yes. A box that no longer answers is
// ended after a while, so that the test fails instead of hanging.
void CALLBACK QuestionStep(HWND, UINT, UINT_PTR, DWORD) {
  QuestionRun& run = *question;
  const int step = run.step++;
  if (step == 2) {
    run.foregroundAtEscape = GetForegroundWindow() == run.box;
    // Sent alone: the box's own loop must read it, as IsDialogMessage turns it into IDCANCEL.
    INPUT keys[2] = {};
    for (INPUT& key : keys) {
      key.type = INPUT_KEYBOARD;
      key.ki.wVk = VK_ESCAPE;
    }
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, keys, sizeof(INPUT));
  } else if (step == 5) {
    run.escapeKeptTheBox = IsWindow(run.box) && IsWindowVisible(run.box);
    run.escapeKeptTheWindowDisabled = !IsWindowEnabled(run.window);
    run.escapeKeptTheActivation = GetActiveWindow() == run.box;
  } else if (step == 6) {
    run.secondBoxResult = ShowMessage(SystemPlatform(), DirectoryWrongText, ErrorStyle);
    run.secondBoxReturned = true;
  } else if (step > 6 && !run.secondBoxReturned) {
    if (HWND second = OtherDialogOfThread(run.box)) DialogWatcher::PressButton(second, IDOK);
  } else if (step > 6 && !run.yesPressed) {
    run.yesPressed = true;
    DialogWatcher::PressButton(run.box, IDYES);
  } else if (step >= 40 && IsWindow(run.box)) {
    EndDialog(run.box, -2);
  }
}

TEST(BoxWatch, EscOnABoxWithoutCancelChangesNothingAndASecondBoxLeavesTheFirstIntact) {
  ActiveWindow window;
  QuestionRun run{window.get()};
  question = &run;
  const std::vector<WORD> words = YesNoTemplate();
  const UINT_PTR timer = SetTimer(nullptr, 0, 200, QuestionStep);
  INT_PTR result;
  {
    const BoxWatch watch;
    result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                     reinterpret_cast<const DLGTEMPLATE*>(words.data()), nullptr,
                                     YesNoProc, 0);
  }
  KillTimer(nullptr, timer);
  EnableWindow(window.get(), TRUE);
  question = nullptr;
  EXPECT_TRUE(run.foregroundAtEscape);
  EXPECT_EQ(run.cancelsSeen, 1) << "Esc did not reach the question";
  EXPECT_TRUE(run.escapeKeptTheBox) << "Esc ended the question";
  EXPECT_TRUE(run.escapeKeptTheWindowDisabled) << "Esc enabled the window behind the question";
  EXPECT_TRUE(run.escapeKeptTheActivation) << "Esc took the activation from the question";
  EXPECT_TRUE(run.secondBoxReturned);
  EXPECT_EQ(run.secondBoxResult, IDOK);
  EXPECT_EQ(result, IDYES) << "the question stopped answering after the second box";
  EXPECT_TRUE(run.enabledAtAnswer) << "the answer did not give the window back";
  EXPECT_TRUE(run.activeAtAnswer) << "the answer did not give the window the activation";
  EXPECT_EQ(GetActiveWindow(), window.get()) << "the window must be active again";
}

// The elevated copy's start, with ShellExecuteExW stood in for: what it is asked, and what each
// outcome becomes. A started copy is a real process that ends with the row's code.
struct StartCase {
  const char* name;
  DWORD error;     // ShellExecuteExW fails with it; 0: it starts the copy
  DWORD exitCode;  // the copy's
  WriteCause cause;
};
void PrintTo(const StartCase& c, std::ostream* os) {
  *os << c.name;
}

struct StartRequest {
  const StartCase* row = nullptr;
  int calls = 0;
  ULONG mask = 0;
  HWND owner = nullptr;
  bool ownerEnabled = true;
  std::string verb, file, parameters;
} start;

BOOL WINAPI FakeShellExecute(SHELLEXECUTEINFOW* info) {
  ++start.calls;
  start.mask = info->fMask;
  start.owner = info->hwnd;
  start.ownerEnabled = IsWindowEnabled(info->hwnd) != FALSE;
  start.verb = info->lpVerb ? Utf8(info->lpVerb) : "";
  start.file = info->lpFile ? Utf8(info->lpFile) : "";
  start.parameters = info->lpParameters ? Utf8(info->lpParameters) : "";
  if (start.row->error != 0) {
    SetLastError(start.row->error);
    return FALSE;
  }
  std::wstring command = L"cmd.exe /c exit " + std::to_wstring(start.row->exitCode);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &process)) {
    return FALSE;
  }
  CloseHandle(process.hThread);
  info->hProcess = process.hProcess;
  return TRUE;
}

class StartTest : public testing::TestWithParam<StartCase> {};

TEST_P(StartTest, AsksForTheCopyWithoutTheZoneCheckAndReadsItsOutcome) {
  const StartCase& c = GetParam();
  TempDir dir;
  ActiveWindow window;
  start = {};
  start.row = &c;
  const WriteResult result =
      WriteAsAdministrator(L"patch", Wide(dir.path()).c_str(), FakeShellExecute);
  EXPECT_EQ(start.calls, 1);
  EXPECT_EQ(start.mask & SEE_MASK_NOZONECHECKS, ULONG{SEE_MASK_NOZONECHECKS});
  EXPECT_EQ(start.mask & (SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC),
            ULONG{SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC});
  EXPECT_EQ(start.verb, "runas");
  EXPECT_EQ(start.file, Utf8(ProgramPath().get()));
  EXPECT_EQ(start.parameters, "/write patch \"" + dir.path() + "\"");
  EXPECT_EQ(start.owner, window.get());
  EXPECT_FALSE(start.ownerEnabled) << "the window took input while the copy started";
  EXPECT_EQ(result.cause, c.cause);
  EXPECT_EQ(result.written, c.cause == WriteCause::None);
  EXPECT_TRUE(IsWindowEnabled(window.get()));
  EXPECT_EQ(GetActiveWindow(), window.get());
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, StartTest,
    testing::Values(StartCase{"Declined", ERROR_CANCELLED, 0, WriteCause::NoRights},
                    StartCase{"RefusedByPolicy", ERROR_ACCESS_DENIED, 0, WriteCause::NoRights},
                    StartCase{"ProgramGone", ERROR_FILE_NOT_FOUND, 0, WriteCause::Other},
                    StartCase{"Written", 0, 0, WriteCause::None},
                    StartCase{"CopyInUse", 0, 2, WriteCause::InUse},
                    StartCase{"CopyNoRights", 0, 3, WriteCause::NoRights}),
    [](const testing::TestParamInfo<StartCase>& info) { return info.param.name; });

// Answers the folder chooser the way a user would: a selection, then OK or Cancel.
struct ChooserScript {
  std::string folder;  // selected by UTF-8 path when not empty
  std::string label;   // what the chooser's tree shows for it
  int csidl = -1;      // or a shell folder by its identifier
  int button = IDOK;
};

struct ChooserRun {
  FolderChoice choice;
  std::vector<SeenDialog> seen;
  bool promptShown = false;
};

ChooserRun RunChooser(const ChooserScript& script) {
  ChooserRun run;
  DialogWatcher watcher([&](HWND dialog) {
    run.promptShown = FindWindowExW(dialog, nullptr, L"Static",
                                    Wide(Utf8FromAnsi(FolderPrompt)).c_str()) != nullptr;
    if (!script.folder.empty()) {
      SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE,
                   reinterpret_cast<LPARAM>(Wide(script.folder).c_str()));
    } else if (script.csidl >= 0) {
      PIDLIST_ABSOLUTE list = nullptr;
      SHGetSpecialFolderLocation(dialog, script.csidl, &list);
      EXPECT_TRUE(DialogWatcher::SelectFolder(dialog, list));
      CoTaskMemFree(list);
    }
    DialogWatcher::PressButton(dialog, script.button);
  });
  run.choice = ChooseFolder(FolderPrompt);
  run.seen = watcher.seen();
  return run;
}

// Wine fills the chooser's tree after showing it and at times puts its selection back on the
// root after the test's selection held; such a run is tried again, a few times at most.
ChooserRun RunChooserSelecting(const ChooserScript& script) {
  ChooserRun run = RunChooser(script);
  for (int attempt = 1; attempt < 3 && script.folder != Utf8(run.choice.path.get()); ++attempt) {
    run = RunChooser(script);
  }
  return run;
}

// A folder name that no single code page holds comes back whole.
TEST(ChooseFolder, YieldsTheSelectedFolderAndGivesBackTheWindow) {
  TempDir dir;
  const std::string folder = dir / "游戏 한글 ë";
  ASSERT_TRUE(MakeDirectory(folder));
  ActiveWindow window;
  const ChooserRun run = RunChooserSelecting({folder, "游戏 한글 ë"});

  EXPECT_TRUE(run.choice.accepted);
  EXPECT_EQ(Utf8(run.choice.path.get()), folder);
  ASSERT_EQ(run.seen.size(), 1u);
  EXPECT_TRUE(run.promptShown);
  EXPECT_EQ(run.seen[0].owner, window.get());
  EXPECT_FALSE(run.seen[0].otherWindowsEnabled);
  EXPECT_TRUE(IsWindowEnabled(window.get()));
  EXPECT_EQ(GetActiveWindow(), window.get());
}

// Modal over every top-level window of the thread, not only its owner: each of them takes no
// input while it is open, and has its own enabled state back after OK and after Cancel.
TEST(ChooseFolder, GivesTheThreadsOtherWindowsTheirStateBack) {
  ActiveWindow window;
  auto other = [](const char* title, int left) {
    return unique_hwnd(CreateWindowExA(0, "STATIC", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, left,
                                       400, 200, 100, nullptr, nullptr, nullptr, nullptr));
  };
  const unique_hwnd enabled = other("enabled", 100), disabled = other("disabled", 400);
  EnableWindow(disabled.get(), FALSE);
  SetForegroundWindow(window.get());
  for (int button : {IDOK, IDCANCEL}) {
    SCOPED_TRACE(button == IDOK ? "OK" : "Cancel");
    bool enabledMeanwhile = true, disabledMeanwhile = true;
    DialogWatcher watcher([&](HWND dialog) {
      enabledMeanwhile = IsWindowEnabled(enabled.get()) != FALSE;
      disabledMeanwhile = IsWindowEnabled(disabled.get()) != FALSE;
      DialogWatcher::PressButton(dialog, button);
    });
    ChooseFolder(FolderPrompt);
    ASSERT_EQ(watcher.seen().size(), 1u);
    EXPECT_FALSE(enabledMeanwhile);
    EXPECT_FALSE(disabledMeanwhile);
    EXPECT_TRUE(IsWindowEnabled(enabled.get()));
    EXPECT_FALSE(IsWindowEnabled(disabled.get()));
    EXPECT_TRUE(IsWindowEnabled(window.get()));
  }
}

TEST(ChooseFolder, CancelYieldsNoChoice) {
  ActiveWindow window;
  const ChooserRun run = RunChooser({"C:\\windows", "windows", -1, IDCANCEL});
  EXPECT_FALSE(run.choice.accepted);
  EXPECT_STREQ(run.choice.path.get(), L"");
  EXPECT_TRUE(IsWindowEnabled(window.get()));
}

TEST(ChooseFolder, AnItemWithoutAPathYieldsAnEmptyPath) {
  ActiveWindow window;
  const ChooserRun run = RunChooser({"", "", CSIDL_DRIVES});
  EXPECT_TRUE(run.choice.accepted);
  EXPECT_STREQ(run.choice.path.get(), L"");
}

TEST(ChooseFolder, ADriveRootKeepsItsBackslash) {
  ActiveWindow window;
  const ChooserRun run = RunChooserSelecting({"C:\\", "C:"});
  EXPECT_TRUE(run.choice.accepted);
  EXPECT_STREQ(run.choice.path.get(), L"C:\\");
}

TEST(FileExists, CountsFilesOfEveryAttributeButNotDirectories) {
  TempDir dir;
  WriteFileBytes(dir / "plain", "x");
  WriteFileBytes(dir / "hidden", "x");
  SetFileAttributesW(Wide(dir / "hidden").c_str(), FILE_ATTRIBUTE_HIDDEN);
  WriteFileBytes(dir / "system", "x");
  SetFileAttributesW(Wide(dir / "system").c_str(), FILE_ATTRIBUTE_SYSTEM);
  MakeDirectory(dir / "folder");
  WriteFileBytes(dir / "游戏 한글 ë", "x");

  EXPECT_TRUE(FileExists(Wide(dir / "plain").c_str()));
  EXPECT_TRUE(FileExists(Wide(dir / "hidden").c_str()));
  EXPECT_TRUE(FileExists(Wide(dir / "system").c_str()));
  EXPECT_TRUE(FileExists(Wide(dir / "游戏 한글 ë").c_str()));
  EXPECT_FALSE(FileExists(Wide(dir / "folder").c_str()));
  EXPECT_FALSE(FileExists(Wide(dir / "missing").c_str()));
  EXPECT_FALSE(FileExists(Wide(dir / "missing\\plain").c_str()));
  EXPECT_FALSE(FileExists(L""));
}

}  // namespace
