/*
 * Tests the choose, apply and restore commands against a fake directory text box and a scripted
 * platform that records every message box, folder prompt, write and elevated retry. The first
 * suite runs each command on the real file system in a temporary game folder whose name mixes
 * several scripts, with System.dat prepared as missing, plain, hidden, read-only or a directory.
 * It then checks that exactly one box (or none) was shown, what the text box holds afterwards and
 * what stands at the file's path. The second suite scripts the writer's cause instead and checks
 * the order of boxes and whether an elevated copy was started. Two single tests cover an empty box
 * and a relative typed path.
 */
#include "patch/commands.h"

#include "tests/support/message_box_watcher.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Texts in UTF-8.
class FakeBox : public DirectoryText {
 public:
  // Kept in UTF-8 so cases can compare it with plain strings; Read hands it out wide and Replace
  // stores it back.
  std::string text;
  FreshText Read() override { return JoinTexts({Wide(text).c_str()}); }
  void Replace(const wchar_t* replacement) override {
    // A null replacement leaves the box empty rather than failing.
    text = Utf8(replacement ? replacement : L"");
  }
};

struct ShownBox {
  std::string text, caption;
  UINT type;
};

// The real file system; a scripted folder chooser and recorded message boxes.
class ScriptedPlatform : public PatchPlatform {
 public:
  // Cancel, the default, reports no choice; NoPath reports a choice with empty text; Folder
  // reports chosenFolder.
  enum class Chooser { Folder, Cancel, NoPath } chooser = Chooser::Cancel;
  std::string chosenFolder;
  std::vector<ShownBox> shown;
  // writes records the path of each call to the writer, scripted or real, so a test can prove how
  // often and with which path it was reached.
  std::vector<std::string> prompts, writes;
  // Scripted writes: what the writer says, in place of the real file system.
  std::optional<WriteCause> writeCause;
  // Feeds the token that RetryCanHelp sees; true models a program that already runs elevated.
  bool elevated = false;
  // An answer of 0 models a box that could not be shown.
  int answer = IDNO;  // to a box with Yes and No
  // What WriteAsAdministrator reports; None means the elevated copy wrote the file.
  WriteCause retried = WriteCause::None;
  std::vector<std::string> retries;  // "<image> <directory text>"

  FolderChoice ChooseFolder(const char* prompt) override {
    prompts.push_back(prompt);
    // A cancelled chooser yields false with empty text; the case CancelKeepsTheBoxAndSaysNothing
    // expects the box untouched and no message.
    if (chooser == Chooser::Cancel) return {false, JoinTexts({L""})};
    return {true, JoinTexts({chooser == Chooser::Folder ? Wide(chosenFolder).c_str() : L""})};
  }
  WriteResult WriteBytesToFile(const wchar_t* path, const SettingsImage& image) override {
    writes.push_back(Utf8(path));
    // A scripted cause never touches the disk, and reports written only for None, keeping
    // WriteResult's rule that the cause is None exactly when written.
    if (writeCause) return {*writeCause == WriteCause::None, *writeCause};
    return PatchPlatform::WriteBytesToFile(path, image);
  }
  int ShowMessageBox(const char* text, const char* caption, UINT type) override {
    shown.push_back({text, caption, type});
    // Only a Yes/No box gets the scripted answer: kQuestion 0x2014 masked with MB_TYPEMASK gives
    // 4, MB_YESNO, while kError 0x2010 gives 0 and is answered IDOK.
    return (type & MB_TYPEMASK) == MB_YESNO ? answer : IDOK;
  }
  // The real decision, for a local folder and the scripted token.
  bool RetryCanHelp(WriteCause cause, const wchar_t*) override {
    // The decision itself is the real one; only the token (default elevation type, scripted flag)
    // and a local location are fixed.
    return ::RetryCanHelp(cause, {TokenElevationTypeDefault, elevated}, Location::Local);
  }
  WriteResult WriteAsAdministrator(const wchar_t* imageName, const wchar_t* directory) override {
    // Recorded as "<image> <directory>", the form CauseTest compares against, e.g. "patch D:\游戏
    // 目录".
    retries.push_back(Utf8(imageName) + " " + Utf8(directory));
    return {retried == WriteCause::None, retried};
  }
};

