// The write-only mode and what the first process gives it: whether to offer it, the directory,
// the command line, the exit codes; and the writer replacing a name alone for it.

#include "app/startup.h"
#include "patch/commands.h"
#include "patch/platform.h"

#include "base/unique_any.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <shellapi.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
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

// The codes as the README gives them to a caller of the write-only mode.
TEST(WriteExitCodes, AreTheDocumentedOnes) {
  const std::pair<WriteCause, DWORD> documented[] = {{WriteCause::None, 0},
                                                     {WriteCause::InUse, 2},
                                                     {WriteCause::NoRights, 3},
                                                     {WriteCause::NoDirectory, 4},
                                                     {WriteCause::RefusedAttributes, 5},
                                                     {WriteCause::Folder, 6},
                                                     {WriteCause::Other, 7}};
  for (const auto& [cause, code] : documented) {
    EXPECT_EQ(WriteExitCode(cause), code) << static_cast<int>(cause);
  }
  EXPECT_EQ(kMalformedCommandLineExitCode, 1u);
}

// The offer is made where an elevated copy can have more rights, and only there: the token's
// type does not tell (Default is also an administrator with UAC off), TokenIsElevated does; a
// server's rights do not change with a local elevation.
struct OfferCase {
  const char* name;
  WriteCause cause;
  TOKEN_ELEVATION_TYPE type;
  bool elevated;
  const char* directory;  // M: is a mapped network drive
  bool offered;
};
void PrintTo(const OfferCase& c, std::ostream* os) {
  *os << c.name;
}

UINT WINAPI FakeDriveType(LPCWSTR root) {
  return root[0] == L'M' ? DRIVE_REMOTE : DRIVE_FIXED;
}

class OfferTest : public testing::TestWithParam<OfferCase> {};

TEST_P(OfferTest, OnlyWhereElevationCanHelp) {
  const OfferCase& c = GetParam();
  const Location where = LocationOf(Wide(c.directory).c_str(), FakeDriveType);
  EXPECT_EQ(RetryCanHelp(c.cause, {c.type, c.elevated}, where), c.offered);
}

constexpr auto kDefault = TokenElevationTypeDefault, kFull = TokenElevationTypeFull,
               kLimited = TokenElevationTypeLimited;
INSTANTIATE_TEST_SUITE_P(
    Rows, OfferTest,
    testing::Values(
        OfferCase{"LimitedNotElevated", WriteCause::NoRights, kLimited, false, "C:\\CF", true},
        OfferCase{"DefaultNotElevated", WriteCause::NoRights, kDefault, false, "C:\\CF", true},
        OfferCase{"DefaultElevated", WriteCause::NoRights, kDefault, true, "C:\\CF", false},
        OfferCase{"FullElevated", WriteCause::NoRights, kFull, true, "C:\\CF", false},
        OfferCase{"FullNotElevated", WriteCause::NoRights, kFull, false, "C:\\CF", true},
        OfferCase{"LimitedElevated", WriteCause::NoRights, kLimited, true, "C:\\CF", false},
        OfferCase{"Unc", WriteCause::NoRights, kLimited, false, "\\\\server\\share\\CF", false},
        OfferCase{"MappedDrive", WriteCause::NoRights, kDefault, false, "M:\\CF", false},
        OfferCase{"MappedDriveRoot", WriteCause::NoRights, kLimited, false, "M:\\", false},
        OfferCase{"InUse", WriteCause::InUse, kLimited, false, "C:\\CF", false},
        OfferCase{"NoDirectory", WriteCause::NoDirectory, kLimited, false, "C:\\CF", false},
        OfferCase{"RefusedAttributes", WriteCause::RefusedAttributes, kLimited, false, "C:\\CF",
                  false},
        OfferCase{"Folder", WriteCause::Folder, kLimited, false, "C:\\CF", false},
        OfferCase{"Other", WriteCause::Other, kLimited, false, "C:\\CF", false}),
    [](const testing::TestParamInfo<OfferCase>& info) { return info.param.name; });

TEST(ProcessElevation, AgreesWithTheToken) {
  HANDLE raw = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw));
  const unique_handle token(raw);
  TOKEN_ELEVATION elevation = {};
  TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
  DWORD size = 0;
  ASSERT_TRUE(
      GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size));
  ASSERT_TRUE(GetTokenInformation(token.get(), TokenElevationType, &type, sizeof type, &size));
  const ElevationState state = ProcessElevation();
  EXPECT_EQ(state.elevated, elevation.TokenIsElevated != 0);
  EXPECT_EQ(state.type, type);
  std::printf("this process: TokenElevationType %d, TokenIsElevated %lu\n", static_cast<int>(type),
              static_cast<unsigned long>(elevation.TokenIsElevated));
}

