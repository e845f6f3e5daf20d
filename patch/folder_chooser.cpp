#include "patch/folder_chooser.h"

#include "base/list.h"
#include "base/unique_any.h"

#include <shlobj.h>
#include <windows.h>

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
