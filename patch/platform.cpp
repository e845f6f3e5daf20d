#include "patch/platform.h"

#include "base/list.h"
#include "base/unique_any.h"

#include <shellapi.h>
#include <shlobj.h>
#include <winnetwk.h>

#include <cwchar>
#include <iterator>
#include <utility>

namespace {

void FreeIdList(PIDLIST_ABSOLUTE list) {
  IMalloc* allocator = nullptr;
  if (SUCCEEDED(SHGetMalloc(&allocator))) {
    allocator->Free(list);
    allocator->Release();
  }
}

using unique_idlist = unique_any<PIDLIST_ABSOLUTE, FreeIdList>;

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

struct EnabledState {
  HWND window;
  bool enabled;
};

struct ThreadWindows {
  HWND owner;
  List<EnabledState> states;
};

BOOL CALLBACK CollectVisibleTop(HWND window, LPARAM context) {
  auto* found = reinterpret_cast<ThreadWindows*>(context);
  if (window != found->owner && IsWindowVisible(window) && GetParent(window) == nullptr) {
    found->states.Add({window, IsWindowEnabled(window) != FALSE});
  }
  return TRUE;
}

// The chooser is modal to its owner only: the thread's other top-level windows must not take
// input while it is open either. The owner is left to the chooser, which enables it again
// before it goes, so that the activation falls back on it and on no other program.
List<EnabledState> DisableOtherThreadWindows(HWND owner) {
  ThreadWindows found{owner, {}};
  EnumThreadWindows(GetCurrentThreadId(), CollectVisibleTop, reinterpret_cast<LPARAM>(&found));
  for (const EnabledState& state : found.states) EnableWindow(state.window, FALSE);
  return std::move(found.states);
}

void RestoreThreadWindows(const List<EnabledState>& states) {
  for (const EnabledState& state : states) {
    if (IsWindow(state.window)) EnableWindow(state.window, state.enabled ? TRUE : FALSE);
  }
}

// A task-modal box disables the thread's windows and enables them again only once it is
// gone: meanwhile the system activates the next enabled window in the z-order, which is
// another program's wherever one lies above ours. So the window that was active is enabled
// and given the activation back as the box is being closed, while the box still has it to
// hand over. A hook sees the box made, subclasses it and takes itself away: under Wine every
// event a hook is called for is a wineserver round trip, and the box has a dozen more to come.
struct BoxWatch {
  HWND returnTo;
  HWND box;
  WNDPROC boxProc;
  HHOOK hook;  // until the box is made
};
BoxWatch watch = {};  // the one thread's box; boxes never nest

bool IsDialog(HWND window) {
  wchar_t name[8] = {};
  GetClassNameW(window, name, static_cast<int>(std::size(name)));
  return std::wcscmp(name, L"#32770") == 0;
}

// A button, Enter, Esc or Alt+F4 sends the box one of these.
bool IsAnswer(WPARAM wParam) {
  const WORD id = LOWORD(wParam);
  return id == IDOK || id == IDCANCEL || id == IDYES || id == IDNO;
}

LRESULT CALLBACK ClosingBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The box is hidden before it is destroyed, whichever way it closes.
  const bool answer = message == WM_COMMAND && IsAnswer(wParam);
  const bool hiding = message == WM_WINDOWPOSCHANGING &&
                      (reinterpret_cast<const WINDOWPOS*>(lParam)->flags & SWP_HIDEWINDOW);
  if ((answer || hiding) && IsWindow(watch.returnTo)) {
    EnableWindow(watch.returnTo, TRUE);
    // Once the box has let go of the activation, its going hands it to nobody.
    if (answer) SetActiveWindow(watch.returnTo);
  }
  return CallWindowProcW(watch.boxProc, hwnd, message, wParam, lParam);
}

LRESULT CALLBACK BoxMadeProc(int code, WPARAM wParam, LPARAM lParam) {
  const auto window = reinterpret_cast<HWND>(wParam);
  if (code == HCBT_CREATEWND && !watch.box &&
      reinterpret_cast<const CBT_CREATEWNDW*>(lParam)->lpcs->hwndParent == nullptr &&
      IsDialog(window)) {
    watch.box = window;
    watch.boxProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ClosingBoxProc)));
    const LRESULT result = CallNextHookEx(nullptr, code, wParam, lParam);
    UnhookWindowsHookEx(std::exchange(watch.hook, nullptr));
    return result;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

FolderChoice ChooseFolder(const char* prompt) {
  HWND owner = GetActiveWindow();
  if (!IsWindow(owner)) owner = nullptr;
  const List<EnabledState> states = DisableOtherThreadWindows(owner);

  const FreshText title = Widen(prompt);
  wchar_t displayName[MAX_PATH] = {};
  BROWSEINFOW info = {};
  info.hwndOwner = owner;
  info.pszDisplayName = displayName;
  info.lpszTitle = title.get();
  info.ulFlags = BIF_EDITBOX;
  const unique_idlist chosen(SHBrowseForFolderW(&info));

  RestoreThreadWindows(states);

  if (!chosen) return {false, JoinTexts({nullptr})};
  wchar_t path[MAX_PATH] = {};
  if (!SHGetPathFromIDListW(chosen.get(), path)) path[0] = L'\0';
  return {true, JoinTexts({path})};
}

