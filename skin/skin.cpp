#include "skin/skin.h"

#include "base/list.h"
#include "base/unique_any.h"

#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

struct Scheme {
  COLORREF buttonBorder;
  COLORREF faceTop, faceBottom;         // the blend of a button at rest
  COLORREF hotTop, hotBottom, hotEdge;  // under the mouse
  COLORREF pressedTop, pressedBottom;
  COLORREF focusEdge;  // inner edge of a focused or default button
  COLORREF editFrame;
};

const Scheme kSchemes[] = {
    // 1: blue
    {RGB(0, 60, 116), RGB(255, 255, 255), RGB(226, 226, 218), RGB(255, 255, 255),
     RGB(236, 236, 228), RGB(248, 179, 48), RGB(205, 202, 190), RGB(240, 240, 234),
     RGB(105, 130, 238), RGB(127, 157, 185)},
    // 2: olive green
    {RGB(55, 98, 6), RGB(255, 255, 246), RGB(224, 221, 196), RGB(255, 255, 252), RGB(238, 236, 214),
     RGB(236, 166, 36), RGB(204, 200, 172), RGB(243, 242, 232), RGB(168, 192, 98),
     RGB(164, 185, 127)},
    // 3: silver
    {RGB(21, 21, 37), RGB(255, 255, 255), RGB(216, 216, 228), RGB(255, 255, 255),
     RGB(232, 232, 240), RGB(255, 183, 0), RGB(198, 198, 212), RGB(244, 244, 248),
     RGB(128, 128, 160), RGB(165, 172, 178)},
};

constexpr COLORREF kDisabledFace = RGB(245, 244, 234);
constexpr COLORREF kDisabledCaption = RGB(165, 162, 148);
constexpr COLORREF kCaption = RGB(0, 0, 0);
constexpr COLORREF kDisabledEditFrame = RGB(201, 199, 186);

enum class Kind { Button, Edit };

struct Skinned {
  HWND hwnd;
  Kind kind;
  WNDPROC original;
  bool unicode;        // the window's character set, which the subclass keeps
  bool active = true;  // false once switched off while another subclass sat on top
  bool hot = false;
};

// A window class the skin takes over while it is on, and the procedure it had before. Once
// known, that procedure is kept: a window of another thread may have started in the skin's
// class procedure just before the class was given back, and still needs it.
struct TakenClass {
  const wchar_t* name;
  std::atomic<WNDPROC> platform;
  bool taken = false;  // the class runs the skin's procedure now
};

struct SkinState {
  const Scheme* scheme = nullptr;
  int wanted = 0;  // the style asked for, which high contrast may hold back
  bool (*highContrast)() = nullptr;
  DWORD thread = 0;  // whose windows are skinned
  TakenClass classes[2] = {{L"Button", nullptr}, {L"Edit", nullptr}};
  List<std::unique_ptr<Skinned>> windows;
};

// The skin belongs to the user-interface thread, the only one that calls it. Its state is
// never destroyed: the taken classes may call on it up to the very end of the process,
// after static objects are gone.
SkinState& State() {
  union Immortal {
    SkinState state;
    Immortal() : state() {}
    ~Immortal() {}
  };
  static Immortal immortal;
  return immortal.state;
}

COLORREF Darker(COLORREF colour, int by) {
  auto channel = [by](int value) { return static_cast<BYTE>(std::max(0, value - by)); };
  return RGB(channel(GetRValue(colour)), channel(GetGValue(colour)), channel(GetBValue(colour)));
}

TRIVERTEX Vertex(LONG x, LONG y, COLORREF colour) {
  return {x,
          y,
          static_cast<COLOR16>(GetRValue(colour) << 8),
          static_cast<COLOR16>(GetGValue(colour) << 8),
          static_cast<COLOR16>(GetBValue(colour) << 8),
          0};
}

void FillGradient(HDC dc, const RECT& rect, COLORREF top, COLORREF bottom) {
  TRIVERTEX vertices[2] = {Vertex(rect.left, rect.top, top),
                           Vertex(rect.right, rect.bottom, bottom)};
  GRADIENT_RECT span = {0, 1};
  // gdi32's own entry: msimg32.dll, whose GradientFill forwards here, is not a KnownDLL, and
  // Windows would look for it beside the program first.
  GdiGradientFill(dc, vertices, 2, &span, 1, GRADIENT_FILL_RECT_V);
}

