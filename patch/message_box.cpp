#include "patch/message_box.h"

#include "patch/text.h"

#include <cwchar>
#include <iterator>
#include <utility>

namespace {

// The watches of the thread's open boxes, the newest first; each lives on the stack of the
// call that shows its box.
BoxWatch* openWatches = nullptr;

bool IsDialog(HWND window) {
  wchar_t name[8] = {};
  GetClassNameW(window, name, static_cast<int>(std::size(name)));
  return std::wcscmp(name, L"#32770") == 0;
}

// A button the box shows: a box may keep the ones its style leaves out, hidden.
bool HasButton(HWND box, int id) {
  const HWND button = GetDlgItem(box, id);
  return button && (GetWindowLongW(button, GWL_STYLE) & WS_VISIBLE);
}

}  // namespace

UINT MessageBoxType(UINT style) {
  return (style & MB_SYSTEMMODAL) ? style : style | MB_TASKMODAL;
}

// A task-modal box disables the thread's windows and enables them again only once it is
// gone: meanwhile the system activates the next enabled window in the z-order, which is
// another program's wherever one lies above ours. So the window that was active is enabled
// and given the activation back as the box is being closed, while the box still has it to
// hand over. A hook sees the box made, subclasses it and takes itself away: under Wine every
// event a hook is called for is a wineserver round trip, and the box has a dozen more to come.
BoxWatch::BoxWatch() : returnTo_(GetActiveWindow()), outer_(openWatches) {
  openWatches = this;
  hook_ = SetWindowsHookExW(WH_CBT, BoxMadeProc, nullptr, GetCurrentThreadId());
}

BoxWatch::~BoxWatch() {
  if (hook_) UnhookWindowsHookEx(hook_);
  // The box is gone by now; a watch that outlived its box's call leaves the others intact.
  for (BoxWatch** at = &openWatches; *at; at = &(*at)->outer_) {
    if (*at == this) {
      *at = outer_;
      break;
    }
  }
}

BoxWatch* BoxWatch::Of(HWND box) {
  for (BoxWatch* watch = openWatches; watch; watch = watch->outer_) {
    if (watch->box_ == box) return watch;
  }
  return nullptr;
}

// A command ends the box only when it comes from one of its buttons, or is Esc on a box with
// OK and no Cancel: "If the message box has no Cancel button, pressing ESC will have no effect -
// unless an MB_OK button is present. If an MB_OK button is displayed and the user presses ESC,
// the return value will be IDOK." (MessageBox, Microsoft Learn). Windows sends a Yes/No box
// IDCANCEL on Esc and Alt+F4 and keeps it open.
bool BoxWatch::IsAnswer(WPARAM wParam) const {
  const int id = LOWORD(wParam);
  if (id == IDCANCEL && !HasButton(box_, IDCANCEL)) return HasButton(box_, IDOK);
  return id == IDOK || id == IDCANCEL || id == IDYES || id == IDNO ? HasButton(box_, id) : false;
}

LRESULT CALLBACK BoxWatch::ClosingBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  BoxWatch* watch = Of(box);
  if (!watch) return DefDlgProcW(box, message, wParam, lParam);
  const bool answer = message == WM_COMMAND && watch->IsAnswer(wParam);
  // The box is hidden before it is destroyed, whichever way it closes; Wine ends a Yes/No box
  // on Esc as well, which reaches it here still active.
  const bool hiding = message == WM_WINDOWPOSCHANGING &&
                      (reinterpret_cast<const WINDOWPOS*>(lParam)->flags & SWP_HIDEWINDOW);
  if ((answer || hiding) && IsWindow(watch->returnTo_)) {
    EnableWindow(watch->returnTo_, TRUE);
    // Once the box has let go of the activation, its going hands it to nobody.
    if (answer || GetActiveWindow() == box) SetActiveWindow(watch->returnTo_);
  }
  return CallWindowProcW(watch->boxProc_, box, message, wParam, lParam);
}

LRESULT CALLBACK BoxWatch::BoxMadeProc(int code, WPARAM wParam, LPARAM lParam) {
  const auto window = reinterpret_cast<HWND>(wParam);
  BoxWatch* watch = openWatches;
  if (code == HCBT_CREATEWND && watch && watch->hook_ && !watch->box_ &&
      reinterpret_cast<const CBT_CREATEWNDW*>(lParam)->lpcs->hwndParent == nullptr &&
      IsDialog(window)) {
    watch->box_ = window;
    watch->boxProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ClosingBoxProc)));
    const LRESULT result = CallNextHookEx(nullptr, code, wParam, lParam);
    UnhookWindowsHookEx(std::exchange(watch->hook_, nullptr));
    return result;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

int ShowWatchedMessageBox(const char* text, const char* caption, UINT type) {
  const FreshText shownText = Widen(text), shownCaption = Widen(caption);
  const BoxWatch watch;
  return MessageBoxW(nullptr, shownText.get(), shownCaption.get(), type);
}
