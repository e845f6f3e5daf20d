// The write-only mode and what the first process gives it: the directory, the command line,
// the exit codes.

#include "app/startup.h"
#include "patch/platform.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <shellapi.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

TEST(WriteExitCodes, EachCauseHasItsOwnCodeAndReadsBack) {
  const WriteCause causes[] = {WriteCause::None,
                               WriteCause::InUse,
                               WriteCause::NoRights,
                               WriteCause::NoDirectory,
                               WriteCause::RefusedAttributes,
                               WriteCause::Folder,
                               WriteCause::Other};
  std::vector<DWORD> codes;
  for (WriteCause cause : causes) {
    const DWORD code = WriteExitCode(cause);
    EXPECT_EQ(code == 0, cause == WriteCause::None);
    EXPECT_NE(code, kMalformedCommandLineExitCode);
    for (DWORD earlier : codes) EXPECT_NE(code, earlier);
    codes.push_back(code);
    EXPECT_EQ(WriteCauseOfExitCode(code), cause);
  }
  // A command line that did not fit, a crash, a process ended from outside.
  for (DWORD code : {kMalformedCommandLineExitCode, DWORD{0xC0000005}, DWORD{259}, DWORD{99}}) {
    EXPECT_EQ(WriteCauseOfExitCode(code), WriteCause::Other) << code;
  }
}

// The parameters read back, as the elevated copy reads them, exactly into the three arguments.
class WriteParametersTest : public testing::TestWithParam<const char*> {};

TEST_P(WriteParametersTest, ReadBackAsTheThreeArguments) {
  const std::string directory = GetParam();
  const FreshText parameters = WriteParameters(L"restore", Wide(directory).c_str());
  const std::wstring commandLine =
      L"\"C:\\Program Files\\hdpatch.exe\" " + std::wstring(parameters.get());
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(commandLine.c_str(), &count);
  ASSERT_NE(arguments, nullptr);
  std::vector<std::string> read;
  for (int i = 1; i < count; ++i) read.push_back(Utf8(arguments[i]));
  LocalFree(arguments);
  EXPECT_EQ(read, (std::vector<std::string>{"/write", "restore", directory}))
      << Utf8(parameters.get());
}

INSTANTIATE_TEST_SUITE_P(Directories, WriteParametersTest,
                         testing::Values("C:\\Program Files (x86)\\CF", "D:\\游戏 目录", "C:\\",
                                         "\\\\server\\share\\games\\", "E:\\a\\\\",
                                         "C:\\x y\\한글 ë"));

// A stand-in for the network provider: M: is mapped to \\server\share.
FreshText FakeUniversalName(const wchar_t* path) {
  const std::wstring text = path;
  if (text.rfind(L"M:\\", 0) != 0) return nullptr;
  return JoinTexts({(L"\\\\server\\share\\" + text.substr(3)).c_str()});
}

struct DirectoryCase {
  const char* name;
  const char* text;      // the box's text; "<here>" stands for the current directory
  const char* expected;  // the same
};
void PrintTo(const DirectoryCase& c, std::ostream* os) {
  *os << c.name;
}

std::string ExpandHere(std::string text, const std::string& here) {
  const std::size_t at = text.find("<here>");
  if (at != std::string::npos) text.replace(at, 6, here);
  return text;
}

class ElevatedDirectoryTest : public testing::TestWithParam<DirectoryCase> {};

// The write resolves "<text>\System.dat" against the current directory, which start-up makes
// the program's own: the elevated copy gets that directory, never a relative text.
TEST_P(ElevatedDirectoryTest, IsTheDirectoryTheWriteResolves) {
  TempDir dir;
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(Wide(dir.path()).c_str()));
  const FreshText directory =
      ElevatedDirectory(Wide(ExpandHere(GetParam().text, dir.path())).c_str(), FakeUniversalName);
  SetCurrentDirectoryW(previous);
  EXPECT_EQ(Utf8(directory.get()), ExpandHere(GetParam().expected, dir.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ElevatedDirectoryTest,
    testing::Values(DirectoryCase{"Absolute", "C:\\Games\\CF", "C:\\Games\\CF"},
                    DirectoryCase{"TrailingBackslash", "C:\\Games\\CF\\", "C:\\Games\\CF"},
                    DirectoryCase{"DriveRoot", "C:\\", "C:\\"},
                    DirectoryCase{"Relative", "游戏 目录", "<here>\\游戏 目录"},
                    DirectoryCase{"Dots", "<here>\\a\\..\\b\\.", "<here>\\b"},
                    DirectoryCase{"ForwardSlashes", "C:/Games/CF", "C:\\Games\\CF"},
                    DirectoryCase{"Network", "\\\\server\\share\\CF", "\\\\server\\share\\CF"},
                    DirectoryCase{"MappedDrive", "M:\\Games\\CF", "\\\\server\\share\\Games\\CF"},
                    DirectoryCase{"MappedDriveRoot", "M:\\", "\\\\server\\share\\"}),
    [](const testing::TestParamInfo<DirectoryCase>& info) { return info.param.name; });

TEST(UniversalNameOfMappedDrive, LeavesALocalPathAlone) {
  TempDir dir;
  EXPECT_EQ(UniversalNameOfMappedDrive(Wide(dir.path()).c_str()), nullptr);
  EXPECT_EQ(UniversalNameOfMappedDrive(L"\\\\server\\share\\CF"), nullptr);
}

// Command lines of the write-only mode, run in this process in a fresh directory that is
// also the current one: a relative directory must not be written there.
struct ModeCase {
  const char* name;
  const char* arguments;  // after the program; "<dir>" stands for the fresh directory
  bool writeOnly;         // the mode takes the command line
  int exitCode;
  const char* content;  // what <dir>\System.dat then holds, or nullptr: absent
};
void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << c.name;
}

