#include "patch/elevated_write.h"

#include "base/unique_any.h"
#include "patch/commands.h"
#include "patch/platform.h"

#include <tlhelp32.h>

#include <cwchar>
#include <iterator>
#include <utility>

namespace {

// The write-only mode's exit code for each cause, in the order of WriteCause.
constexpr DWORD kWriteExitCodes[] = {0, 2, 3, 4, 5, 6, 7};
static_assert(std::size(kWriteExitCodes) == static_cast<std::size_t>(WriteCause::Other) + 1);
static_assert(kMalformedCommandLineExitCode == 1);

bool IsInput(UINT message) {
  return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
         (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
         (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK);
}

// Dispatches what the thread's windows need, to repaint among others, until process ends; the
// player's input meanwhile is dropped: a click or a key on a disabled window means nothing.
void WaitRepainting(HANDLE process) {
  bool quit = false;
  WPARAM quitCode = 0;
  while (MsgWaitForMultipleObjects(1, &process, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        quit = true;
        quitCode = message.wParam;
      } else if (!IsInput(message.message)) {
        DispatchMessageW(&message);
      }
    }
  }
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
}

bool StartsWith(const wchar_t* text, const wchar_t* start) {
  return std::wcsncmp(text, start, TextLength(start)) == 0;
}

// A server's or a share's name: up to the next backslash, neither empty nor "?" or ".".
const wchar_t* PastPlainName(const wchar_t* name) {
  const wchar_t* end = name;
  while (*end && *end != L'\\') ++end;
  const std::size_t length = static_cast<std::size_t>(end - name);
  if (length == 0 || (length == 1 && (name[0] == L'?' || name[0] == L'.'))) return nullptr;
  return end;
}

DWORD ParentProcessId() {
  const unique_hfile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return 0;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == self) return entry.th32ParentProcessID;
  }
  return 0;
}

}  // namespace

DWORD WriteExitCode(WriteCause cause) {
  return kWriteExitCodes[static_cast<std::size_t>(cause)];
}

WriteCause WriteCauseOfExitCode(DWORD code) {
  for (std::size_t cause = 0; cause < std::size(kWriteExitCodes); ++cause) {
    if (kWriteExitCodes[cause] == code) return static_cast<WriteCause>(cause);
  }
  return WriteCause::Other;
}

// TokenElevationType is Default both for a standard user and where UAC is off or for the
// built-in Administrator, whose token is elevated: only TokenElevation tells them apart.
ElevationState ProcessElevation() {
  ElevationState state = {TokenElevationTypeDefault, false};
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return state;
  const unique_handle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenElevationType, &state.type, sizeof state.type, &size);
  TOKEN_ELEVATION elevation = {};
  if (GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size)) {
    state.elevated = elevation.TokenIsElevated != 0;
  }
  return state;
}

Location LocationOf(const wchar_t* directory, DriveTypeLookup driveType) {
  if (directory[0] == L'\\' && directory[1] == L'\\') return Location::Network;
  if (directory[0] == L'\0' || directory[1] != L':') return Location::Local;
  const wchar_t root[] = {directory[0], L':', L'\\', L'\0'};
  return driveType(root) == DRIVE_REMOTE ? Location::Network : Location::Local;
}

bool RetryCanHelp(WriteCause cause, const ElevationState& token, Location where) {
  return cause == WriteCause::NoRights && !token.elevated && where == Location::Local;
}

