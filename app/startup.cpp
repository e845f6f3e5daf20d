#include "app/startup.h"

#include "base/unique_any.h"
#include "patch/commands.h"
#include "patch/messages.h"
#include "patch/text.h"
#include "skin/skin.h"
#include "ui/main_window.h"

#include <ole2.h>
#include <shellapi.h>
#include <windows.h>

#include <cwchar>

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

bool IsAbsoluteDirectory(const wchar_t* directory) {
  const wchar_t drive = directory[0] & ~0x20;  // upper case
  if (drive >= L'A' && drive <= L'Z' && directory[1] == L':' && directory[2] == L'\\') return true;
  if (directory[0] != L'\\' || directory[1] != L'\\') return false;
  // A server's name and a share's, neither empty.
  const wchar_t* server = directory + 2;
  const wchar_t* share = std::wcschr(server, L'\\');
  return share && share != server && share[1] != L'\0' && share[1] != L'\\';
}

bool RunWriteOnlyMode(const wchar_t* commandLine, int* exitCode) {
  int count = 0;
  const unique_hlocal arguments(CommandLineToArgvW(commandLine, &count));
  const auto argument = static_cast<wchar_t**>(arguments.get());
  if (!argument || count < 2 || std::wcscmp(argument[1], L"/write") != 0) return false;
  LimitDllSearchToSystem32();
  // A drive that is not ready must not bring up the system's box either.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  const SettingsImage* image = count == 4 ? ImageNamed(argument[2]) : nullptr;
  if (!image || !IsAbsoluteDirectory(argument[3])) {
    *exitCode = static_cast<int>(kMalformedCommandLineExitCode);
    return true;
  }
  const FreshText path = BuildSettingsPath(argument[3]);
  *exitCode = static_cast<int>(WriteExitCode(WriteBytesToFile(path.get(), *image).cause));
  return true;
}

void OnMainWindowCreated() {
  SetSkinStyle(2);
}

int ProgramMain() {
  LimitDllSearchToSystem32();
  OleInitialize(nullptr);
  // Relative directory texts resolve against the program's own directory.
  wchar_t directory[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, directory, MAX_PATH);
  CutToProgramDirectory(directory);
  SetCurrentDirectoryW(directory);
  if (!LoadWindow(MainWindowTemplate)) {
    MessageBoxW(nullptr, Widen(kNoWindowText).get(), Widen(MessageTitle).get(),
                MB_ICONERROR | MB_TASKMODAL);
    ExitProcess(static_cast<UINT>(-1));
  }
  return RunMessageLoop();
}