class WriteOnlyModeTest : public testing::TestWithParam<ModeCase> {};

TEST_P(WriteOnlyModeTest, WritesOnlyForExactlyThreeArguments) {
  const ModeCase& c = GetParam();
  TempDir dir;
  ASSERT_TRUE(MakeDirectory(dir / "game"));
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(Wide(dir / "game").c_str()));
  std::string arguments = c.arguments;
  const std::size_t at = arguments.find("<dir>");
  if (at != std::string::npos) arguments.replace(at, 5, dir.path());
  int exitCode = -7;
  const bool writeOnly =
      RunWriteOnlyMode(Wide("\"C:\\games\\hdpatch.exe\" " + arguments).c_str(), &exitCode);
  SetCurrentDirectoryW(previous);
  EXPECT_EQ(writeOnly, c.writeOnly);
  if (c.writeOnly) {
    EXPECT_EQ(exitCode, c.exitCode);
  }
  if (c.content) {
    EXPECT_EQ(ReadFileBytes(dir / "System.dat"), std::string(c.content, 91));
  } else {
    EXPECT_EQ(Attributes(dir / "System.dat"), INVALID_FILE_ATTRIBUTES);
  }
  EXPECT_TRUE(ListDirectory(dir / "game").empty());
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, WriteOnlyModeTest,
    testing::Values(ModeCase{"Patch", "/write patch \"<dir>\"", true, 0, PatchImage.bytes},
                    ModeCase{"Restore", "/write restore \"<dir>\\\\\"", true, 0,
                             RestoreImage.bytes},
                    ModeCase{"NoArguments", "", false, 0, nullptr},
                    ModeCase{"OtherArguments", "patch \"<dir>\"", false, 0, nullptr},
                    ModeCase{"WriteAlone", "/write", true, 1, nullptr},
                    ModeCase{"NoDirectory", "/write patch", true, 1, nullptr},
                    ModeCase{"ExtraArgument", "/write patch \"<dir>\" now", true, 1, nullptr},
                    ModeCase{"UnknownImage", "/write Patch \"<dir>\"", true, 1, nullptr},
                    ModeCase{"Relative", "/write patch .", true, 1, nullptr},
                    ModeCase{"RelativeUp", "/write patch ..", true, 1, nullptr},
                    ModeCase{"RootOfTheCurrentDrive", "/write patch \\", true, 1, nullptr},
                    ModeCase{"DriveRelative", "/write patch C:", true, 1, nullptr},
                    ModeCase{"ServerWithoutShare", "/write patch \\\\server", true, 1, nullptr}),
    [](const testing::TestParamInfo<ModeCase>& info) { return info.param.name; });

TEST(IsAbsoluteDirectory, TakesADriveOrAShareOnly) {
  for (const wchar_t* taken : {L"C:\\", L"z:\\games", L"\\\\server\\share", L"\\\\s\\sh\\x y"}) {
    EXPECT_TRUE(IsAbsoluteDirectory(taken)) << Utf8(taken);
  }
  for (const wchar_t* refused :
       {L"", L"C:", L"C:games", L"C:/games", L"\\games", L"games", L"1:\\", L"\\\\server",
        L"\\\\server\\", L"\\\\\\share", L"\\\\server\\\\x"}) {
    EXPECT_FALSE(IsAbsoluteDirectory(refused)) << Utf8(refused);
  }
}

}  // namespace