FreshText FinalPathOfDirectory(const wchar_t* directory) {
  const unique_hfile handle(
      CreateFileW(directory, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return nullptr;
  constexpr DWORD kFlags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  const DWORD units = GetFinalPathNameByHandleW(handle.get(), nullptr, 0, kFlags);
  if (units == 0) return nullptr;
  FreshText path = AllocateText(units + 1);
  const DWORD length = GetFinalPathNameByHandleW(handle.get(), path.get(), units + 1, kFlags);
  if (length == 0 || length > units) return nullptr;
  // "\\?\C:\games" is "C:\games", and "\\?\UNC\server\share" is "\\server\share".
  if (StartsWith(path.get(), L"\\\\?\\UNC\\")) return JoinTexts({L"\\\\", path.get() + 8});
  if (StartsWith(path.get(), L"\\\\?\\")) return JoinTexts({path.get() + 4});
  return path;
}

FreshText ElevatedDirectory(const wchar_t* directoryText, FinalPathLookup finalPath) {
  const FreshText settings = BuildSettingsPath(directoryText);
  const DWORD units = GetFullPathNameW(settings.get(), 0, nullptr, nullptr);
  FreshText full = AllocateText(units + 1);
  if (units == 0 || GetFullPathNameW(settings.get(), units + 1, full.get(), nullptr) > units) {
    return JoinTexts({directoryText});
  }
  // The full path still ends in the file's name; a drive root keeps its backslash.
  std::size_t end = TextLength(full.get()) - (TextLength(SettingsFileSuffix) - 1);
  if (end != 3 || full[1] != L':') --end;
  full[end] = L'\0';
  FreshText resolved = finalPath(full.get());
  return resolved && IsPlainDirectory(resolved.get()) ? std::move(resolved) : std::move(full);
}

FreshText WriteParameters(const wchar_t* imageName, const wchar_t* directory) {
  // Backslashes before the closing quote would escape it: they are doubled.
  const std::size_t length = TextLength(directory);
  std::size_t trailing = 0;
  while (trailing < length && directory[length - 1 - trailing] == L'\\') ++trailing;
  return JoinTexts(
      {L"/write ", imageName, L" \"", directory, directory + length - trailing, L"\""});
}

bool IsPlainDirectory(const wchar_t* directory) {
  const wchar_t drive = directory[0] & ~0x20;  // upper case
  if (drive >= L'A' && drive <= L'Z' && directory[1] == L':' && directory[2] == L'\\') {
    return std::wcschr(directory + 2, L':') == nullptr;
  }
  if (directory[0] != L'\\' || directory[1] != L'\\') return false;
  const wchar_t* share = PastPlainName(directory + 2);
  if (!share || *share != L'\\' || !PastPlainName(share + 1)) return false;
  return std::wcschr(directory, L':') == nullptr;
}

WriteRequest ReadWriteCommandLine(const wchar_t* commandLine) {
  int count = 0;
  const unique_hlocal arguments(CommandLineToArgvW(commandLine, &count));
  const auto argument = static_cast<wchar_t**>(arguments.get());
  if (!argument || count < 2 || std::wcscmp(argument[1], L"/write") != 0) {
    return {WriteRequestKind::NotWriteOnly, nullptr, nullptr};
  }
  const SettingsImage* image = count == 4 ? ImageNamed(argument[2]) : nullptr;
  if (!image || !IsPlainDirectory(argument[3])) {
    return {WriteRequestKind::Malformed, nullptr, nullptr};
  }
  return {WriteRequestKind::Write, image, JoinTexts({argument[3]})};
}

WriteResult WriteAsAdministrator(const wchar_t* imageName, const wchar_t* directoryText,
                                 ShellExecuteFunction start) {
  const FreshText directory = ElevatedDirectory(directoryText);
  const FreshText parameters = WriteParameters(imageName, directory.get());
  const FreshText program = ProgramPath();

  const HWND owner = GetActiveWindow();
  const HWND focus = GetFocus();
  EnableWindow(owner, FALSE);
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  // No zone check: the copy is the program the player already runs, and a downloaded one
  // would otherwise bring up "Open File - Security Warning" before the consent prompt.
  info.fMask =
      SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOZONECHECKS;
  // The consent prompt is owned by the window the player clicked in: hwnd is "the parent
  // window, used to display any message boxes that the system might produce"
  // (SHELLEXECUTEINFO, Microsoft Learn); without one the prompt may only flash in the taskbar.
  info.hwnd = owner;
  info.lpVerb = L"runas";
  info.lpFile = program.get();
  info.lpParameters = parameters.get();
  info.nShow = SW_SHOWNORMAL;
  WriteCause cause = WriteCause::Other;
  if (start(&info)) {
    if (info.hProcess) {
      const unique_handle process(info.hProcess);
      WaitRepainting(process.get());
      DWORD code = STILL_ACTIVE;
      GetExitCodeProcess(process.get(), &code);
      cause = WriteCauseOfExitCode(code);
    }
  } else {
    // The player declined the consent prompt, or a policy refuses elevation.
    const DWORD error = GetLastError();
    if (error == ERROR_CANCELLED || error == ERROR_ACCESS_DENIED) cause = WriteCause::NoRights;
  }
  EnableWindow(owner, TRUE);
  // After the consent prompt the foreground may be another program's, and a process that is not
  // in the foreground may not take it: the copy lets this one (AllowSetForegroundWindow) before
  // it ends. Windows also takes the focus from the child of a window it disables, which "does not
  // receive input such as mouse clicks and key presses" (EnableWindow, Microsoft Learn; Wine
  // keeps the focus there, so no test here sees either). The result's box follows, and hands the
  // keyboard back to the window as it finds it.
  if (owner) SetForegroundWindow(owner);
  if (IsWindow(focus)) SetFocus(focus);
  return {cause == WriteCause::None, cause};
}

// "A process that can set the foreground window can enable another process to set the
// foreground window by calling the AllowSetForegroundWindow function" (SetForegroundWindow,
// Microsoft Learn); the copy, started at the player's request, may, and its parent is the
// program the player answered Yes in.
void AllowParentToTakeTheForeground() {
  const DWORD parent = ParentProcessId();
  if (parent != 0) AllowSetForegroundWindow(parent);
}