bool FileExists(const wchar_t* path) {
  WIN32_FIND_DATAW found;
  const unique_hfind search(FindFirstFileW(path, &found));
  return search && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

UINT MessageBoxType(UINT style) {
  return (style & MB_SYSTEMMODAL) ? style : style | MB_TASKMODAL;
}

int PatchPlatform::ShowMessageBox(const char* text, const char* caption, UINT type) {
  const FreshText shownText = Widen(text), shownCaption = Widen(caption);
  watch = {GetActiveWindow(), nullptr, nullptr, nullptr};
  unique_hhook hook(SetWindowsHookExW(WH_CBT, BoxMadeProc, nullptr, GetCurrentThreadId()));
  watch.hook = hook.get();
  const int result = MessageBoxW(nullptr, shownText.get(), shownCaption.get(), type);
  if (!watch.hook) hook.release();  // it took itself away
  watch = {};
  return result;
}

PatchPlatform& SystemPlatform() {
  static PatchPlatform platform;
  return platform;
}

int ShowMessage(PatchPlatform& platform, const char* text, UINT style) {
  return platform.ShowMessageBox(text, MessageTitle, MessageBoxType(style));
}

bool RunsElevated() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  const unique_handle token(raw);
  TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
  DWORD size = 0;
  return GetTokenInformation(token.get(), TokenElevationType, &type, sizeof type, &size) &&
         type == TokenElevationTypeFull;
}

DWORD WriteExitCode(WriteCause cause) {
  return kWriteExitCodes[static_cast<std::size_t>(cause)];
}

WriteCause WriteCauseOfExitCode(DWORD code) {
  for (std::size_t cause = 0; cause < std::size(kWriteExitCodes); ++cause) {
    if (kWriteExitCodes[cause] == code) return static_cast<WriteCause>(cause);
  }
  return WriteCause::Other;
}

FreshText UniversalNameOfMappedDrive(const wchar_t* path) {
  if (path[0] == L'\0' || path[1] != L':') return nullptr;
  const wchar_t root[] = {path[0], L':', L'\\', L'\0'};
  if (GetDriveTypeW(root) != DRIVE_REMOTE) return nullptr;
  // Not a KnownDLL: from System32 only, and only where a drive is mapped.
  const unique_hmodule library(LoadLibraryExW(L"mpr.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  using Lookup = DWORD(WINAPI*)(LPCWSTR, DWORD, LPVOID, LPDWORD);
  const auto lookup = library ? reinterpret_cast<Lookup>(reinterpret_cast<void*>(
                                    GetProcAddress(library.get(), "WNetGetUniversalNameW")))
                              : nullptr;
  if (!lookup) return nullptr;
  DWORD bytes = 1024;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const FreshText buffer = AllocateText(bytes / sizeof(wchar_t) + 1);
    const DWORD error = lookup(path, UNIVERSAL_NAME_INFO_LEVEL, buffer.get(), &bytes);
    if (error == NO_ERROR) {
      return JoinTexts({reinterpret_cast<UNIVERSAL_NAME_INFOW*>(buffer.get())->lpUniversalName});
    }
    if (error != ERROR_MORE_DATA) break;
  }
  return nullptr;
}

FreshText ElevatedDirectory(const wchar_t* directoryText, UniversalNameLookup universalName) {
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
  if (FreshText universal = universalName(full.get())) return universal;
  return full;
}

FreshText WriteParameters(const wchar_t* imageName, const wchar_t* directory) {
  // Backslashes before the closing quote would escape it: they are doubled.
  const std::size_t length = TextLength(directory);
  std::size_t trailing = 0;
  while (trailing < length && directory[length - 1 - trailing] == L'\\') ++trailing;
  return JoinTexts(
      {L"/write ", imageName, L" \"", directory, directory + length - trailing, L"\""});
}

WriteResult WriteAsAdministrator(const wchar_t* imageName, const wchar_t* directoryText) {
  const FreshText directory = ElevatedDirectory(directoryText);
  const FreshText parameters = WriteParameters(imageName, directory.get());
  wchar_t program[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, program, MAX_PATH);

  const HWND owner = GetActiveWindow();
  const HWND focus = GetFocus();
  EnableWindow(owner, FALSE);
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.hwnd = owner;
  info.lpVerb = L"runas";
  info.lpFile = program;
  info.lpParameters = parameters.get();
  info.nShow = SW_SHOWNORMAL;
  WriteCause cause = WriteCause::NoRights;
  if (ShellExecuteExW(&info) && info.hProcess) {
    const unique_handle process(info.hProcess);
    WaitRepainting(process.get());
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process.get(), &code);
    cause = WriteCauseOfExitCode(code);
  }
  EnableWindow(owner, TRUE);
  // Windows' consent prompt runs on a desktop of its own and may leave the foreground
  // elsewhere; and Windows takes the focus from the child of a window it disables (Wine keeps
  // it there, so no test here sees either). The result's box follows, and hands the keyboard
  // back to the window as it finds it.
  if (owner) SetForegroundWindow(owner);
  if (IsWindow(focus)) SetFocus(focus);
  return {cause == WriteCause::None, cause};
}