enum class Command { Choose, Apply, Restore };
// What stands at the settings path before the command runs.
enum class Before { Nothing, File, HiddenFile, ReadOnlyFile, Directory };
// What the test expects at the settings path afterwards.
enum class After { Old, Patched, Restored, Absent, Directory };

// At 27 bytes it can never equal a 91-byte image, so After::Old proves the file was left alone.
const std::string kOldContent = "0\r\n0\r\nsome older settings\r\n";

struct CommandCase {
  const char* name;
  Command command;
  Before before;        // what stands at <game>\System.dat
  const char* boxText;  // "<game>" stands for the game directory
  ScriptedPlatform::Chooser chooser;
  const char* message;  // nullptr: no message at all
  UINT type;            // the uType that reaches the message box
  // The box text expected afterwards, with "<game>" expanded like boxText.
  const char* boxAfter;
  After after;
};

// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << c.name;
}

// Replaces only the first "<game>" (6 characters); "<game>\\missing" becomes the game folder
// followed by "\\missing".
std::string Expand(const std::string& text, const std::string& game) {
  std::string expanded = text;
  const std::size_t at = expanded.find("<game>");
  if (at != std::string::npos) expanded.replace(at, 6, game);
  return expanded;
}

class CommandTest : public testing::TestWithParam<CommandCase> {
 protected:
  // Each test gets its own temporary directory, so cases cannot see each other's files.
  TempDir dir;
  // A folder name that no single code page holds.
  std::string game = dir / "CF 游戏 한글 ë";
  std::string settings = game + "\\System.dat";

  // The game folder always exists; only Before::Nothing leaves System.dat absent.
  void Prepare(Before before) {
    MakeDirectory(game);
    if (before == Before::Directory) MakeDirectory(settings);
    if (before == Before::File || before == Before::HiddenFile || before == Before::ReadOnlyFile) {
      WriteFileBytes(settings, kOldContent);
    }
    // The attribute is set after the content is written, and replaces the file's attributes with
    // this single one.
    if (before == Before::HiddenFile) {
      SetFileAttributesW(Wide(settings).c_str(), FILE_ATTRIBUTE_HIDDEN);
    }
    if (before == Before::ReadOnlyFile) {
      SetFileAttributesW(Wide(settings).c_str(), FILE_ATTRIBUTE_READONLY);
    }
  }
};

TEST_P(CommandTest, ShowsOneMessageAndLeavesTheFileAsExpected) {
  const CommandCase& c = GetParam();
  Prepare(c.before);
  FakeBox box;
  // The box starts with the case's text, so "<game>" cases begin pointing at the prepared folder.
  box.text = Expand(c.boxText, game);
  ScriptedPlatform platform;
  platform.chooser = c.chooser;
  // Always the game folder; it matters only when the chooser is scripted to Folder.
  platform.chosenFolder = game;

  switch (c.command) {
    case Command::Choose:
      ChooseDirectory(box, platform);
      break;
    case Command::Apply:
      ApplyPatch(box, platform);
      break;
    case Command::Restore:
      RestorePatch(box, platform);
      break;
  }

  // A null message means the command must stay silent; otherwise exactly one box with the shared
  // title and the expected uType.
  if (c.message) {
    ASSERT_EQ(platform.shown.size(), 1u);
    // Both sides pass through the same conversion, so the expected and shown texts are compared in
    // one encoding.
    EXPECT_EQ(Utf8FromAnsi(platform.shown[0].text), Utf8FromAnsi(c.message));
    EXPECT_EQ(platform.shown[0].caption, MessageTitle);
    EXPECT_EQ(platform.shown[0].type, c.type);
  } else {
    EXPECT_TRUE(platform.shown.empty());
  }
  EXPECT_EQ(box.text, Expand(c.boxAfter, game));
  if (c.command == Command::Choose) {
    // Choose must prompt once, with the folder prompt, whatever the chooser answers.
    EXPECT_EQ(platform.prompts, std::vector<std::string>{FolderPrompt});
  }

  // Read after the command so each expected After state is checked on the real file.
  const std::optional<std::string> content = ReadFileBytes(settings);
  switch (c.after) {
    case After::Old:
      EXPECT_EQ(content, kOldContent);
      break;
    case After::Patched:
      // The whole file must be the 91 bytes the test takes as the image, nothing more.
      EXPECT_EQ(content, std::string(PatchImage.bytes, 91));
      break;
    case After::Restored:
      EXPECT_EQ(content, std::string(RestoreImage.bytes, 91));
      break;
    case After::Absent:
      // A failed attribute query means nothing at all stands at the path.
      EXPECT_EQ(Attributes(settings), INVALID_FILE_ATTRIBUTES);
      break;
    case After::Directory:
      // A folder named System.dat must survive every command untouched.
      EXPECT_NE(Attributes(settings) & FILE_ATTRIBUTE_DIRECTORY, 0u);
      break;
  }
}

