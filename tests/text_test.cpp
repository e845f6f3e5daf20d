#include "patch/settings_file.h"
#include "patch/text.h"

#include "tests/support/message_box_watcher.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <utility>

namespace {

TEST(TextLength, CountsUnitsBeforeTheFirstNul) {
  EXPECT_EQ(TextLength(nullptr), 0u);
  EXPECT_EQ(TextLength(L""), 0u);
  EXPECT_EQ(TextLength(L"C:\\CF"), 5u);
  EXPECT_EQ(TextLength(L"ab\0cd"), 2u);
  // A Chinese character is one unit, whatever code page would have held it.
  EXPECT_EQ(TextLength(Wide("D:\\游戏").c_str()), 5u);
}

TEST(JoinTexts, JoinsUnitsInOrderWithOneNul) {
  EXPECT_STREQ(JoinTexts({nullptr, L"\\System.dat"}).get(), L"\\System.dat");
  EXPECT_STREQ(JoinTexts({L"ab", L"", L"cd", nullptr, L"e"}).get(), L"abcde");
  EXPECT_STREQ(JoinTexts({nullptr}).get(), L"");
  const FreshText joined = JoinTexts({L"one", L"two", L"three"});
  EXPECT_EQ(std::wstring(joined.get(), 12), std::wstring(L"onetwothree\0", 12));
}

struct PathCase {
  const char* name;
  std::string directory, expected;  // UTF-8
};

void PrintTo(const PathCase& c, std::ostream* os) {
  *os << c.name;
}

class BuildSettingsPathTest : public testing::TestWithParam<PathCase> {};

TEST_P(BuildSettingsPathTest, AppendsTheSuffixToTheTextUnchanged) {
  const PathCase& c = GetParam();
  const FreshText path = BuildSettingsPath(Wide(c.directory).c_str());
  EXPECT_EQ(std::wstring(path.get()), Wide(c.expected));
  EXPECT_EQ(TextLength(path.get()), Wide(c.expected).size());
}

INSTANTIATE_TEST_SUITE_P(
    Directories, BuildSettingsPathTest,
    testing::Values(
        PathCase{"Plain", "C:\\Games\\CF", "C:\\Games\\CF\\System.dat"},
        PathCase{"Empty", "", "\\System.dat"},
        PathCase{"TrailingBackslash", "C:\\", "C:\\\\System.dat"},
        PathCase{"Spaces", " C:\\CF ", " C:\\CF \\System.dat"},
        PathCase{"Relative", "sub\\dir", "sub\\dir\\System.dat"},
        PathCase{"ForwardSlashes", "C:/CF", "C:/CF\\System.dat"},
        PathCase{"AlreadySettingsFile", "C:\\CF\\System.dat", "C:\\CF\\System.dat\\System.dat"},
        // Characters of several scripts, which no single code page holds, pass untouched.
        PathCase{"AnyScript", "D:\\游戏\\한글 ë", "D:\\游戏\\한글 ë\\System.dat"}),
    [](const testing::TestParamInfo<PathCase>& info) { return info.param.name; });

TEST(BuildSettingsPath, TakesANullDirectoryAsEmpty) {
  EXPECT_STREQ(BuildSettingsPath(nullptr).get(), L"\\System.dat");
}

struct WidenCase {
  const char* name;
  const char* literal;  // code page 936
  const char* utf8;
};

void PrintTo(const WidenCase& c, std::ostream* os) {
  *os << c.name;
}

class WidenTest : public testing::TestWithParam<WidenCase> {};

TEST_P(WidenTest, ReadsTheLiteralAsCodePage936) {
  const WidenCase& c = GetParam();
  EXPECT_EQ(std::wstring(Widen(c.literal).get()), Wide(c.utf8));
  wchar_t buffer[64];
  WidenInto(c.literal, buffer, 64);
  EXPECT_EQ(std::wstring(buffer), Wide(c.utf8));
}

INSTANTIATE_TEST_SUITE_P(
    Literals, WidenTest,
    testing::Values(WidenCase{"Null", nullptr, ""}, WidenCase{"Ascii", "System.dat", "System.dat"},
                    WidenCase{"Title",
                              "\xE1\xB0\xE8\xD6\xB8\xDF\xC7\xE5\xB2\xB9\xB6\xA1\xA3\xAC"
                              "\xB2\xBB\xBF\xA8\xC6\xC1",
                              "岚柚高清补丁，不卡屏"},
                    // A trail byte 0x5C is part of its character, not a backslash.
                    WidenCase{"TrailByteBackslash", "\x81\x5C\\", "乗\\"}),
    [](const testing::TestParamInfo<WidenCase>& info) { return info.param.name; });

TEST(WidenInto, CutsALongLiteralToTheBuffer) {
  wchar_t buffer[4] = {L'x', L'x', L'x', L'x'};
  WidenInto("longer than four", buffer, 4);
  EXPECT_EQ(buffer[3], L'\0');
  EXPECT_LT(std::wcslen(buffer), 4u);
}

// Kept where the compiler must assume it is read, so no allocation below is left out.
void* volatile kept = nullptr;

// Every way the program asks for memory ends it the same way when there is none.
TEST(OutOfMemory, ReportsFailureAndExitsWithMinusOne) {
  const std::size_t impossible = static_cast<std::size_t>(-1) / 2;
  const std::pair<const char*, void (*)(std::size_t)> cases[] = {
      {"AllocateText", [](std::size_t bytes) { AllocateText(bytes); }},
      {"operator new", [](std::size_t bytes) { kept = ::operator new(bytes); }},
      {"new[]", [](std::size_t bytes) { kept = new char[bytes]; }},
  };
  for (const auto& [name, allocate] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EXIT(
        {
          DialogWatcher watcher([](HWND box) {
            const bool told = DialogWatcher::Inspect(box).text == "内存不足，程序无法继续运行";
            std::fprintf(stderr, "%s\n", told ? "told the user" : "wrong box");
            DialogWatcher::PressButton(box, IDOK);
          });
          allocate(impossible);
        },
        testing::ExitedWithCode(-1), "told the user");
  }
}

// Stands in for the skin, which dresses each new button of a message box, the out-of-memory
// box's own OK button among them, and needs memory for that: here, memory it cannot have.
// Asked a second time, the report is being repeated: that ends the process with 3.
LRESULT CALLBACK HungryButtonProc(HWND, UINT, WPARAM, LPARAM) {
  static int calls = 0;
  if (++calls > 1) {
    std::fprintf(stderr, "reported the failure again\n");
    ExitProcess(3);
  }
  // Said only here: the report itself has run out of memory.
  std::fprintf(stderr, "the report's button asks for memory\n");
  kept = ::operator new(static_cast<std::size_t>(-1) / 2);
  std::fprintf(stderr, "the report went on\n");
  ExitProcess(4);
}

TEST(OutOfMemory, AFailureWhileReportingEndsTheProcessAtOnce) {
  EXPECT_EXIT(
      {
        // The class procedure is set through any window of the class.
        HWND probe = CreateWindowExA(0, "Button", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                     nullptr);
        SetClassLongPtrA(probe, GCLP_WNDPROC, reinterpret_cast<LONG_PTR>(HungryButtonProc));
        AllocateText(static_cast<std::size_t>(-1) / 2);
      },
      testing::ExitedWithCode(-1), "the report's button asks for memory");
}

}  // namespace