void FrameWith(HDC dc, const RECT& rect, COLORREF colour) {
  unique_hbrush brush(CreateSolidBrush(colour));
  FrameRect(dc, &rect, brush.get());
}

// The skin's own messages carry no text, so one procedure serves both character sets: it is
// set, and hands on to the procedure below it, with the A or W functions as the window was
// made, and the window keeps its character set.
LRESULT CallOriginal(const Skinned& skinned, UINT message, WPARAM wParam, LPARAM lParam) {
  return skinned.unicode ? CallWindowProcW(skinned.original, skinned.hwnd, message, wParam, lParam)
                         : CallWindowProcA(skinned.original, skinned.hwnd, message, wParam, lParam);
}

// Read and drawn in UTF-16, whatever the window's character set: every caption survives whole.
void DrawCaption(HWND hwnd, HDC dc, RECT area, bool enabled) {
  const int length = GetWindowTextLengthW(hwnd);
  if (length <= 0) return;
  const std::unique_ptr<wchar_t[]> text(new wchar_t[length + 1]);
  GetWindowTextW(hwnd, text.get(), length + 1);
  SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, enabled ? kCaption : kDisabledCaption);
  const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  if (style & BS_MULTILINE) {
    RECT measured = area;
    DrawTextW(dc, text.get(), -1, &measured, DT_CENTER | DT_WORDBREAK | DT_CALCRECT);
    const int height = measured.bottom - measured.top;
    area.top += std::max<LONG>(0, (area.bottom - area.top - height) / 2);
    DrawTextW(dc, text.get(), -1, &area, DT_CENTER | DT_WORDBREAK);
  } else {
    DrawTextW(dc, text.get(), -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
}

// The shape within its border: the points whose four neighbours all lie in it. The rest of
// the shape is the outline FrameRgn would draw one pixel wide.
unique_hrgn Inside(HRGN shape) {
  unique_hrgn inside(CreateRectRgn(0, 0, 0, 0));
  unique_hrgn moved(CreateRectRgn(0, 0, 0, 0));
  CombineRgn(inside.get(), shape, nullptr, RGN_COPY);
  const POINT steps[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  for (const POINT& step : steps) {
    CombineRgn(moved.get(), shape, nullptr, RGN_COPY);
    OffsetRgn(moved.get(), step.x, step.y);
    CombineRgn(inside.get(), inside.get(), moved.get(), RGN_AND);
  }
  return inside;
}

// A rectangle's region; none for one turned inside out, which CreateRectRgn would turn round.
unique_hrgn RectRegion(const RECT& rect) {
  return unique_hrgn(IsRectEmpty(&rect) ? CreateRectRgn(0, 0, 0, 0) : CreateRectRgnIndirect(&rect));
}

unique_hrgn Minus(HRGN from, HRGN less) {
  unique_hrgn rest(CreateRectRgn(0, 0, 0, 0));
  CombineRgn(rest.get(), from, less, RGN_DIFF);
  return rest;
}

void FillWith(HDC dc, HRGN area, COLORREF colour) {
  unique_hbrush brush(CreateSolidBrush(colour));
  FillRgn(dc, area, brush.get());
}

// Drawn straight onto the target, each part once in its own area: no bitmap to stretch, so
// where GDI scales the window it draws every line and the caption at the display's own
// resolution; and nothing is painted over with another colour first, so the button does not
// flicker where the screen shows the drawing as it happens.
void PaintButton(const Skinned& button, const Scheme& scheme, HDC dc) {
  const HWND hwnd = button.hwnd;
  RECT client;
  GetClientRect(hwnd, &client);
  const int width = client.right, height = client.bottom;
  if (width <= 0 || height <= 0) return;

  const bool enabled = IsWindowEnabled(hwnd) != FALSE;
  const bool pressed = (SendMessageW(hwnd, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0;
  const bool focused = GetFocus() == hwnd;
  const bool isDefault = (GetWindowLongW(hwnd, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
  const int saved = SaveDC(dc);

  // The rounded shape: the corners outside it show the window's face, its outline is the
  // border, and inside lie the edge rings of a hot or focused button and the face.
  unique_hrgn shape(CreateRoundRectRgn(0, 0, width + 1, height + 1, 5, 5));
  unique_hrgn all(CreateRectRgnIndirect(&client));
  unique_hrgn inside = Inside(shape.get());
  FillRgn(dc, Minus(all.get(), shape.get()).get(), GetSysColorBrush(COLOR_BTNFACE));
  FillWith(dc, Minus(shape.get(), inside.get()).get(),
           enabled ? scheme.buttonBorder : Darker(GetSysColor(COLOR_BTNFACE), 32));
  unique_hrgn face(CreateRectRgn(0, 0, 0, 0));
  CombineRgn(face.get(), inside.get(), nullptr, RGN_COPY);
  if (enabled && !pressed && (button.hot || focused || isDefault)) {
    // Two rings of one pixel, inset by one and by two; a button too small for a hole is all
    // ring.
    unique_hrgn rings = RectRegion({1, 1, width - 1, height - 1});
    CombineRgn(rings.get(), rings.get(), RectRegion({3, 3, width - 3, height - 3}).get(), RGN_DIFF);
    CombineRgn(rings.get(), rings.get(), inside.get(), RGN_AND);
    FillWith(dc, rings.get(), button.hot ? scheme.hotEdge : scheme.focusEdge);
    CombineRgn(face.get(), face.get(), rings.get(), RGN_DIFF);
  }
  if (!enabled) {
    FillWith(dc, face.get(), kDisabledFace);
  } else {
    // A clip region is in device units, the face's region in the button's logical ones.
    POINT origin = {0, 0};
    LPtoDP(dc, &origin, 1);
    OffsetRgn(face.get(), origin.x, origin.y);
    SaveDC(dc);
    ExtSelectClipRgn(dc, face.get(), RGN_AND);
    if (pressed) {
      FillGradient(dc, client, scheme.pressedTop, scheme.pressedBottom);
    } else if (button.hot) {
      FillGradient(dc, client, scheme.hotTop, scheme.hotBottom);
    } else {
      FillGradient(dc, client, scheme.faceTop, scheme.faceBottom);
    }
    RestoreDC(dc, -1);
  }

  RECT captionArea = client;
  InflateRect(&captionArea, -4, -3);
  if (pressed) OffsetRect(&captionArea, 1, 1);
  DrawCaption(hwnd, dc, captionArea, enabled);
  if (focused) {
    RECT mark = client;
    InflateRect(&mark, -4, -4);
    SetTextColor(dc, kCaption);
    DrawFocusRect(dc, &mark);
  }
  RestoreDC(dc, saved);
}

void PaintEditFrame(const Skinned& edit, const Scheme& scheme) {
  RECT window, client;
  GetWindowRect(edit.hwnd, &window);
  GetClientRect(edit.hwnd, &client);
  MapWindowPoints(edit.hwnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
  const int border = client.left - window.left;
  if (border <= 0) return;
  RECT frame = {0, 0, window.right - window.left, window.bottom - window.top};
  HDC dc = GetWindowDC(edit.hwnd);
  FrameWith(dc, frame, IsWindowEnabled(edit.hwnd) ? scheme.editFrame : kDisabledEditFrame);
  for (int ring = 1; ring < border; ++ring) {
    InflateRect(&frame, -1, -1);
    FrameWith(dc, frame, GetSysColor(IsWindowEnabled(edit.hwnd) ? COLOR_WINDOW : COLOR_BTNFACE));
  }
  ReleaseDC(edit.hwnd, dc);
}

// Painted at once through the window's own DC: an update cycle would cost several more
// wineserver round trips under Wine, two of them in every click. A hidden window has nothing
// on screen to repair; dialogs set up many of them.
void Redraw(const Skinned& button) {
  const Scheme* scheme = State().scheme;
  if (!scheme || !IsWindowVisible(button.hwnd)) return;
  HDC dc = GetDC(button.hwnd);
  PaintButton(button, *scheme, dc);
  ReleaseDC(button.hwnd, dc);
}

// Messages after which the platform may have drawn its own look over the skin's.
bool MayRepaint(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
    case WM_SETTEXT:
    case WM_CAPTURECHANGED:
    case WM_UPDATEUISTATE:
    case BM_SETSTATE:
    case BM_SETSTYLE:
      return true;
    default:
      return false;
  }
}

bool InClient(HWND hwnd, POINT point) {
  RECT client;
  GetClientRect(hwnd, &client);
  return PtInRect(&client, point) != FALSE;
}

void SetHot(Skinned& button, bool hot) {
  if (hot) {
    // Tracking ends with each leave and with a change of capture; ask again.
    TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, button.hwnd, 0};
    TrackMouseEvent(&track);
  }
  if (hot == button.hot) return;
  button.hot = hot;
  Redraw(button);
}

Skinned* Find(HWND hwnd);

LRESULT ButtonMessage(Skinned& button, const Scheme& scheme, UINT message, WPARAM wParam,
                      LPARAM lParam) {
  const HWND hwnd = button.hwnd;
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd, &paint);
      PaintButton(button, scheme, dc);
      EndPaint(hwnd, &paint);
      return 0;
    }
    case WM_PRINTCLIENT:
      PaintButton(button, scheme, reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_MOUSEMOVE:
      // While the button holds the capture, the mouse may be anywhere.
      SetHot(button, InClient(hwnd, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}));
      break;
    case WM_MOUSELEAVE:
      button.hot = false;
      Redraw(button);
      break;
  }
  // The platform redraws a button losing the capture only while it shows it pushed: the
  // release of a click has unpushed it already, and a second paint would only delay the click.
  const bool wasPushed =
      message == WM_CAPTURECHANGED && (SendMessageW(hwnd, BM_GETSTATE, 0, 0) & BST_PUSHED);
  const LRESULT result = CallOriginal(button, message, wParam, lParam);
  // The call may have run a command's whole modal loop, in which the button may have been
  // destroyed, or the skin switched off, either of which frees its record. So the record
  // is not used again: it is looked up afresh, and a button without one is left alone.
  Skinned* const after = Find(hwnd);
  if (!after || !after->active || !State().scheme) return result;
  if (message == WM_CAPTURECHANGED) {
    POINT cursor;
    GetCursorPos(&cursor);
    ScreenToClient(hwnd, &cursor);
    SetHot(*after, InClient(hwnd, cursor));
  }
  const bool dragging = message == WM_MOUSEMOVE && GetCapture() == hwnd;
  const bool platformPainted = message != WM_CAPTURECHANGED || wasPushed;
  if ((MayRepaint(message) && platformPainted) || dragging) Redraw(*after);
  return result;
}

LRESULT EditMessage(Skinned& edit, const Scheme& scheme, UINT message, WPARAM wParam,
                    LPARAM lParam) {
  const LRESULT result = CallOriginal(edit, message, wParam, lParam);
  if (message == WM_NCPAINT) {
    PaintEditFrame(edit, scheme);
  } else if ((message == WM_ENABLE || message == WM_SETFOCUS || message == WM_KILLFOCUS) &&
             IsWindowVisible(edit.hwnd)) {
    RedrawWindow(edit.hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
  }
  return result;
}

void Forget(HWND hwnd) {
  auto& windows = State().windows;
  windows.RemoveIf([hwnd](const auto& skinned) { return skinned->hwnd == hwnd; });
}

// Found in the skin's own list: a window property is a server round trip under Wine, too
// dear for every message a skinned window gets.
Skinned* Find(HWND hwnd) {
  for (const auto& skinned : State().windows) {
    if (skinned->hwnd == hwnd) return skinned.get();
  }
  return nullptr;
}

LRESULT CALLBACK SkinProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Skinned* skinned = Find(hwnd);
  if (!skinned) {
    return IsWindowUnicode(hwnd) ? DefWindowProcW(hwnd, message, wParam, lParam)
                                 : DefWindowProcA(hwnd, message, wParam, lParam);
  }
  if (message == WM_NCDESTROY) {
    const Skinned last = *skinned;
    Forget(hwnd);
    return CallOriginal(last, message, wParam, lParam);
  }
  const Scheme* scheme = State().scheme;
  if (!skinned->active || !scheme) return CallOriginal(*skinned, message, wParam, lParam);
  return skinned->kind == Kind::Button ? ButtonMessage(*skinned, *scheme, message, wParam, lParam)
                                       : EditMessage(*skinned, *scheme, message, wParam, lParam);
}

bool IsClass(HWND hwnd, const wchar_t* name) {
  wchar_t found[16] = {};
  GetClassNameW(hwnd, found, static_cast<int>(std::size(found)));
  return lstrcmpiW(found, name) == 0;
}

// A window being created has no text yet: its creator says whether it will have a caption.
bool Classify(HWND hwnd, bool captioned, Kind* kind) {
  const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
  const DWORD exStyle = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE));
  if (IsClass(hwnd, L"Button")) {
    const DWORD type = style & BS_TYPEMASK;
    if (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON) return false;
    // The skin draws a caption only: an icon or a bitmap stays with the platform.
    if (style & (BS_ICON | BS_BITMAP)) return false;
    // A bare captionless tab stop is somebody's placeholder, not a button to dress.
    if (!captioned && style == (WS_CHILD | WS_TABSTOP)) return false;
    *kind = Kind::Button;
    return true;
  }
  if (IsClass(hwnd, L"Edit") &&
      ((style & WS_BORDER) || (exStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)))) {
    *kind = Kind::Edit;
    return true;
  }
  return false;
}

