#include "patch/commands.h"

#include <cwchar>
#include <iterator>

namespace {

struct WriteCommand {
  const SettingsImage& image;
  const wchar_t* imageName;  // as the write-only mode takes it
  Message done;
  const char* const* failed;  // by FailureLine
};

const WriteCommand kApplyPatch{PatchImage, L"patch", {PatchDoneText, PlainStyle}, PatchFailedTexts};
const WriteCommand kRestorePatch{
    RestoreImage, L"restore", {RestoreDoneText, PlainStyle}, RestoreFailedTexts};
const WriteCommand* const kWriteCommands[] = {&kApplyPatch, &kRestorePatch};

// The line each cause adds to the failure text, in the order of WriteCause.
constexpr FailureLine kCauseLines[] = {
    NoLine, InUseLine, NoRightsLine, NoDirectoryLine, RefusedAttributesLine, FolderLine, NoLine};
static_assert(std::size(kCauseLines) == static_cast<std::size_t>(WriteCause::Other) + 1);

const Message kDirectoryOk{DirectoryOkText, InformationStyle};
const Message kDirectoryWrong{DirectoryWrongText, ErrorStyle};

void Show(PatchPlatform& platform, const Message& message) {
  ShowMessage(platform, message.text, message.style);
}

void ShowFailure(PatchPlatform& platform, const WriteCommand& command, FailureLine line) {
  ShowMessage(platform, command.failed[line], ErrorStyle);
}

void RunWriteCommand(const WriteCommand& command, DirectoryText& box, PatchPlatform& platform) {
  const FreshText directory = box.Read();
  // An empty box would name System.dat in the root of the current drive.
  if (IsEmptyText(directory.get())) return Show(platform, kDirectoryWrong);
  WriteResult result;
  {
    const FreshText path = BuildSettingsPath(directory.get());
    result = platform.WriteBytesToFile(path.get(), command.image);
  }
  if (result.written) return Show(platform, command.done);
  // Missing rights are offered once to an elevated copy, where it can have more.
  if (platform.RetryCanHelp(result.cause, directory.get())) {
    // Only Yes starts it: not No, nor a box that could not be shown (0).
    if (ShowMessage(platform, command.failed[RetryAsAdministratorLine], QuestionStyle) != IDYES) {
      return;
    }
    result = platform.WriteAsAdministrator(command.imageName, directory.get());
    if (result.written) return Show(platform, command.done);
  }
  ShowFailure(platform, command, kCauseLines[static_cast<std::size_t>(result.cause)]);
}

}  // namespace

void ChooseDirectory(DirectoryText& box, PatchPlatform& platform) {
  bool exists;
  {
    const FolderChoice choice = platform.ChooseFolder(FolderPrompt);
    // A cancel keeps what the box held; so does an item that is no folder on disk.
    if (!choice.accepted) return;
    if (IsEmptyText(choice.path.get())) return Show(platform, kDirectoryWrong);
    box.Replace(choice.path.get());
  }
  {
    const FreshText directory = box.Read();
    const FreshText path = BuildSettingsPath(directory.get());
    exists = platform.FileExists(path.get());
  }
  Show(platform, exists ? kDirectoryOk : kDirectoryWrong);
}

void ApplyPatch(DirectoryText& box, PatchPlatform& platform) {
  RunWriteCommand(kApplyPatch, box, platform);
}

void RestorePatch(DirectoryText& box, PatchPlatform& platform) {
  RunWriteCommand(kRestorePatch, box, platform);
}

const SettingsImage* ImageNamed(const wchar_t* name) {
  for (const WriteCommand* command : kWriteCommands) {
    if (std::wcscmp(command->imageName, name) == 0) return &command->image;
  }
  return nullptr;
}
