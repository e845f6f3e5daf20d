/*
 * Builds a top-level window and its child controls from a WindowTemplate, then routes their
 * messages. LoadWindow creates a ShellWindow and passes it through CreateWindowExW, so WindowProc
 * binds it to the HWND at WM_NCCREATE. It then calls Build to size, centre, stack and show the
 * controls; from WM_NCCREATE on, the window owns the object and deletes it at WM_NCDESTROY. Edit
 * boxes are subclassed through EditProc, which centres their single text line and paints the bands
 * around it. DispatchShellMessage gives a shell window first look at Tab and Esc, and liveWindows
 * with loopStarted decide when RunMessageLoop ends.
 */
#include "ui/window_shell.h"

#include "patch/text.h"
#include "skin/skin.h"

#include <windowsx.h>

#include <algorithm>
#include <cwchar>
#include <iterator>

namespace {

constexpr wchar_t kClassName[] = L"hdpatch.ShellWindow";
// Window property holding an edit box's original procedure, so EditProc can still forward messages
// when the owning ShellWindow can no longer be found.
constexpr wchar_t kPlatformProcProperty[] = L"hdpatch.PlatformProc";

// Shell windows alive on this thread, and whether the loop runs: together they decide when
// the quit message is posted.
int liveWindows = 0;
bool loopStarted = false;
// A window object whose HWND has not reached WM_NCCREATE yet, still owned by LoadWindow.
ShellWindow* unbound = nullptr;

ATOM RegisterShellClass(WNDPROC proc) {
  // Registered once per process: later calls return the cached atom and ignore proc.
  static ATOM atom = 0;
  if (atom) return atom;
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = proc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kClassName;
  // A Unicode window keeps every text whole, whatever the system's code page.
  atom = RegisterClassExW(&windowClass);
  return atom;
}

bool IsShellClass(HWND hwnd) {
  // One extra character means a longer class name that begins with kClassName is not cut down to
  // an exact match, so it compares unequal.
  wchar_t name[std::size(kClassName) + 1] = {};
  GetClassNameW(hwnd, name, static_cast<int>(std::size(name)));
  return std::wcscmp(name, kClassName) == 0;
}

bool KeyDown(int key) {
  // GetKeyState sets the high bit, which makes the SHORT negative, while the key is held.
  return GetKeyState(key) < 0;
}

HFONT GuiFont() {
  return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// The extent of text in the window's current font.
SIZE TextExtent(HWND hwnd, const wchar_t* text) {
  SIZE size = {};
  HDC dc = GetDC(hwnd);
  // The window's own font (WM_GETFONT) is selected so the measure matches what the window draws;
  // the previous object is put back before the DC is released.
  HGDIOBJ previous =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
  GetTextExtentPoint32W(dc, text, static_cast<int>(std::wcslen(text)), &size);
  SelectObject(dc, previous);
  ReleaseDC(hwnd, dc);
  return size;
}

int FontLineHeight(HWND hwnd) {
  TEXTMETRICW metrics = {};
  HDC dc = GetDC(hwnd);
  HGDIOBJ previous =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, previous);
  ReleaseDC(hwnd, dc);
  return metrics.tmHeight;
}

// The client rectangle in the window's own coordinates.
RECT ClientInWindow(HWND hwnd) {
  RECT window, client;
  GetWindowRect(hwnd, &window);
  GetClientRect(hwnd, &client);
  // Maps the client rectangle to screen coordinates, then shifts it by the window's origin. For
  // example, a window at (100,100) with its client area at screen (103,126) gives a client
  // rectangle starting at (3,26).
  MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
  OffsetRect(&client, -window.left, -window.top);
  return client;
}

// An icon made at size x size from the image bytes of the group's entry for that size: the
// program file's own icon, stored once.
HICON IconFromGroupImage(const char* group, int size) {
  HMODULE module = GetModuleHandleA(nullptr);
  // Each step runs only if the one before succeeded, so any missing resource ends in nullptr and
  // the caller can fall back.
  HRSRC found = group ? FindResourceA(module, group, RT_GROUP_ICON) : nullptr;
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  auto* directory = loaded ? static_cast<BYTE*>(LockResource(loaded)) : nullptr;
  const int id =
      directory ? LookupIconIdFromDirectoryEx(directory, TRUE, size, size, LR_DEFAULTCOLOR) : 0;
  found = id ? FindResourceA(module, MAKEINTRESOURCEA(id), RT_ICON) : nullptr;
  loaded = found ? LoadResource(module, found) : nullptr;
  auto* image = loaded ? static_cast<BYTE*>(LockResource(loaded)) : nullptr;
  if (!image) return nullptr;
  // 0x00030000 is the icon format version that CreateIconFromResourceEx expects.
  return CreateIconFromResourceEx(image, SizeofResource(module, found), TRUE, 0x00030000, size,
                                  size, LR_DEFAULTCOLOR);
}

// Windows pads the frame of every captioned window, fixed or not, by SM_CXPADDEDBORDER when
// the program file's subsystem version is 6.0 or more ("GetSystemMetrics",
// https://learn.microsoft.com/windows/win32/api/winuser/nf-winuser-getsystemmetrics). Read
// from the running image's own header: that is what Windows goes by.
bool FramePadded() {
  const auto* image = reinterpret_cast<const BYTE*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  return nt->OptionalHeader.MajorSubsystemVersion >= 6;
}

// The template's outer size; where the frame is padded, the outer size whose client area
// holds the layout: the controls' extent with their top left margin on the right and below
// too. The frame is measured on the window itself, padding and caption as this system
// draws them.
SIZE OuterSize(HWND hwnd, const WindowTemplate& source) {
  if (!FramePadded() || source.controlCount == 0) return {source.width, source.height};
  const ControlTemplate* controls = source.controls;
  // left and top start from the first control so their minimum is real, while right and bottom
  // start at 0.
  LONG left = controls[0].left, top = controls[0].top, right = 0, bottom = 0;
  for (std::size_t i = 0; i < source.controlCount; ++i) {
    left = std::min<LONG>(left, controls[i].left);
    top = std::min<LONG>(top, controls[i].top);
    right = std::max<LONG>(right, controls[i].left + controls[i].width);
    bottom = std::max<LONG>(bottom, controls[i].top + controls[i].height);
  }
  RECT window, client;
  GetWindowRect(hwnd, &window);
  GetClientRect(hwnd, &client);
  // Frame thickness (outer minus client) plus the controls' far edges plus the same margin again.
  // For example, controls spanning (10,12) to (300,200) need a client area of 310 x 212.
  return {window.right - window.left - client.right + right + left,
          window.bottom - window.top - client.bottom + bottom + top};
}

HICON IconFromGroup(const char* group, int size) {
  return static_cast<HICON>(
      LoadImageA(GetModuleHandleA(nullptr), group, IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

}  // namespace

ShellWindow::ShellWindow(const WindowTemplate& source) : template_(source) {}

ShellWindow* ShellWindow::FromHandle(HWND hwnd) {
  HWND root = hwnd ? GetAncestor(hwnd, GA_ROOT) : nullptr;
  if (!root || !IsShellClass(root)) return nullptr;
  return reinterpret_cast<ShellWindow*>(GetWindowLongPtrW(root, GWLP_USERDATA));
}

HWND ShellWindow::Control(UINT id) const {
  for (const auto& control : controls_) {
    if (control.source->id == id) return control.hwnd;
  }
  return nullptr;
}

const ShellWindow::ControlState* ShellWindow::FindControl(HWND hwnd) const {
  for (const auto& control : controls_) {
    if (control.hwnd == hwnd) return &control;
  }
  return nullptr;
}

bool ShellWindow::Build() {
  const SIZE size = OuterSize(hwnd_, template_);
  // Centred on the primary screen using the possibly corrected size; the window is still hidden,
  // so no repaint is asked for.
  const int left = (GetSystemMetrics(SM_CXSCREEN) - size.cx) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - size.cy) / 2;
  RECT outer;
  GetWindowRect(hwnd_, &outer);
  if (outer.right - outer.left != size.cx || outer.bottom - outer.top != size.cy) {
    MoveWindow(hwnd_, left, top, size.cx, size.cy, FALSE);
  }
  SetIcons();
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(GuiFont()), FALSE);
  whiteBrush_.reset(CreateSolidBrush(RGB(255, 255, 255)));
  // On failure the controls already created stay children of hwnd_, and LoadWindow's DestroyWindow
  // removes them with it.
  if (!CreateControls()) return false;

  // Template order is stacking order, top first.
  HWND above = HWND_TOP;
  for (const auto& control : controls_) {
    // Each control is placed just below the one before it, so the first in the template ends on
    // top.
    SetWindowPos(control.hwnd, above, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    above = control.hwnd;
  }
  for (const auto& control : controls_) {
    // SW_SHOWNA shows the control without activating it; controls were created hidden so stacking
    // is settled before any appears.
    if (control.source->visible) ShowWindow(control.hwnd, SW_SHOWNA);
  }
  return true;
}

void ShellWindow::SetIcons() {
  bigIcon_.reset(IconFromGroupImage(template_.iconGroup, 64));
  smallIcon_.reset(IconFromGroupImage(template_.iconGroup, 64));
  if (!bigIcon_ || !smallIcon_) {
    bigIcon_.reset(IconFromGroup(template_.iconGroup, 32));
    smallIcon_.reset(IconFromGroup(template_.iconGroup, 16));
  }
  SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_.get()));
  SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_.get()));
}