void Restyle(HWND hwnd, bool captioned) {
  if (Skinned* skinned = Find(hwnd)) {
    skinned->active = true;
    return;
  }
  Kind kind;
  if (!Classify(hwnd, captioned, &kind)) return;
  const bool unicode = IsWindowUnicode(hwnd) != FALSE;
  auto skinned = std::make_unique<Skinned>(Skinned{hwnd, kind, nullptr, unicode});
  const auto skin = reinterpret_cast<LONG_PTR>(SkinProc);
  skinned->original =
      reinterpret_cast<WNDPROC>(unicode ? SetWindowLongPtrW(hwnd, GWLP_WNDPROC, skin)
                                        : SetWindowLongPtrA(hwnd, GWLP_WNDPROC, skin));
  State().windows.Add(std::move(skinned));
  if (IsWindowVisible(hwnd)) {
    RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
  }
}

void Restyle(HWND hwnd) {
  Restyle(hwnd, GetWindowTextLengthW(hwnd) > 0);
}

BOOL CALLBACK RestyleChild(HWND child, LPARAM) {
  Restyle(child);
  return TRUE;
}

BOOL CALLBACK RestyleTop(HWND top, LPARAM) {
  Restyle(top);
  EnumChildWindows(top, RestyleChild, 0);
  return TRUE;
}

