// The real message box, folder chooser and existence test, under Wine.

#include "patch/platform.h"

#include "base/unique_any.h"
#include "tests/support/message_box_watcher.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <string>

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