using C = ScriptedPlatform::Chooser;
// Task-modal (0x2000) alone, with the information icon (0x40) or with the error icon (0x10).
const UINT kPlain = 0x2000, kInformation = 0x2040, kError = 0x2010;

// Choose cases cover each chooser answer; apply and restore cases cover a written, created,
// refused or misplaced file, and an empty box that yields DirectoryWrongText without a write.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandTest,
    testing::Values(
        CommandCase{"ChooseFindsTheFile", Command::Choose, Before::File, "typed", C::Folder,
                    DirectoryOkText, kInformation, "<game>", After::Old},
        CommandCase{"ChooseCountsAHiddenFile", Command::Choose, Before::HiddenFile, "", C::Folder,
                    DirectoryOkText, kInformation, "<game>", After::Old},
        CommandCase{"ChooseIgnoresADirectoryOfThatName", Command::Choose, Before::Directory, "",
                    C::Folder, DirectoryWrongText, kError, "<game>", After::Directory},
        CommandCase{"ChooseWithoutTheFile", Command::Choose, Before::Nothing, "", C::Folder,
                    DirectoryWrongText, kError, "<game>", After::Absent},
        CommandCase{"CancelKeepsTheBoxAndSaysNothing", Command::Choose, Before::File, "typed",
                    C::Cancel, nullptr, 0, "typed", After::Old},
        CommandCase{"ItemWithoutPathKeepsTheBox", Command::Choose, Before::File, "typed", C::NoPath,
                    DirectoryWrongText, kError, "typed", After::Old},
        CommandCase{"ApplyReplacesTheFile", Command::Apply, Before::File, "<game>", C::Cancel,
                    PatchDoneText, kPlain, "<game>", After::Patched},
        CommandCase{"ApplyCreatesAMissingFile", Command::Apply, Before::Nothing, "<game>",
                    C::Cancel, PatchDoneText, kPlain, "<game>", After::Patched},
        CommandCase{"RestoreReplacesTheFile", Command::Restore, Before::File, "<game>", C::Cancel,
                    RestoreDoneText, kPlain, "<game>", After::Restored},
        CommandCase{"ApplyReportsAReadOnlyFile", Command::Apply, Before::ReadOnlyFile, "<game>",
                    C::Cancel, PatchFailedTexts[RefusedAttributesLine], kError, "<game>",
                    After::Old},
        CommandCase{"RestoreReportsAHiddenFile", Command::Restore, Before::HiddenFile, "<game>",
                    C::Cancel, RestoreFailedTexts[RefusedAttributesLine], kError, "<game>",
                    After::Old},
        CommandCase{"ApplyReportsADirectoryOfThatName", Command::Apply, Before::Directory, "<game>",
                    C::Cancel, PatchFailedTexts[FolderLine], kError, "<game>", After::Directory},
        CommandCase{"ApplyReportsAMissingDirectory", Command::Apply, Before::Nothing,
                    "<game>\\missing", C::Cancel, PatchFailedTexts[NoDirectoryLine], kError,
                    "<game>\\missing", After::Absent},
        CommandCase{"ApplyWithAnEmptyBoxWritesNothing", Command::Apply, Before::Nothing, "",
                    C::Cancel, DirectoryWrongText, kError, "", After::Absent},
        CommandCase{"RestoreWithAnEmptyBoxWritesNothing", Command::Restore, Before::Nothing, "",
                    C::Cancel, DirectoryWrongText, kError, "", After::Absent}),
    [](const testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

// What a failed write shows for each cause the writer gives, and the offer to retry as
// administrator where the cause is missing rights.
struct CauseCase {
  const char* name;
  Command command;
  WriteCause cause;                                 // the writer's
  bool elevated;                                    // the program already runs elevated
  int answer;                                       // to the offer
  WriteCause retried;                               // the elevated copy's result
  std::vector<std::pair<const char*, UINT>> boxes;  // text and uType, in order
  bool retries;                                     // an elevated copy was started
};
void PrintTo(const CauseCase& c, std::ostream* os) {
  *os << c.name;
}

// No fixture: writeCause is always set, so these cases never reach the disk.
class CauseTest : public testing::TestWithParam<CauseCase> {};

TEST_P(CauseTest, ShowsTheCauseAndOffersTheRetryOnlyForMissingRights) {
  const CauseCase& c = GetParam();
  FakeBox box;
  // A path that never exists; the scripted writer answers for it.
  box.text = "D:\\游戏 目录";
  ScriptedPlatform platform;
  // Always set here, so only the scripted cause decides the outcome.
  platform.writeCause = c.cause;
  platform.elevated = c.elevated;
  platform.answer = c.answer;
  platform.retried = c.retried;
  if (c.command == Command::Apply) {
    ApplyPatch(box, platform);
  } else {
    RestorePatch(box, platform);
  }
  ASSERT_EQ(platform.shown.size(), c.boxes.size());
  for (std::size_t i = 0; i < c.boxes.size(); ++i) {
    EXPECT_EQ(Utf8FromAnsi(platform.shown[i].text), Utf8FromAnsi(c.boxes[i].first)) << i;
    EXPECT_EQ(platform.shown[i].caption, MessageTitle);
    EXPECT_EQ(platform.shown[i].type, c.boxes[i].second) << i;
  }
  const std::string image = c.command == Command::Apply ? "patch" : "restore";
  // An elevated copy is named by "patch" or "restore" and gets the box's directory, not the file's
  // path.
  EXPECT_EQ(platform.retries, c.retries ? std::vector<std::string>{image + " D:\\游戏 目录"}
                                        : std::vector<std::string>{});
  // Exactly one normal write even when a retry follows: the retry goes through
  // WriteAsAdministrator, never the writer again.
  EXPECT_EQ(platform.writes, std::vector<std::string>{"D:\\游戏 目录\\System.dat"});
  // A failed write never changes what the player typed.
  EXPECT_EQ(box.text, "D:\\游戏 目录");
}

const UINT kQuestion = 0x2014;  // Yes and No, the error icon, task-modal
using W = WriteCause;
// Shorthands for the failure texts, indexed by the line constants used in the cases.
const char* const* kPatch = PatchFailedTexts;
const char* const* kRestore = RestoreFailedTexts;

// NoRights is the only cause that leads to the retry offer, and only when not already elevated; a
// declined or unshowable offer starts nothing, and a retry's own failure is reported once, with no
// second offer.
INSTANTIATE_TEST_SUITE_P(
    Causes, CauseTest,
    testing::Values(
        CauseCase{"ApplyInUse",
                  Command::Apply,
                  W::InUse,
                  false,
                  IDNO,
                  W::None,
                  {{kPatch[InUseLine], kError}},
                  false},
        CauseCase{"RestoreInUse",
                  Command::Restore,
                  W::InUse,
                  false,
                  IDNO,
                  W::None,
                  {{kRestore[InUseLine], kError}},
                  false},
        CauseCase{"ApplyNoDirectory",
                  Command::Apply,
                  W::NoDirectory,
                  false,
                  IDNO,
                  W::None,
                  {{kPatch[NoDirectoryLine], kError}},
                  false},
        CauseCase{"RestoreRefusedAttributes",
                  Command::Restore,
                  W::RefusedAttributes,
                  false,
                  IDNO,
                  W::None,
                  {{kRestore[RefusedAttributesLine], kError}},
                  false},
        CauseCase{"ApplyFolder",
                  Command::Apply,
                  W::Folder,
                  false,
                  IDNO,
                  W::None,
                  {{kPatch[FolderLine], kError}},
                  false},
        CauseCase{"ApplyOtherHasNoSecondLine",
                  Command::Apply,
                  W::Other,
                  false,
                  IDNO,
                  W::None,
                  {{PatchFailedText, kError}},
                  false},
        CauseCase{"ApplyNoRightsElevatedIsNotOffered",
                  Command::Apply,
                  W::NoRights,
                  true,
                  IDYES,
                  W::None,
                  {{kPatch[NoRightsLine], kError}},
                  false},
        CauseCase{"ApplyNoRightsNo",
                  Command::Apply,
                  W::NoRights,
                  false,
                  IDNO,
                  W::None,
                  {{kPatch[RetryAsAdministratorLine], kQuestion}},
                  false},
        CauseCase{"ApplyNoRightsYesWritten",
                  Command::Apply,
                  W::NoRights,
                  false,
                  IDYES,
                  W::None,
                  {{kPatch[RetryAsAdministratorLine], kQuestion}, {PatchDoneText, kPlain}},
                  true},
        CauseCase{"RestoreNoRightsYesWritten",
                  Command::Restore,
                  W::NoRights,
                  false,
                  IDYES,
                  W::None,
                  {{kRestore[RetryAsAdministratorLine], kQuestion}, {RestoreDoneText, kPlain}},
                  true},
        // A box that could not be shown answers 0, which is no Yes.
        CauseCase{"ApplyNoRightsBoxFailed",
                  Command::Apply,
                  W::NoRights,
                  false,
                  0,
                  W::None,
                  {{kPatch[RetryAsAdministratorLine], kQuestion}},
                  false},
        // Also a prompt the player declined: no second offer.
        CauseCase{"ApplyNoRightsYesStillNoRights",
                  Command::Apply,
                  W::NoRights,
                  false,
                  IDYES,
                  W::NoRights,
                  {{kPatch[RetryAsAdministratorLine], kQuestion}, {kPatch[NoRightsLine], kError}},
                  true},
        CauseCase{"RestoreNoRightsYesInUse",
                  Command::Restore,
                  W::NoRights,
                  false,
                  IDYES,
                  W::InUse,
                  {{kRestore[RetryAsAdministratorLine], kQuestion}, {kRestore[InUseLine], kError}},
                  true},
        CauseCase{"ApplyNoRightsYesOther",
                  Command::Apply,
                  W::NoRights,
                  false,
                  IDYES,
                  W::Other,
                  {{kPatch[RetryAsAdministratorLine], kQuestion}, {PatchFailedText, kError}},
                  true}),
    [](const testing::TestParamInfo<CauseCase>& info) { return info.param.name; });

// The box starts empty and the chooser cancels, so each command shows one box and neither writes
// nor retries.
TEST(WriteCommands, EmptyBoxNeverReachesTheWriter) {
  FakeBox box;
  ScriptedPlatform platform;
  ApplyPatch(box, platform);
  RestorePatch(box, platform);
  EXPECT_TRUE(platform.writes.empty());
  EXPECT_TRUE(platform.retries.empty());
  EXPECT_EQ(platform.shown.size(), 2u);
}

TEST(WriteCommands, UseTheTypedTextUnchanged) {
  TempDir dir;
  CreateDirectoryA((dir / "sub").c_str(), nullptr);
  char previous[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, previous);
  // Changes the process-wide current directory so the relative "sub" resolves inside the temporary
  // folder.
  SetCurrentDirectoryA(dir.path().c_str());

  FakeBox box;
  box.text = "sub";  // relative: resolved against the current directory
  ScriptedPlatform platform;
  ApplyPatch(box, platform);
  // Restored before any assertion, so a failing check cannot leave the process in the temporary
  // folder; the file is then read by its absolute path.
  SetCurrentDirectoryA(previous);

  // The writer gets the typed relative text plus the file name, not an absolute path.
  EXPECT_EQ(platform.writes, std::vector<std::string>{"sub\\System.dat"});
  EXPECT_EQ(ReadFileBytes(dir / "sub\\System.dat"), std::string(PatchImage.bytes, 91));
}

}  // namespace