void RestyleThreadWindows() {
  EnumThreadWindows(GetCurrentThreadId(), RestyleTop, 0);
}

// Windows created while the skin is on start in the class procedure below, which skins them
// or hands them to the platform at their first message. A creation hook would do the same
// at a price: under Wine every hook call is a wineserver round trip, and one message box
// sets off dozens of them. It is a W procedure, as is the platform's one it hands on to: a
// class procedure set with the A functions would make every later window an ANSI one, and
// text outside the code page in a window made with the W functions would turn into "?".
template <std::size_t Index>
LRESULT CALLBACK TakenClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  SkinState& state = State();
  const WNDPROC platform = state.classes[Index].platform.load(std::memory_order_acquire);
  // A superclass built on the taken class calls this too: its windows keep their own proc.
  const auto own = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
  if (own == TakenClassProc<Index>) {
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(platform));
    if (state.scheme && GetWindowThreadProcessId(hwnd, nullptr) == state.thread) {
      bool captioned = GetWindowTextLengthW(hwnd) > 0;
      if (message == WM_NCCREATE) {
        // No text yet: the creator says whether there will be a caption. A resource
        // ordinal is not text, but it is a caption.
        const wchar_t* caption = reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpszName;
        captioned = caption && (IS_INTRESOURCE(caption) || caption[0] != L'\0');
      }
      Restyle(hwnd, captioned);
    }
    const auto now = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
    return CallWindowProcW(now, hwnd, message, wParam, lParam);
  }
  return CallWindowProcW(platform, hwnd, message, wParam, lParam);
}