bool ShellWindow::CreateControls() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  controls_.Reserve(template_.controlCount);
  for (std::size_t i = 0; i < template_.controlCount; ++i) {
    const ControlTemplate& source = template_.controls[i];
    const FreshText className = Widen(source.className);
    // WS_VISIBLE is stripped so visibility comes only from source.visible in Build; the control id
    // is passed as the child's HMENU, so WM_COMMAND carries it.
    HWND hwnd = CreateWindowExW(source.exStyle, className.get(), Widen(source.text).get(),
                                (source.style & ~WS_VISIBLE) | WS_CHILD, source.left, source.top,
                                source.width, source.height, hwnd_,
                                reinterpret_cast<HMENU>(static_cast<UINT_PTR>(source.id)), instance,
                                nullptr);
    if (!hwnd) return false;
    controls_.Add({hwnd, &source, nullptr});
    if (lstrcmpiW(className.get(), L"EDIT") == 0) {
      // The control is passed as stored in controls_, so the edit box's original procedure is
      // saved in the entry EditProc later finds.
      SetUpEdit(controls_.back());
    } else {
      SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(GuiFont()), FALSE);
    }
  }
  return true;
}

void ShellWindow::SetUpEdit(ControlState& edit) {
  // The edit box is subclassed before its frame is recomputed below, so the WM_NCCALCSIZE caused
  // by SWP_FRAMECHANGED already reaches HandleEditMessage.
  edit.platformProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(edit.hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(EditProc)));
  SetPropW(edit.hwnd, kPlatformProcProperty, reinterpret_cast<HANDLE>(edit.platformProc));

  SendMessageW(edit.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(GuiFont()), FALSE);
  // One font line plus an edge above and below. A box shorter than this is grown to it, keeping
  // the template width and position.
  const int minimum = FontLineHeight(edit.hwnd) + 2 * GetSystemMetrics(SM_CYEDGE);
  if (edit.source->height < minimum) {
    SetWindowPos(edit.hwnd, nullptr, 0, 0, edit.source->width, minimum,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // A limit of 0 lifts the edit box's text length limit to its maximum.
  SendMessageW(edit.hwnd, EM_LIMITTEXT, 0, 0);
  SendMessageW(edit.hwnd, EM_SETSEL, 0, 0);
  SendMessageW(edit.hwnd, EM_SCROLLCARET, 0, 0);
  SetWindowLongPtrW(edit.hwnd, GWL_EXSTYLE, edit.source->exStyle);
  // The template's extended style is applied again and WS_BORDER removed; SWP_FRAMECHANGED makes
  // Windows recompute the non-client area with these styles.
  SetWindowLongPtrW(edit.hwnd, GWL_STYLE, GetWindowLongPtrW(edit.hwnd, GWL_STYLE) & ~WS_BORDER);
  SetWindowPos(edit.hwnd, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

List<HWND> ShellWindow::FocusOrder() const {
  // Bottom of the stack first, then by focus order; an insertion sort keeps equal orders in
  // that sequence.
  List<const ControlState*> candidates;
  for (std::size_t i = controls_.size(); i-- > 0;) {
    HWND hwnd = controls_[i].hwnd;
    if (IsWindow(hwnd) && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd) &&
        (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_TABSTOP)) {
      candidates.Add(&controls_[i]);
    }
  }
  // Example: in template order A(1), B(0), C(1), the candidates arrive as C, B, A and sort to B,
  // C, A.
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    for (std::size_t j = i;
         j > 0 && candidates[j]->source->focusOrder < candidates[j - 1]->source->focusOrder; --j) {
      std::swap(candidates[j], candidates[j - 1]);
    }
  }
  List<HWND> order;
  order.Reserve(candidates.size());
  for (const ControlState* control : candidates) order.Add(control->hwnd);
  return order;
}

void ShellWindow::MoveFocus(int step) {
  const List<HWND> order = FocusOrder();
  const HWND* focused = std::find(order.begin(), order.end(), GetFocus());
  // When the focus is on no candidate (or nothing is focusable), the key still counts as consumed
  // but the focus stays put.
  if (focused == order.end()) return;
  const int count = static_cast<int>(order.size());
  // Adding count keeps the index non-negative, so it wraps both ways. For example, with 3
  // candidates, Shift+Tab from index 0 gives (0 - 1 + 3) % 3 = 2.
  const int next = (static_cast<int>(focused - order.begin()) + step + count) % count;
  SetFocus(order[next]);
}

bool ShellWindow::PreTranslate(const MSG& msg) {
  if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
  // Keys sent to a disabled window are left to normal dispatch.
  if (!IsWindowEnabled(msg.hwnd)) return false;
  const bool control = KeyDown(VK_CONTROL), shift = KeyDown(VK_SHIFT), alt = KeyDown(VK_MENU);
  switch (msg.wParam) {
    case VK_TAB:
      if (control || alt) return false;
      MoveFocus(shift ? -1 : 1);
      return true;
    case VK_ESCAPE:
      if (control || shift || alt) return false;
      SendMessageW(hwnd_, WM_CLOSE, 0, 0);
      return true;
    default:
      return false;  // Enter included: no control of a shell window is a default button
  }
}

LRESULT CALLBACK ShellWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages before WM_NCCREATE find no user data and go to DefWindowProcW below.
  if (message == WM_NCCREATE) {
    auto* self =
        static_cast<ShellWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->hwnd_ = hwnd;
    unbound = nullptr;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    ++liveWindows;
  }
  auto* self = reinterpret_cast<ShellWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    // User data is cleared before the delete, so FromHandle and later messages find no object.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    delete self;
    // The quit message is posted only once the loop has begun; before that, RunMessageLoop sees
    // liveWindows at 0 and returns at once.
    if (--liveWindows == 0 && loopStarted) PostQuitMessage(0);
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  return self->HandleMessage(message, wParam, lParam);
}

