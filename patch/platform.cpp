#include "patch/platform.h"

#include "base/list.h"
#include "base/unique_any.h"

#include <shlobj.h>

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
