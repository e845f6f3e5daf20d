#include "patch/platform.h"

#include "base/unique_any.h"

bool FileExists(const wchar_t* path) {
  WIN32_FIND_DATAW found;
  const unique_hfind search(FindFirstFileW(path, &found));
  return search && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A path that does not fit comes back cut, and its length equals the room given.
FreshText ProgramPath(ModuleFileNameFunction moduleFileName) {
  constexpr DWORD kLongestPath = 32768;
  for (DWORD units = MAX_PATH;; units *= 2) {
    FreshText path = AllocateText(units);
    const DWORD length = moduleFileName(nullptr, path.get(), units);
    if (length > 0 && length < units) return path;
    if (length == 0 || units >= kLongestPath) return JoinTexts({nullptr});
  }
}

bool PatchPlatform::RetryCanHelp(WriteCause cause, const wchar_t* directoryText) {
  if (cause != WriteCause::NoRights) return false;
  const FreshText directory = ElevatedDirectory(directoryText);
  return ::RetryCanHelp(cause, ProcessElevation(), LocationOf(directory.get()));
}

PatchPlatform& SystemPlatform() {
  static PatchPlatform platform;
  return platform;
}

int ShowMessage(PatchPlatform& platform, const char* text, UINT style) {
  return platform.ShowMessageBox(text, MessageTitle, MessageBoxType(style));
}