LRESULT ShellWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd_, &paint);
      FillRect(dc, &paint.rcPaint, GetSysColorBrush(COLOR_BTNFACE));
      EndPaint(hwnd_, &paint);
      return 0;
    }
    case WM_SETFONT:
      // A window of this custom class keeps no font by itself; TextExtent and FontLineHeight read
      // it back through WM_GETFONT.
      font_ = reinterpret_cast<HFONT>(wParam);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font_);
    case WM_CTLCOLOREDIT: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      // High contrast keeps the colours the player chose for text and its background.
      const bool system = HighContrastOn();
      SetTextColor(dc, system ? GetSysColor(COLOR_WINDOWTEXT) : RGB(0, 0, 0));
      SetBkColor(dc, system ? GetSysColor(COLOR_WINDOW) : RGB(255, 255, 255));
      return reinterpret_cast<LRESULT>(EditBrush());
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        // The focused control is remembered on deactivation, so WM_SETFOCUS can return focus to it
        // when the window is active again.
        if (focus && IsChild(hwnd_, focus)) rememberedFocus_ = focus;
      }
      break;
    case WM_SETFOCUS: {
      HWND target = rememberedFocus_;
      rememberedFocus_ = nullptr;
      // With nothing remembered, or the remembered control destroyed, focus goes to the first
      // control in FocusOrder.
      if (!target || !IsWindow(target)) {
        const List<HWND> order = FocusOrder();
        target = order.empty() ? nullptr : order[0];
      }
      if (target) SetFocus(target);
      return 0;
    }
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED) {
        // For BN_CLICKED, lParam is the button's handle, so a click from an unknown window runs no
        // handler.
        const ControlState* control = FindControl(reinterpret_cast<HWND>(lParam));
        if (control && control->source->onClick) control->source->onClick(*this);
        return 0;
      }
      break;
    case WM_SETTINGCHANGE:  // high contrast switched: only top-level windows hear of it
    case WM_SYSCOLORCHANGE:
      FollowSystemLook();
      break;
  }
  return DefWindowProcW(hwnd_, message, wParam, lParam);
}