// The command line the first process makes is read back by the copy as exactly the image and
// the directory it was made of.
struct RoundTripCase {
  const char* image;
  const char* directory;
};
void PrintTo(const RoundTripCase& c, std::ostream* os) {
  *os << c.image << " " << c.directory;
}

class WriteCommandLineTest : public testing::TestWithParam<RoundTripCase> {};

TEST_P(WriteCommandLineTest, ReadsBackAsItWasMade) {
  const RoundTripCase& c = GetParam();
  const FreshText parameters = WriteParameters(Wide(c.image).c_str(), Wide(c.directory).c_str());
  const std::wstring commandLine =
      L"\"C:\\Program Files\\hdpatch.exe\" " + std::wstring(parameters.get());
  const WriteRequest request = ReadWriteCommandLine(commandLine.c_str());
  ASSERT_EQ(request.kind, WriteRequestKind::Write) << Utf8(parameters.get());
  EXPECT_EQ(request.image, ImageNamed(Wide(c.image).c_str()));
  EXPECT_EQ(Utf8(request.directory.get()), c.directory) << Utf8(parameters.get());
}

INSTANTIATE_TEST_SUITE_P(Directories, WriteCommandLineTest,
                         testing::Values(RoundTripCase{"restore", "C:\\Program Files (x86)\\CF"},
                                         RoundTripCase{"patch", "D:\\游戏 目录"},
                                         RoundTripCase{"patch", "C:\\"},
                                         RoundTripCase{"restore", "\\\\server\\share\\games\\"},
                                         RoundTripCase{"patch", "E:\\a\\\\"},
                                         RoundTripCase{"restore", "C:\\x y\\한글 ë"}));

// A stand-in for the handle's final path: S: is a subst drive for C:\real, and V: a volume
// without a drive letter.
FreshText FakeFinalPath(const wchar_t* path) {
  const std::wstring text = path;
  if (text.rfind(L"S:\\", 0) == 0) return JoinTexts({(L"C:\\real\\" + text.substr(3)).c_str()});
  if (text.rfind(L"V:\\", 0) == 0) return JoinTexts({L"\\\\?\\Volume{1}\\x"});
  return nullptr;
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
      ElevatedDirectory(Wide(ExpandHere(GetParam().text, dir.path())).c_str(), FakeFinalPath);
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
                    DirectoryCase{"SubstDrive", "S:\\Games\\CF", "C:\\real\\Games\\CF"},
                    DirectoryCase{"SubstRelative", "S:\\Games\\..\\CF\\", "C:\\real\\CF"},
                    DirectoryCase{"NoDriveLetter", "V:\\CF", "V:\\CF"}),
    [](const testing::TestParamInfo<DirectoryCase>& info) { return info.param.name; });

TEST(FinalPathOfDirectory, IsTheDirectoryItselfWithItsDriveLetter) {
  TempDir dir;
  ASSERT_TRUE(MakeDirectory(dir / "游戏 目录"));
  EXPECT_EQ(Utf8(FinalPathOfDirectory(Wide(dir / "游戏 目录").c_str()).get()), dir / "游戏 目录");
  EXPECT_EQ(Utf8(FinalPathOfDirectory(L"C:\\").get()), "C:\\");
  EXPECT_EQ(FinalPathOfDirectory(Wide(dir / "missing").c_str()), nullptr);
}

// A drive letter free for a subst drive, or 0.
wchar_t FreeDriveLetter() {
  const DWORD used = GetLogicalDrives();
  for (wchar_t letter = L'P'; letter <= L'Y'; ++letter) {
    if (!(used & (1u << (letter - L'A')))) return letter;
  }
  return 0;
}

