#include "app/startup.h"

#include "base/unique_any.h"
#include "tests/support/message_box_watcher.h"
#include "tests/support/temp_dir.h"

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
  std::string program, directory;  // UTF-8
};
void PrintTo(const CutCase& c, std::ostream* os) {
  *os << c.name;
}

class CutTest : public testing::TestWithParam<CutCase> {};

TEST_P(CutTest, KeepsTheProgramsDirectory) {
  std::wstring path = Wide(GetParam().program);
  CutToProgramDirectory(path.data());
  EXPECT_EQ(Utf8(path.c_str()), GetParam().directory);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CutTest,
    testing::Values(CutCase{"Folder", "C:\\Games\\hdpatch.exe", "C:\\Games"},
                    CutCase{"DriveRoot", "X:\\hdpatch.exe", "X:\\"},
                    CutCase{"Network", "\\\\server\\share\\hdpatch.exe", "\\\\server\\share"},
                    // 乗 is 81 5C in code page 936, a trail byte 0x5C: it stays whole.
                    CutCase{"TrailByteBackslash", "D:\\乗\\hdpatch.exe", "D:\\乗"},
                    CutCase{"TrailByteLast", "D:\\a\\乗hdpatch.exe", "D:\\a"},
                    CutCase{"AnyScript", "D:\\游戏\\한글 ë\\hdpatch.exe", "D:\\游戏\\한글 ë"}),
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

// The write-only mode runs as administrator, from the program's folder: once it has read its
// command line, whatever that holds, a DLL beside the program stays out.
TEST(DllSearch, TheWriteOnlyModeLimitsItToo) {
  for (const wchar_t* line : {L"hdpatch.exe /write", L"hdpatch.exe /write patch \\\\?\\C:\\x"}) {
    EXPECT_EXIT(
        {
          int exitCode = 0;
          const bool writeOnly = RunWriteOnlyMode(line, &exitCode);
          std::exit(writeOnly && LoadLibraryA(kBesideTheProgram) == nullptr ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << Utf8(line) << ": the write-only mode loaded " << kBesideTheProgram;
  }
}

// What a DLL beside the program did once the program's start had begun.
const char* foreignLibrary = "not tried";

// Refuses the program's own window, as the platform does when it runs out of resources. By
// then the start has limited the DLL search: the DLL beside the program must stay out.
LRESULT CALLBACK RefuseShellWindows(int code, WPARAM wParam, LPARAM lParam) {
  char name[32] = {};
  if (code == HCBT_CREATEWND) GetClassNameA(reinterpret_cast<HWND>(wParam), name, sizeof name);
  if (std::string(name) == "hdpatch.ShellWindow") {
    foreignLibrary = LoadLibraryA(kBesideTheProgram) ? "loaded" : "stayed out";
    return 1;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST(ProgramMain, LimitsTheDllSearchAndEndsWithMinusOneWhenItsWindowCannotBeMade) {
  EXPECT_EXIT(
      {
        const unique_hhook refusal(
            SetWindowsHookExA(WH_CBT, RefuseShellWindows, nullptr, GetCurrentThreadId()));
        DialogWatcher watcher([](HWND box) {
          const bool told = DialogWatcher::Inspect(box).text == "无法创建程序窗口";
          std::fprintf(stderr, "foreign DLL %s, %s\n", foreignLibrary,
                       told ? "told the user" : "wrong box");
          DialogWatcher::PressButton(box, IDOK);
        });
        std::exit(ProgramMain() == 0 ? 0 : 2);
      },
      testing::ExitedWithCode(-1), "foreign DLL stayed out, told the user");
}

}  // namespace