constexpr WNDPROC kTakenClassProcs[] = {TakenClassProc<0>, TakenClassProc<1>};

// A class procedure is read and set through a window of the class; a message-only one will
// do.
unique_hwnd ClassProbe(const wchar_t* className) {
  return unique_hwnd(
      CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr));
}

// The platform's procedure is stored before the class is taken over: a Button or Edit made
// on another thread in between starts in the skin's procedure and calls the stored one.
void TakeClasses() {
  SkinState& state = State();
  for (std::size_t i = 0; i < std::size(state.classes); ++i) {
    TakenClass& taken = state.classes[i];
    const unique_hwnd probe = ClassProbe(taken.name);
    if (!probe) continue;
    if (!taken.platform.load(std::memory_order_relaxed)) {
      taken.platform.store(reinterpret_cast<WNDPROC>(GetClassLongPtrW(probe.get(), GCLP_WNDPROC)),
                           std::memory_order_release);
    }
    SetClassLongPtrW(probe.get(), GCLP_WNDPROC, reinterpret_cast<LONG_PTR>(kTakenClassProcs[i]));
    taken.taken = true;
  }
}

void GiveClassesBack() {
  for (TakenClass& taken : State().classes) {
    if (!taken.taken) continue;
    const unique_hwnd probe = ClassProbe(taken.name);
    const WNDPROC platform = taken.platform.load(std::memory_order_relaxed);
    if (probe) SetClassLongPtrW(probe.get(), GCLP_WNDPROC, reinterpret_cast<LONG_PTR>(platform));
    taken.taken = false;
  }
}