HBRUSH ShellWindow::EditBrush() const {
  return HighContrastOn() ? GetSysColorBrush(COLOR_WINDOW) : whiteBrush_.get();
}

LRESULT CALLBACK ShellWindow::EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  ShellWindow* owner = FromHandle(hwnd);
  const ControlState* edit = owner ? owner->FindControl(hwnd) : nullptr;
  // The property is read only where the window object cannot tell: under Wine each look-up is
  // a wineserver round trip, and a command reads the box with two messages.
  const auto platform =
      edit ? edit->platformProc : reinterpret_cast<WNDPROC>(GetPropW(hwnd, kPlatformProcProperty));
  if (message == WM_NCDESTROY) RemovePropW(hwnd, kPlatformProcProperty);
  if (!edit) return CallWindowProcW(platform, hwnd, message, wParam, lParam);
  // const_cast is needed because FindControl hands back a const pointer into controls_.
  return owner->HandleEditMessage(*const_cast<ControlState*>(edit), message, wParam, lParam);
}

// A single-line box taller than its font: the text line is centred, and the white bands
// above and below it belong to the frame.
LRESULT ShellWindow::HandleEditMessage(ControlState& edit, UINT message, WPARAM wParam,
                                       LPARAM lParam) {
  const HWND hwnd = edit.hwnd;
  switch (message) {
    case WM_NCCALCSIZE: {
      // The platform computes its own non-client area first; only the client rectangle it leaves
      // is then narrowed.
      const LRESULT result = CallWindowProcW(edit.platformProc, hwnd, message, wParam, lParam);
      RECT& area = wParam ? reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0]
                          : *reinterpret_cast<RECT*>(lParam);
      const int line = TextExtent(hwnd, L"W").cy;
      if (line > 0 && line < area.bottom - area.top) {
        // Centres a single text line. For example, a 24-pixel area with a 16-pixel line gets top
        // moved down 4 and bottom set 16 below that.
        area.top += (area.bottom - area.top - line) / 2;
        area.bottom = area.top + line;
      }
      return result;
    }
    case WM_NCPAINT: {
      RECT window;
      GetWindowRect(hwnd, &window);
      const RECT client = ClientInWindow(hwnd);
      // Assumes the border above equals the border at the left, so the bands run from inside the
      // top edge to the client area and from it to the bottom edge.
      const int border = client.left;
      const RECT above = {client.left, border, client.right, client.top};
      const RECT below = {client.left, client.bottom, client.right,
                          window.bottom - window.top - border};
      HDC dc = GetWindowDC(hwnd);
      FillRect(dc, &above, EditBrush());
      FillRect(dc, &below, EditBrush());
      ReleaseDC(hwnd, dc);
      // break, not return: the bands are filled first, and the platform then draws the frame
      // itself.
      break;
    }
    case WM_NCHITTEST: {
      POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      RECT window, client;
      GetWindowRect(hwnd, &window);
      GetClientRect(hwnd, &client);
      MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
      // Points in the bands answer HTBORDER; point is in screen coordinates, so the client
      // rectangle is mapped to the screen before the test.
      if (PtInRect(&window, point) && !PtInRect(&client, point)) return HTBORDER;
      break;
    }
  }
  return CallWindowProcW(edit.platformProc, hwnd, message, wParam, lParam);
}

