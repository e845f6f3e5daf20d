#include "app/startup.h"

#include "base/unique_any.h"
#include "patch/messages.h"
#include "skin/skin.h"
#include "ui/main_window.h"

#include <ole2.h>
#include <windows.h>

namespace {

// "无法创建程序窗口"
constexpr char kNoWindowText[] = "\xCE\xDE\xB7\xA8\xB4\xB4\xBD\xA8\xB3\xCC\xD0\xF2\xB4\xB0\xBF\xDA";

// Windows virtualizes a 32-bit program without a manifest: a write refused in a protected
// folder such as Program Files goes to the user's VirtualStore instead and seems to succeed,
// while the game still reads the old file. Off, the write fails honestly and the user is
// told, as the 64-bit build always does. Where the platform refuses, nothing changes.
void SwitchOffFileVirtualization() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_DEFAULT, &token)) return;
  const unique_handle owned(token);
  DWORD enabled = FALSE;
  SetTokenInformation(owned.get(), TokenVirtualizationEnabled, &enabled, sizeof enabled);
}

}  // namespace

void CutToProgramDirectory(char* path) {
  char* lastBackslash = nullptr;
  for (char* at = path; *at; at = CharNextA(at)) {
    if (*at == '\\') lastBackslash = at;
  }
  if (!lastBackslash) return;
  // "X:" alone would name the drive's own current directory, not its root.
  const bool driveRoot = lastBackslash == path + 2 && path[1] == ':';
  lastBackslash[driveRoot ? 1 : 0] = '\0';
}

void OnMainWindowCreated() {
  SetSkinStyle(2);
}

int ProgramMain() {
  OleInitialize(nullptr);
  SwitchOffFileVirtualization();
  // Relative directory texts resolve against the program's own directory.
  char directory[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, directory, MAX_PATH);
  CutToProgramDirectory(directory);
  SetCurrentDirectoryA(directory);
  if (!LoadWindow(MainWindowTemplate)) {
    MessageBoxA(nullptr, kNoWindowText, MessageTitle, MB_ICONERROR | MB_TASKMODAL);
    ExitProcess(static_cast<UINT>(-1));
  }
  return RunMessageLoop();
}