// A subst drive exists in the logon session that made it; an elevated copy runs in another.
// It is given the folder the letter stands for, and the write there is the file the player's
// letter shows.
TEST(ElevatedDirectory, ASubstDriveIsGivenAsTheFolderItStandsFor) {
  TempDir dir;
  ASSERT_TRUE(MakeDirectory(dir / "real"));
  ASSERT_TRUE(MakeDirectory(dir / "real\\CF"));
  const wchar_t letter = FreeDriveLetter();
  ASSERT_NE(letter, 0);
  const wchar_t drive[] = {letter, L':', L'\0'};
  const std::wstring substCF = std::wstring(drive) + L"\\CF";
  // As subst makes it; Wine takes the target as an NT path only.
  std::wstring target = Wide(dir / "real");
  DWORD how = 0;
  bool seen = false;
  for (const wchar_t* prefix : {L"", L"\\??\\"}) {
    target = prefix + Wide(dir / "real");
    how = *prefix ? DDD_RAW_TARGET_PATH : 0;
    if (!DefineDosDeviceW(how, drive, target.c_str())) continue;
    seen = Attributes(Utf8(substCF)) != INVALID_FILE_ATTRIBUTES;
    if (seen) break;
    DefineDosDeviceW(how | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, drive,
                     target.c_str());
  }
  if (!seen)
    GTEST_SKIP() << "no subst drive here: DefineDosDeviceW made no drive that shows "
                 << dir / "real";
  std::printf("subst drive %s made with %s\n", Utf8(drive).c_str(),
              how ? "an NT target path" : "a DOS path");
  const FreshText directory = ElevatedDirectory(substCF.c_str());
  int exitCode = -7;
  const bool writeOnly = RunWriteOnlyMode(
      (L"hdpatch.exe /write patch \"" + std::wstring(directory.get()) + L"\"").c_str(), &exitCode);
  const std::optional<std::string> throughTheLetter =
      ReadFileBytes(Utf8(substCF + L"\\System.dat"));
  DefineDosDeviceW(how | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, drive, target.c_str());
  EXPECT_EQ(Utf8(directory.get()), dir / "real\\CF");
  EXPECT_TRUE(writeOnly);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(throughTheLetter, std::string(PatchImage.bytes, 91));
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
    testing::Values(
        ModeCase{"Patch", "/write patch \"<dir>\"", true, 0, PatchImage.bytes},
        ModeCase{"Restore", "/write restore \"<dir>\\\\\"", true, 0, RestoreImage.bytes},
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
        ModeCase{"ServerWithoutShare", "/write patch \\\\server", true, 1, nullptr},
        // Device and \\?\ paths, and a stream: a plain folder only.
        ModeCase{"LongPathPrefix", "/write patch \\\\?\\<dir>", true, 1, nullptr},
        ModeCase{"DevicePrefix", "/write patch \\\\.\\<dir>", true, 1, nullptr},
        ModeCase{"QuotedLongPathPrefix", "/write patch \"\\\\?\\<dir>\"", true, 1, nullptr},
        ModeCase{"Stream", "/write patch \"<dir>:s\"", true, 1, nullptr},
        ModeCase{"LongUnc", "/write patch \\\\?\\UNC\\s\\x", true, 1, nullptr},
        ModeCase{"Pipe", "/write patch \\\\.\\pipe\\x", true, 1, nullptr}),
    [](const testing::TestParamInfo<ModeCase>& info) { return info.param.name; });

TEST(IsPlainDirectory, TakesADriveOrAShareOnly) {
  for (const wchar_t* taken : {L"C:\\", L"z:\\games", L"\\\\server\\share", L"\\\\s\\sh\\x y",
                               L"\\\\s.x\\sh?", L"C:\\a.\\..\\b"}) {
    EXPECT_TRUE(IsPlainDirectory(taken)) << Utf8(taken);
  }
  for (const wchar_t* refused : {L"",
                                 L"C:",
                                 L"C:games",
                                 L"C:/games",
                                 L"\\games",
                                 L"games",
                                 L"1:\\",
                                 L"\\\\server",
                                 L"\\\\server\\",
                                 L"\\\\\\share",
                                 L"\\\\server\\\\x",
                                 L"\\\\?\\C:\\d",
                                 L"\\\\.\\C:\\d",
                                 L"\\\\?\\UNC\\s\\x",
                                 L"\\\\.\\pipe\\x",
                                 L"\\\\s\\?\\x",
                                 L"\\\\s\\.",
                                 L"C:\\d:s",
                                 L"C:\\d\\System.dat:s:$DATA",
                                 L"\\\\s\\sh\\d:s",
                                 L"\\??\\C:\\d"}) {
    EXPECT_FALSE(IsPlainDirectory(refused)) << Utf8(refused);
  }
}

