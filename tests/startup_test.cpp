#include "app/startup.h"

#include "base/unique_any.h"
#include "tests/support/message_box_watcher.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Built beside this test program.
constexpr char kBesideTheProgram[] = FOREIGN_LIBRARY_NAME;

struct CutCase {
  const char* name;
  std::string program, directory;
};
void PrintTo(const CutCase& c, std::ostream* os) {
  *os << c.name;
}

class CutTest : public testing::TestWithParam<CutCase> {};

TEST_P(CutTest, KeepsTheProgramsDirectory) {
  std::string path = GetParam().program;
  CutToProgramDirectory(path.data());
  EXPECT_EQ(std::string(path.c_str()), GetParam().directory);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CutTest,
    testing::Values(CutCase{"Folder", "C:\\Games\\hdpatch.exe", "C:\\Games"},
                    CutCase{"DriveRoot", "X:\\hdpatch.exe", "X:\\"},
                    CutCase{"Network", "\\\\server\\share\\hdpatch.exe", "\\\\server\\share"},
                    // 乗 is 81 5C: the cut is at the real backslash after it, not inside it.
                    CutCase{"TrailByteBackslash", "D:\\\x81\x5C\\hdpatch.exe", "D:\\\x81\x5C"},
                    CutCase{"TrailByteLast", "D:\\a\\\x81\x5Chdpatch.exe", "D:\\a"},
                    CutCase{"Chinese", AnsiFromUtf8("D:\\游戏\\补丁\\hdpatch.exe"),
                            AnsiFromUtf8("D:\\游戏\\补丁")}),
    [](const testing::TestParamInfo<CutCase>& info) { return info.param.name; });

// A DLL that lies beside the program: found by its bare name, until later loads are limited
// to System32. Each case runs in a process of its own, as the limit lasts for the process.
TEST(DllSearch, AfterTheLimitADllBesideTheProgramIsNotLoaded) {
  EXPECT_EXIT(std::exit(LoadLibraryA(kBesideTheProgram) ? 0 : 1), testing::ExitedWithCode(0), "")
      << "without the limit, " << kBesideTheProgram << " is loaded from the program's folder";
  EXPECT_EXIT(
      {
        LimitDllSearchToSystem32();
        std::exit(LoadLibraryA(kBesideTheProgram) ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
}

// Refuses the program's own window, as the platform does when it runs out of resources.
LRESULT CALLBACK RefuseShellWindows(int code, WPARAM wParam, LPARAM lParam) {
  char name[32] = {};
  if (code == HCBT_CREATEWND) GetClassNameA(reinterpret_cast<HWND>(wParam), name, sizeof name);
  if (std::string(name) == "hdpatch.ShellWindow") return 1;
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST(ProgramMain, EndsWithMinusOneWhenItsWindowCannotBeMade) {
  EXPECT_EXIT(
      {
        const unique_hhook refusal(
            SetWindowsHookExA(WH_CBT, RefuseShellWindows, nullptr, GetCurrentThreadId()));
        DialogWatcher watcher([](HWND box) {
          const bool told = DialogWatcher::Inspect(box).text == AnsiFromUtf8("无法创建程序窗口");
          std::fprintf(stderr, "%s\n", told ? "told the user" : "wrong box");
          DialogWatcher::PressButton(box, IDOK);
        });
        std::exit(ProgramMain() == 0 ? 0 : 2);
      },
      testing::ExitedWithCode(-1), "told the user");
}

}  // namespace
