/*
 * A constructed DialogWatcher hooks window activation on its own thread and becomes that thread's
 * active watcher. When a standard dialog is activated for the first time, the hook queues it and
 * starts a 100 ms thread timer. The timer fires from inside the dialog's modal loop, takes the
 * oldest queued dialog, records it through Inspect and calls the handler, which must close it. A
 * second watcher on the same thread replaces the first as the target, and either destructor clears
 * it. The file also reads window texts, converts between code page 936 and UTF-8, and picks
 * folders in the shell's folder chooser.
 */
#include "tests/support/message_box_watcher.h"

#include "tests/support/input.h"
#include "tests/support/temp_dir.h"

#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>

namespace {

thread_local DialogWatcher* active = nullptr;

// "#32770" is the class of standard dialog boxes, used by message boxes and the folder chooser; a
// longer class name is cut at 15 characters and cannot match.
bool IsDialog(HWND window) {
  char name[16] = {};
  GetClassNameA(window, name, sizeof name);
  return std::string(name) == "#32770";
}

std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

// Enumeration callback: data points at {the dialog, found}. Any other visible and enabled window
// sets found, and the walk never stops early.
BOOL CALLBACK FindOtherEnabled(HWND window, LPARAM data) {
  auto* found = reinterpret_cast<std::pair<HWND, bool>*>(data);
  if (window != found->first && IsWindowVisible(window) && IsWindowEnabled(window)) {
    found->second = true;
  }
  return TRUE;
}

}  // namespace

// WM_GETTEXT reaches controls of other processes too, where GetWindowText does not.
std::string WindowText(HWND window) {
  // The copied count leaves out the terminator, so length + 1 units make room for it and the
  // resize trims it.
  const auto length = static_cast<int>(SendMessageA(window, WM_GETTEXTLENGTH, 0, 0));
  std::string text(length + 1, '\0');
  const auto copied = static_cast<int>(
      SendMessageA(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data())));
  text.resize(copied);
  return text;
}

std::string ShownText(HWND window) {
  const auto length = static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
  std::wstring text(length + 1, L'\0');
  const auto copied = static_cast<int>(
      SendMessageW(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data())));
  text.resize(copied < 0 ? 0 : copied);
  return Utf8(text);
}

// Code page 936 is fixed, whatever the system's. Each input byte gives at most one UTF-16 unit,
// and each unit at most 3 UTF-8 bytes, so both buffers are large enough. A failed conversion
// returns 0 and yields an empty string.
std::string Utf8FromAnsi(const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  wide.resize(MultiByteToWideChar(936, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                  static_cast<int>(wide.size())));
  std::string utf8(wide.size() * 4, '\0');
  utf8.resize(WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                  utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr));
  return utf8;
}

// With MB_ERR_INVALID_CHARS, any invalid UTF-8 empties the whole result. A character takes at most
// 2 bytes in code page 936.
std::string AnsiFromUtf8(const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  wide.resize(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                  static_cast<int>(text.size()), wide.data(),
                                  static_cast<int>(wide.size())));
  std::string ansi(wide.size() * 2, '\0');
  ansi.resize(WideCharToMultiByte(936, 0, wide.data(), static_cast<int>(wide.size()), ansi.data(),
                                  static_cast<int>(ansi.size()), nullptr, nullptr));
  return ansi;
}

DialogWatcher::DialogWatcher() : DialogWatcher([](HWND dialog) { PressButton(dialog, IDOK); }) {}

DialogWatcher::DialogWatcher(Handler handler) : handler_(std::move(handler)) {
  // The hook procedure is static and reaches this object only through active, so active is set
  // before the hook can fire.
  active = this;
  hook_ = SetWindowsHookExA(WH_CBT, CbtProc, nullptr, GetCurrentThreadId());
}

DialogWatcher::~DialogWatcher() {
  UnhookWindowsHookEx(hook_);
  active = nullptr;
}