// The writer for the write-only mode: a System.dat with another name is replaced by its name
// alone, and where that cannot be done the write fails with its cause, both files unchanged.
// The real file system, but for the one step that fails.
class OneStepFails : public FileSystem {
 public:
  enum class Step { None, CreateTemporary, RemoveByName, Replace } step = Step::None;
  HANDLE CreateNew(const wchar_t* path) override {
    if (step == Step::CreateTemporary)
      return SetLastError(ERROR_ACCESS_DENIED), INVALID_HANDLE_VALUE;
    return FileSystem::CreateNew(path);
  }
  bool RemovableByName(const wchar_t* path) override {
    return step != Step::RemoveByName && FileSystem::RemovableByName(path);
  }
  DWORD Replace(const wchar_t* replaced, const wchar_t* replacement,
                const wchar_t* backup) override {
    if (step == Step::Replace) return ERROR_SHARING_VIOLATION;
    return FileSystem::Replace(replaced, replacement, backup);
  }
  DWORD Ticks() override { return ticks_ += 100; }  // the wait, without waiting
  void Pause(DWORD) override {}

 private:
  DWORD ticks_ = 0;
};

struct ByNameCase {
  const char* name;
  OneStepFails::Step step;
  WriteCause cause;  // None: written
};
void PrintTo(const ByNameCase& c, std::ostream* os) {
  *os << c.name;
}

class ReplaceByNameTest : public testing::TestWithParam<ByNameCase> {};

TEST_P(ReplaceByNameTest, NeverWritesThroughTheOtherName) {
  const ByNameCase& c = GetParam();
  TempDir dir;
  ASSERT_TRUE(MakeDirectory(dir / "game"));
  ASSERT_TRUE(MakeDirectory(dir / "other"));
  const std::string settings = dir / "game\\System.dat", other = dir / "other\\protected.ini";
  const std::string former = "[protected]\r\nkey=value\r\n";
  WriteFileBytes(other, former);
  ASSERT_TRUE(CreateHardLinkW(Wide(settings).c_str(), Wide(other).c_str(), nullptr));
  OneStepFails files;
  files.step = c.step;
  const WriteResult result =
      WriteBytesToFile(Wide(settings).c_str(), PatchImage, files, OtherNames::KeepTheirBytes);
  EXPECT_EQ(result.written, c.cause == WriteCause::None);
  EXPECT_EQ(result.cause, c.cause);
  EXPECT_EQ(ReadFileBytes(other), former);
  EXPECT_EQ(ReadFileBytes(settings),
            c.cause == WriteCause::None ? std::string(PatchImage.bytes, 91) : former);
  EXPECT_EQ(ListDirectory(dir / "game"), std::vector<std::string>{"System.dat"});
  EXPECT_EQ(ListDirectory(dir / "other"), std::vector<std::string>{"protected.ini"});

  // Without the option every name takes the image, as in the program's own window.
  if (c.step != OneStepFails::Step::None) {
    EXPECT_TRUE(WriteBytesToFile(Wide(settings).c_str(), PatchImage, files).written);
    EXPECT_EQ(ReadFileBytes(other), std::string(PatchImage.bytes, 91));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ReplaceByNameTest,
    testing::Values(
        ByNameCase{"Replaced", OneStepFails::Step::None, WriteCause::None},
        ByNameCase{"NoTemporaryFile", OneStepFails::Step::CreateTemporary, WriteCause::NoRights},
        ByNameCase{"NameNotRemovable", OneStepFails::Step::RemoveByName, WriteCause::NoRights},
        ByNameCase{"ReplaceHeld", OneStepFails::Step::Replace, WriteCause::InUse}),
    [](const testing::TestParamInfo<ByNameCase>& info) { return info.param.name; });

// The program's own path comes whole from a module file name of any length: here one that
// cuts to the room given, as GetModuleFileNameW does.
std::wstring longProgramPath;
DWORD WINAPI FakeModuleFileName(HMODULE, LPWSTR path, DWORD units) {
  const std::size_t copied = std::min<std::size_t>(longProgramPath.size(), units - 1);
  longProgramPath.copy(path, copied);
  path[copied] = L'\0';
  if (copied < longProgramPath.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return units;
  }
  return static_cast<DWORD>(copied);
}

TEST(ProgramPath, IsReadWholeHoweverLong) {
  for (std::size_t length : {10u, 259u, 260u, 261u, 600u, 2000u}) {
    longProgramPath = L"C:\\" + std::wstring(length - 4, L'd');
    longProgramPath.back() = L'e';
    EXPECT_EQ(Utf8(ProgramPath(FakeModuleFileName).get()), Utf8(longProgramPath)) << length;
  }
  wchar_t own[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, own, MAX_PATH);
  EXPECT_STREQ(ProgramPath().get(), own);
}

}  // namespace