void SwitchOff() {
  SkinState& state = State();
  state.scheme = nullptr;
  GiveClassesBack();
  List<HWND> released;
  for (const auto& skinned : state.windows) {
    const HWND hwnd = skinned->hwnd;
    const auto original = reinterpret_cast<LONG_PTR>(skinned->original);
    // Read and given back in the character set it was set in, or the platform would hand
    // out a translating stand-in for either procedure.
    const auto current =
        reinterpret_cast<WNDPROC>(skinned->unicode ? GetWindowLongPtrW(hwnd, GWLP_WNDPROC)
                                                   : GetWindowLongPtrA(hwnd, GWLP_WNDPROC));
    if (current == SkinProc) {
      if (skinned->unicode) {
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, original);
      } else {
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, original);
      }
      released.Add(skinned->hwnd);
    } else {
      skinned->active = false;  // another subclass sits on top: pass everything through
    }
    RedrawWindow(skinned->hwnd, nullptr, nullptr,
                 RDW_FRAME | RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  }
  for (HWND hwnd : released) Forget(hwnd);
}

// HCF_AVAILABLE only says the feature exists; HCF_HIGHCONTRASTON says the mode is on
// (HIGHCONTRAST structure, Microsoft Learn).
bool PlatformHighContrast() {
  HIGHCONTRASTW contrast = {};
  contrast.cbSize = sizeof contrast;
  return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
         (contrast.dwFlags & HCF_HIGHCONTRASTON);
}

bool HighContrast() {
  const auto query = State().highContrast;
  return query ? query() : PlatformHighContrast();
}

int Apply() {
  SwitchOff();
  SkinState& state = State();
  if (!state.wanted || HighContrast()) return 0;
  state.scheme = &kSchemes[state.wanted - 1];
  state.thread = GetCurrentThreadId();
  RestyleThreadWindows();
  TakeClasses();
  return 1;
}

}  // namespace

int SetSkinStyle(int style) {
  const bool known = style >= 1 && style <= static_cast<int>(std::size(kSchemes));
  State().wanted = known ? style : 0;
  return Apply();
}

void FollowSystemLook() {
  const SkinState& state = State();
  // Settings change often and for many reasons: the skin is switched only when it must be.
  const bool on = state.scheme != nullptr;
  if (on != (state.wanted && !HighContrast())) Apply();
}

bool HighContrastOn() {
  return HighContrast();
}

void SetHighContrastQuery(bool (*query)()) {
  State().highContrast = query;
}