HWND LoadWindow(const WindowTemplate& source) {
  if (!RegisterShellClass(ShellWindow::WindowProc)) return nullptr;
  // Owned by its window from WM_NCCREATE on, and deleted at WM_NCDESTROY.
  auto* self = unbound = new ShellWindow(source);
  const int left = (GetSystemMetrics(SM_CXSCREEN) - source.width) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - source.height) / 2;
  HWND hwnd = CreateWindowExW(source.exStyle, kClassName, Widen(source.title).get(),
                              source.style & ~WS_VISIBLE, left, top, source.width, source.height,
                              nullptr, nullptr, GetModuleHandleW(nullptr), self);
  if (!hwnd) {
    // Only when WM_NCCREATE never ran is the object still unbound; otherwise WM_NCDESTROY has
    // deleted it and unbound is nullptr, so this delete does nothing.
    delete unbound;
    unbound = nullptr;
    return nullptr;
  }
  if (!self->Build()) {
    // DestroyWindow leads to WM_NCDESTROY, which deletes the ShellWindow.
    DestroyWindow(hwnd);
    return nullptr;
  }
  if (source.onCreated) source.onCreated();
  // Windows may replace the first showing by the show command the process was started with;
  // the window keeps its own initial state.
  ShowWindow(hwnd, SW_SHOW);
  // Undoes a minimized or maximized first show, then makes sure the window ends up visible.
  if (IsIconic(hwnd) || IsZoomed(hwnd)) ShowWindow(hwnd, SW_RESTORE);
  if (!IsWindowVisible(hwnd)) ShowWindow(hwnd, SW_SHOW);
  return hwnd;
}

void DispatchShellMessage(MSG& msg) {
  ShellWindow* window = ShellWindow::FromHandle(msg.hwnd);
  // A key consumed by PreTranslate is neither translated nor dispatched.
  if (window && window->PreTranslate(msg)) return;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

int RunMessageLoop() {
  loopStarted = true;
  if (liveWindows == 0) return 0;
  MSG msg = {};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchShellMessage(msg);
  return static_cast<int>(msg.wParam);
}
