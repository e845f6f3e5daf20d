#include "app/startup.h"

#include "base/unique_any.h"
#include "patch/commands.h"
#include "patch/messages.h"
#include "patch/platform.h"
#include "patch/text.h"
#include "skin/skin.h"
#include "ui/main_window.h"

#include <ole2.h>
#include <windows.h>

namespace {

// "无法创建程序窗口"
constexpr char kNoWindowText[] = "\xCE\xDE\xB7\xA8\xB4\xB4\xBD\xA8\xB3\xCC\xD0\xF2\xB4\xB0\xBF\xDA";

}  // namespace

// In UTF-16 no part of another character is ever a backslash.
void CutToProgramDirectory(wchar_t* path) {
  wchar_t* lastBackslash = nullptr;
  for (wchar_t* at = path; *at; ++at) {
    if (*at == L'\\') lastBackslash = at;
  }
  if (!lastBackslash) return;
  // "X:" alone would name the drive's own current directory, not its root.
  const bool driveRoot = lastBackslash == path + 2 && path[1] == L':';
  lastBackslash[driveRoot ? 1 : 0] = L'\0';
}

void LimitDllSearchToSystem32() {
  // Windows 8 has it, and Windows 7 with KB2533623; without it the program starts all the same.
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  const auto setDefaultDllDirectories =
      reinterpret_cast<SetDefaultDllDirectoriesFunction>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories")));
  if (setDefaultDllDirectories) setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

bool RunWriteOnlyMode(const wchar_t* commandLine, int* exitCode) {
  const WriteRequest request = ReadWriteCommandLine(commandLine);
  if (request.kind == WriteRequestKind::NotWriteOnly) return false;
  // The copy runs as administrator, from the program's folder, often Downloads.
  LimitDllSearchToSystem32();
  // A drive that is not ready must not bring up the system's box either: with
  // SEM_FAILCRITICALERRORS "the system does not display the critical-error-handler message
  // box" and hands the error to the caller (SetErrorMode, Microsoft Learn).
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  if (request.kind == WriteRequestKind::Malformed) {
    *exitCode = static_cast<int>(kMalformedCommandLineExitCode);
    return true;
  }
  // An elevated copy may be asked by a less trusted program: it writes the name it was given
  // and never through it into another file.
  const FreshText path = BuildSettingsPath(request.directory.get());
  const WriteResult result =
      WriteBytesToFile(path.get(), *request.image, SystemFileSystem(), OtherNames::KeepTheirBytes);
  *exitCode = static_cast<int>(WriteExitCode(result.cause));
  AllowParentToTakeTheForeground();
  return true;
}

void OnMainWindowCreated() {
  SetSkinStyle(2);
}

int ProgramMain() {
  LimitDllSearchToSystem32();
  OleInitialize(nullptr);
  // Relative directory texts resolve against the program's own directory.
  const FreshText directory = ProgramPath();
  CutToProgramDirectory(directory.get());
  SetCurrentDirectoryW(directory.get());
  if (!LoadWindow(MainWindowTemplate)) {
    MessageBoxW(nullptr, Widen(kNoWindowText).get(), Widen(MessageTitle).get(),
                MB_ICONERROR | MB_TASKMODAL);
    ExitProcess(static_cast<UINT>(-1));
  }
  return RunMessageLoop();
}