// Only direct children are read. Icon statics give the icon, other non-empty statics are joined
// into text, and buttons give their identifiers. The thread's other windows then show whether the
// dialog left any of them enabled.
SeenDialog DialogWatcher::Inspect(HWND dialog) {
  SeenDialog seen;
  seen.caption = ShownText(dialog);
  seen.owner = GetWindow(dialog, GW_OWNER);
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const std::string kind = ClassOf(child);
    const LONG style = GetWindowLongA(child, GWL_STYLE);
    if (kind == "Static" && (style & SS_TYPEMASK) == SS_ICON) {
      seen.icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
    } else if (kind == "Static") {
      const std::string text = ShownText(child);
      if (!text.empty()) seen.text += (seen.text.empty() ? "" : "\n") + text;
    } else if (kind == "Button") {
      seen.buttons.push_back(GetDlgCtrlID(child));
    }
  }
  std::pair<HWND, bool> context{dialog, false};
  EnumThreadWindows(GetCurrentThreadId(), FindOtherEnabled, reinterpret_cast<LPARAM>(&context));
  seen.otherWindowsEnabled = context.second;
  return seen;
}

namespace {

// Returns the label of the caret item, or an empty string when nothing is selected; labels longer
// than MAX_PATH are cut.
std::string SelectedLabel(HWND tree) {
  const auto item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (!item) return "";
  wchar_t text[MAX_PATH] = {};
  TVITEMW data = {};
  data.mask = TVIF_TEXT;
  data.hItem = item;
  data.pszText = text;
  data.cchTextMax = MAX_PATH;
  SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&data));
  return Utf8(text);
}

}  // namespace

// Wine fills the chooser's tree after showing it and may select its root again meanwhile;
// the selection counts once it has held for a while.
bool DialogWatcher::SelectFolder(HWND chooser, const char* path, const char* label) {
  // The path is selected again whenever the label goes missing. Each 50 ms poll that still finds
  // it adds to steady, so about 10 polls in a row (roughly 500 ms) are needed. PumpUntil's 3000 ms
  // default ends the wait with false. The label check looks for a substring.
  HWND tree = FindWindowExA(chooser, nullptr, WC_TREEVIEWA, nullptr);
  const std::wstring wide = Wide(path);
  int steady = 0;
  return PumpUntil([&] {
    if (SelectedLabel(tree).find(label) == std::string::npos) {
      steady = 0;
      SendMessageW(chooser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(wide.c_str()));
    } else {
      ++steady;
    }
    PumpFor(50);
    return steady >= 10;
  });
}

// FALSE marks lParam as an item list, not a path. This overload waits for the tree to fill and
// gives it 200 ms to settle, then returns true without checking what got selected.
bool DialogWatcher::SelectFolder(HWND chooser, const void* itemList) {
  HWND tree = FindWindowExA(chooser, nullptr, WC_TREEVIEWA, nullptr);
  if (!PumpUntil([&] { return SendMessageA(tree, TVM_GETCOUNT, 0, 0) > 0; })) return false;
  PumpFor(200);
  SendMessageA(chooser, BFFM_SETSELECTIONA, FALSE, reinterpret_cast<LPARAM>(itemList));
  PumpFor(100);
  return true;
}

// The click is posted, so the handler returns before the dialog's own loop processes it. It
// carries the button's handle, as a real click does.
void DialogWatcher::PressButton(HWND dialog, int id) {
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

LRESULT CALLBACK DialogWatcher::CbtProc(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE && active) {
    const HWND window = reinterpret_cast<HWND>(wParam);
    auto known = [&](const std::vector<HWND>& list) {
      return std::find(list.begin(), list.end(), window) != list.end();
    };
    // A dialog that is activated again after being queued or handled is skipped. Each new dialog
    // gets its own one-shot thread timer, and the modal loop dispatches it.
    if (IsDialog(window) && !known(active->pending_) && !known(active->handled_)) {
      active->pending_.push_back(window);
      SetTimer(nullptr, 0, 100, TimerProc);
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

void CALLBACK DialogWatcher::TimerProc(HWND, UINT, UINT_PTR timer, DWORD) {
  // Killing the timer makes each timer fire once. A dialog that was closed in the meantime is
  // dropped without being recorded.
  KillTimer(nullptr, timer);
  if (!active || active->pending_.empty()) return;
  const HWND dialog = active->pending_.front();
  active->pending_.erase(active->pending_.begin());
  if (!IsWindow(dialog)) return;
  // The dialog is marked handled before the handler runs, so activations during the handler do not
  // queue it again.
  active->handled_.push_back(dialog);
  active->seen_.push_back(Inspect(dialog));
  active->handler_(dialog);
}
