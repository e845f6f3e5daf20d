// The skin on real windows, read back from what was painted.

#include "skin/skin.h"
#include "ui/main_window.h"

#include "tests/support/input.h"
#include "tests/support/message_box_watcher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr COLORREF kOliveBorder = RGB(55, 98, 6);
constexpr COLORREF kOliveEditFrame = RGB(164, 185, 127);
constexpr COLORREF kDisabledFace = RGB(245, 244, 234);

COLORREF PixelOf(HWND hwnd, int x, int y) {
  HDC dc = GetWindowDC(hwnd);
  const COLORREF colour = GetPixel(dc, x, y);
  ReleaseDC(hwnd, dc);
  return colour;
}

SIZE SizeOf(HWND hwnd) {
  RECT rect;
  GetWindowRect(hwnd, &rect);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

// The colours along the four edges' midpoints of a window.
std::vector<COLORREF> EdgeMidpoints(HWND hwnd) {
  const SIZE size = SizeOf(hwnd);
  return {PixelOf(hwnd, 0, size.cy / 2), PixelOf(hwnd, size.cx - 1, size.cy / 2),
          PixelOf(hwnd, size.cx / 2, 0), PixelOf(hwnd, size.cx / 2, size.cy - 1)};
}

// A push button in the bottom left corner of the client area, whose left edge no control of
// the template covers. The client area is what the window's fixed outer size leaves below
// the caption, and the caption's height differs from one platform version to another.
HWND MakeButton(HWND parent, const char* className = "BUTTON") {
  RECT client;
  GetClientRect(parent, &client);
  return CreateWindowExA(0, className, "made", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0,
                         client.bottom - 24, 60, 24, parent, nullptr, nullptr, nullptr);
}

std::string Hex(COLORREF colour) {
  char text[16];
  wsprintfA(text, "#%02X%02X%02X", GetRValue(colour), GetGValue(colour), GetBValue(colour));
  return text;
}

class SkinTest : public testing::Test {
 protected:
  void TearDown() override {
    SetHighContrastQuery(nullptr);
    SetSkinStyle(0);
    if (IsWindow(window)) DestroyWindow(window);
    PumpFor(20);
  }
  void Open(const WindowTemplate& source) {
    window = LoadWindow(source);
    ASSERT_NE(window, nullptr);
    PumpUntil([&] { return GetForegroundWindow() == window; });
    Repaint();
  }
  void Repaint() {
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_FRAME | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    PumpFor(100);
  }
  HWND Control(UINT id) const { return GetDlgItem(window, static_cast<int>(id)); }

  HWND window = nullptr;
};

TEST_F(SkinTest, MainWindowIsShownSkinnedInStyleTwo) {
  Open(MainWindowTemplate);  // its created event switches the skin on
  for (UINT id : {ChooseButtonId, RestoreButtonId, PatchButtonId}) {
    for (COLORREF edge : EdgeMidpoints(Control(id))) {
      EXPECT_EQ(Hex(edge), Hex(kOliveBorder)) << "button " << id;
    }
  }
  // The frame button shows only around the directory row: 8 pixels on its left.
  HWND frame = Control(FrameButtonId);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  EXPECT_EQ(Hex(PixelOf(frame, 0, 20)),
            Hex(RGB(GetRValue(face) - 32, GetGValue(face) - 32, GetBValue(face) - 32)));
  EXPECT_EQ(Hex(PixelOf(frame, 4, 20)), Hex(kDisabledFace));
  for (COLORREF edge : EdgeMidpoints(Control(DirectoryBoxId))) {
    EXPECT_EQ(Hex(edge), Hex(kOliveEditFrame));
  }
}

TEST_F(SkinTest, HotAndPressedFacesDifferFromTheNormalFace) {
  // The hand rests away from the window as it opens: where an earlier test left the pointer
  // on the button, it would open hot.
  MouseAt({0, 0});
  Open(MainWindowTemplate);
  HWND button = Control(RestoreButtonId);
  const SIZE size = SizeOf(button);
  auto face = [&] { return PixelOf(button, size.cx / 2, 5); };
  RECT rect;
  GetWindowRect(button, &rect);
  const POINT inside = {(rect.left + rect.right) / 2, rect.top + 5};
  const POINT outside = {rect.left - 40, rect.top - 60};

  // Should a release still count as a click, its message box is answered instead of
  // waiting for a user.
  DialogWatcher watcher;
  ClickAt(outside);  // away from every control, on the window's own face
  const COLORREF normal = face();
  // Each face is read once it has changed, or after a second: a move may reach the button a
  // step late, on a display where nothing has moved the pointer before.
  auto faceOtherThan = [&](std::initializer_list<COLORREF> before) {
    PumpUntil(
        [&] {
          const COLORREF now = face();
          for (COLORREF colour : before) {
            if (now == colour) return false;
          }
          return true;
        },
        1000);
    return face();
  };
  // The hand comes to rest on the button. Under Wine each move warps the pointer, and the
  // desktop may then report the position from before the warp as a move of its own: the
  // hand's last small move keeps that report inside the button too.
  MouseAt(inside);
  MouseAt({inside.x + 2, inside.y});
  const COLORREF hot = faceOtherThan({normal});
  MouseAt(inside, MOUSEEVENTF_LEFTDOWN);
  const COLORREF pressed = faceOtherThan({normal, hot});
  MouseAt(outside);  // let go away from the button: no click
  MouseAt(outside, MOUSEEVENTF_LEFTUP);
  const COLORREF after = faceOtherThan({hot, pressed});

  EXPECT_NE(Hex(hot), Hex(normal));
  EXPECT_NE(Hex(pressed), Hex(normal));
  EXPECT_NE(Hex(pressed), Hex(hot));
  EXPECT_EQ(Hex(after), Hex(normal));
}

TEST_F(SkinTest, MessageBoxesAreSkinnedToo) {
  Open(MainWindowTemplate);
  std::vector<COLORREF> okEdges;
  DialogWatcher watcher([&](HWND box) {
    HWND ok = GetDlgItem(box, IDOK);
    RedrawWindow(ok, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    okEdges = EdgeMidpoints(ok);
    DialogWatcher::PressButton(box, IDOK);
  });
  ShowMessage(SystemPlatform(), DirectoryOkText, InformationStyle);
  ASSERT_EQ(okEdges.size(), 4u);
  for (COLORREF edge : okEdges) EXPECT_EQ(Hex(edge), Hex(kOliveBorder));
}

TEST_F(SkinTest, SwitchingOffRestoresThePlatformLook) {
  WindowTemplate plain = MainWindowTemplate;
  plain.onCreated = nullptr;
  Open(plain);
  const std::vector<UINT> ids = {DirectoryBoxId, ChooseButtonId, FrameButtonId, RestoreButtonId,
                                 PatchButtonId};
  std::vector<LONG_PTR> procs, styles;
  std::vector<std::vector<COLORREF>> looks;
  for (UINT id : ids) {
    procs.push_back(GetWindowLongPtrA(Control(id), GWLP_WNDPROC));
    styles.push_back(GetWindowLongPtrA(Control(id), GWL_STYLE));
    looks.push_back(EdgeMidpoints(Control(id)));
  }

  EXPECT_EQ(SetSkinStyle(1), 1);
  EXPECT_EQ(SetSkinStyle(2), 1);  // switching on again replaces the scheme
  Repaint();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_NE(GetWindowLongPtrA(Control(ids[i]), GWLP_WNDPROC), procs[i]);
    EXPECT_EQ(GetWindowLongPtrA(Control(ids[i]), GWL_STYLE), styles[i]) << "styles never change";
  }
  EXPECT_EQ(Hex(EdgeMidpoints(Control(PatchButtonId))[0]), Hex(kOliveBorder));

  EXPECT_EQ(SetSkinStyle(0), 0);
  Repaint();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(GetWindowLongPtrA(Control(ids[i]), GWLP_WNDPROC), procs[i]);
    EXPECT_EQ(EdgeMidpoints(Control(ids[i])), looks[i]) << "control " << ids[i];
  }
}

TEST_F(SkinTest, LeavesOtherControlsAlone) {
  WindowTemplate plain = MainWindowTemplate;
  plain.onCreated = nullptr;
  Open(plain);
  struct Other {
    const char* className;
    const char* text;
    DWORD style;
    DWORD exStyle;
  };
  const Other others[] = {
      {"BUTTON", "", WS_CHILD | WS_TABSTOP, 0},        // a bare placeholder
      {"BUTTON", "check", WS_CHILD | BS_CHECKBOX, 0},  // not a push button
      // The skin draws captions only: these buttons would lose their image.
      {"BUTTON", "icon", WS_CHILD | BS_PUSHBUTTON | BS_ICON, 0},
      {"BUTTON", "bitmap", WS_CHILD | BS_DEFPUSHBUTTON | BS_BITMAP, 0},
      {"EDIT", "plain", WS_CHILD | ES_LEFT, 0},         // no frame
      {"STATIC", "label", WS_CHILD, WS_EX_CLIENTEDGE},  // another class
  };
  std::vector<HWND> created;
  std::vector<LONG_PTR> procs, classProcs;
  for (const Other& other : others) {
    created.push_back(CreateWindowExA(other.exStyle, other.className, other.text, other.style, 0,
                                      100, 50, 20, window, nullptr, nullptr, nullptr));
    procs.push_back(GetWindowLongPtrA(created.back(), GWLP_WNDPROC));
    classProcs.push_back(GetClassLongPtrW(created.back(), GCLP_WNDPROC));
  }
  SetSkinStyle(2);
  for (std::size_t i = 0; i < created.size(); ++i) {
    EXPECT_EQ(GetWindowLongPtrA(created[i], GWLP_WNDPROC), procs[i]) << others[i].className;
  }
  // The same kinds made while the skin is on run the platform's procedure from the start. The
  // skin's class procedure is a W one, so it hands them on as W windows: read the W view.
  for (std::size_t i = 0; i < std::size(others); ++i) {
    HWND made = CreateWindowExA(others[i].exStyle, others[i].className, others[i].text,
                                others[i].style, 0, 100, 50, 20, window, nullptr, nullptr, nullptr);
    EXPECT_EQ(GetWindowLongPtrW(made, GWLP_WNDPROC), classProcs[i])
        << "later " << others[i].className;
    EXPECT_EQ(WindowText(made), others[i].text) << "later " << others[i].className;
    DestroyWindow(made);
  }
  // Controls made later are dressed when they are created.
  HWND later = MakeButton(window);
  PumpFor(50);
  EXPECT_EQ(Hex(EdgeMidpoints(later)[0]), Hex(kOliveBorder));
}

// The skin's question, answered by the test: Wine reports high contrast off whatever it is
// told.
bool highContrast = false;
bool AnswerHighContrast() {
  return highContrast;
}

// System colours set for a test's while, and put back afterwards.
class SystemColours {
 public:
  explicit SystemColours(std::initializer_list<std::pair<int, COLORREF>> colours) {
    for (const auto& [element, colour] : colours) {
      elements_.push_back(element);
      former_.push_back(GetSysColor(element));
      wanted_.push_back(colour);
    }
    EXPECT_TRUE(SetSysColors(static_cast<int>(elements_.size()), elements_.data(), wanted_.data()));
  }
  ~SystemColours() {
    SetSysColors(static_cast<int>(elements_.size()), elements_.data(), former_.data());
  }
  SystemColours(const SystemColours&) = delete;
  SystemColours& operator=(const SystemColours&) = delete;

 private:
  std::vector<int> elements_;
  std::vector<COLORREF> former_, wanted_;
};

// What a one-line edit box shows: its text line's background right of the text, the bands of
// the frame above and below the line, and the brightest or darkest colour of the text,
// whichever lies farthest from the background.
struct EditLook {
  std::string line, band, below, text;
  bool operator==(const EditLook& other) const {
    return line == other.line && band == other.band && below == other.below && text == other.text;
  }
};
std::ostream& operator<<(std::ostream& os, const EditLook& look) {
  return os << "line " << look.line << ", band " << look.band << ", below " << look.below
            << ", text " << look.text;
}

int Brightness(COLORREF colour) {
  return GetRValue(colour) + GetGValue(colour) + GetBValue(colour);
}

EditLook EditColours(HWND box) {
  RECT client;
  GetClientRect(box, &client);
  POINT origin = {0, 0};
  MapWindowPoints(box, nullptr, &origin, 1);
  RECT outer;
  GetWindowRect(box, &outer);
  const int x = origin.x - outer.left, y = origin.y - outer.top;
  const COLORREF line = PixelOf(box, x + client.right - 3, y + client.bottom / 2);
  COLORREF text = line;
  for (int dy = 0; dy < client.bottom; ++dy) {
    for (int dx = 0; dx < client.right / 2; ++dx) {
      const COLORREF colour = PixelOf(box, x + dx, y + dy);
      if (std::abs(Brightness(colour) - Brightness(line)) >
          std::abs(Brightness(text) - Brightness(line))) {
        text = colour;
      }
    }
  }
  return {Hex(line), Hex(PixelOf(box, x + client.right / 2, y - 1)),
          Hex(PixelOf(box, x + client.right / 2, y + client.bottom)), Hex(text)};
}

// The edges of the OK button of a message box shown now.
std::vector<COLORREF> OkButtonEdges() {
  std::vector<COLORREF> edges;
  DialogWatcher watcher([&](HWND box) {
    HWND ok = GetDlgItem(box, IDOK);
    RedrawWindow(ok, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    edges = EdgeMidpoints(ok);
    DialogWatcher::PressButton(box, IDOK);
  });
  ShowMessage(SystemPlatform(), DirectoryOkText, InformationStyle);
  return edges;
}

// Players who need high contrast get the platform's look, on MainWindow and on message boxes
// alike, from the start and when they switch the mode while the program runs: the system
// tells top-level windows with a broadcast of either message.
TEST_F(SkinTest, HighContrastKeepsThePlatformLook) {
  WindowTemplate plain = MainWindowTemplate;
  plain.onCreated = nullptr;
  Open(plain);
  const std::vector<UINT> ids = {DirectoryBoxId, ChooseButtonId, RestoreButtonId, PatchButtonId};
  std::vector<std::vector<COLORREF>> platformLooks;
  for (UINT id : ids) platformLooks.push_back(EdgeMidpoints(Control(id)));
  const std::vector<COLORREF> platformOk = OkButtonEdges();
  ASSERT_EQ(platformOk.size(), 4u);
  DestroyWindow(window);
  PumpFor(50);

  SetHighContrastQuery(AnswerHighContrast);
  highContrast = true;
  auto expectPlatformLook = [&](const std::string& when) {
    Repaint();
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const std::vector<COLORREF> look = EdgeMidpoints(Control(ids[i]));
      for (COLORREF edge : look) {
        EXPECT_NE(Hex(edge), Hex(kOliveBorder)) << when << ", control " << ids[i];
        EXPECT_NE(Hex(edge), Hex(kOliveEditFrame)) << when << ", control " << ids[i];
      }
      EXPECT_EQ(look, platformLooks[i]) << when << ", control " << ids[i];
    }
    EXPECT_EQ(OkButtonEdges(), platformOk) << when << ": the message box";
  };
  Open(MainWindowTemplate);  // its created event asks for style 2
  expectPlatformLook("started with high contrast on");

  for (UINT message : {WM_SETTINGCHANGE, WM_SYSCOLORCHANGE}) {
    const std::string name = message == WM_SETTINGCHANGE ? "WM_SETTINGCHANGE" : "WM_SYSCOLORCHANGE";
    auto broadcast = [&](bool on) {
      highContrast = on;
      SendMessageTimeoutW(HWND_BROADCAST, message,
                          message == WM_SETTINGCHANGE ? SPI_SETHIGHCONTRAST : 0, 0,
                          SMTO_ABORTIFHUNG, 2000, nullptr);
    };
    broadcast(false);
    Repaint();
    for (UINT id : {ChooseButtonId, RestoreButtonId, PatchButtonId}) {
      for (COLORREF edge : EdgeMidpoints(Control(id))) {
        EXPECT_EQ(Hex(edge), Hex(kOliveBorder))
            << "high contrast off by " << name << ", button " << id;
      }
    }
    for (COLORREF edge : EdgeMidpoints(Control(DirectoryBoxId))) {
      EXPECT_EQ(Hex(edge), Hex(kOliveEditFrame)) << "high contrast off by " << name;
    }
    for (COLORREF edge : OkButtonEdges()) {
      EXPECT_EQ(Hex(edge), Hex(kOliveBorder))
          << "high contrast off by " << name << ": the message box";
    }
    broadcast(true);
    expectPlatformLook("high contrast on by " + name);
  }

  // A dark contrast theme: the directory box takes its colours, in its frame's bands too.
  HWND box = Control(DirectoryBoxId);
  SetWindowTextW(box, L"WWWW");
  highContrast = false;
  Repaint();
  EXPECT_EQ(EditColours(box), (EditLook{"#FFFFFF", "#FFFFFF", "#FFFFFF", "#000000"}))
      << "the default theme";
  {
    // Switching to a contrast theme turns the mode on and then tells every window.
    highContrast = true;
    const SystemColours dark(
        {{COLOR_WINDOW, RGB(0, 0, 0)}, {COLOR_WINDOWTEXT, RGB(255, 255, 255)}});
    Repaint();
    EXPECT_EQ(EditColours(box), (EditLook{"#000000", "#000000", "#000000", "#FFFFFF"}))
        << "a dark theme";
  }
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255)) << "the colours are put back";
}

std::wstring WideText(HWND hwnd) {
  wchar_t text[64] = {};
  GetWindowTextW(hwnd, text, static_cast<int>(std::size(text)));
  return text;
}

// Windows of the thread made with the W functions, such as the folder chooser's edit field,
// keep text outside the ANSI code page whole, whether they were there before the skin came
// on or made after; the program's own ANSI controls stay ANSI.
TEST_F(SkinTest, EveryWindowKeepsItsCharacterSetAndItsText) {
  WindowTemplate plain = MainWindowTemplate;
  plain.onCreated = nullptr;
  Open(plain);
  // Korean, a c cedilla and a check mark: none of them is in code page 936.
  const std::wstring text = L"\uD55C\uAE00 \u00E7 \u2713";
  struct Made {
    const char* name;
    const wchar_t* className;
    DWORD style;
    DWORD exStyle;
    COLORREF skinnedEdge;
  };
  const Made kinds[] = {
      {"button", L"BUTTON", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, kOliveBorder},
      {"edit", L"EDIT", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, kOliveEditFrame},
  };
  // Their own top-level window, away from MainWindow, so nothing covers them.
  HWND host = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, L"STATIC", L"", WS_POPUP, 40, 40,
                              200, 140, nullptr, nullptr, nullptr, nullptr);
  ShowWindow(host, SW_SHOWNOACTIVATE);
  auto make = [&](const Made& kind, int y) {
    return CreateWindowExW(kind.exStyle, kind.className, text.c_str(), kind.style, 10, y, 120, 24,
                           host, nullptr, nullptr, nullptr);
  };
  std::vector<HWND> before;
  for (std::size_t i = 0; i < std::size(kinds); ++i) before.push_back(make(kinds[i], 4 + 28 * i));
  SetSkinStyle(2);
  std::vector<HWND> after;
  for (std::size_t i = 0; i < std::size(kinds); ++i) after.push_back(make(kinds[i], 70 + 28 * i));
  RedrawWindow(host, nullptr, nullptr,
               RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  PumpFor(100);

  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    for (HWND made : {before[i], after[i]}) {
      const std::string which =
          std::string(kinds[i].name) + (made == before[i] ? " before" : " after");
      EXPECT_TRUE(IsWindowUnicode(made)) << which;
      EXPECT_EQ(WideText(made), text) << which;
      SetWindowTextW(made, (text + L"!").c_str());
      EXPECT_EQ(WideText(made), text + L"!") << which;
      for (COLORREF edge : EdgeMidpoints(made))
        EXPECT_EQ(Hex(edge), Hex(kinds[i].skinnedEdge)) << which;
    }
  }
  // The shell makes its controls with the W functions: they stay Unicode, every text intact.
  for (UINT id : {DirectoryBoxId, PatchButtonId}) {
    EXPECT_TRUE(IsWindowUnicode(Control(id))) << id;
    SetWindowTextW(Control(id), (L"加载补丁" + text).c_str());
    EXPECT_EQ(WideText(Control(id)), L"加载补丁" + text) << id;
  }
  DestroyWindow(host);
}

// The procedure below the ANSI pass-through of the test after.
WNDPROC belowAnsiPassThrough = nullptr;

LRESULT CALLBACK AnsiPassThrough(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return CallWindowProcA(belowAnsiPassThrough, hwnd, message, wParam, lParam);
}

// A W button that other code subclassed with an ANSI procedure before the skin came: that
// made it an ANSI window, and the skin must sit on it and hand on as on one, or its Chinese
// text comes back mangled through the W functions.
TEST_F(SkinTest, SkinsAWButtonUnderAnAnsiSubclassWithItsTextWhole) {
  WindowTemplate plain = MainWindowTemplate;
  plain.onCreated = nullptr;
  Open(plain);
  const std::wstring text = L"\u52A0\u8F7D\u8865\u4E01";  // "加载补丁", in code page 936
  HWND host = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, L"STATIC", L"", WS_POPUP, 40, 40,
                              200, 60, nullptr, nullptr, nullptr, nullptr);
  ShowWindow(host, SW_SHOWNOACTIVATE);
  HWND button = CreateWindowExW(0, L"BUTTON", text.c_str(), WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                                10, 10, 120, 24, host, nullptr, nullptr, nullptr);
  belowAnsiPassThrough = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AnsiPassThrough)));
  SetSkinStyle(2);
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  PumpFor(100);

  EXPECT_EQ(WideText(button), text);
  SetWindowTextW(button, (text + L"!").c_str());
  EXPECT_EQ(WideText(button), text + L"!");
  for (COLORREF edge : EdgeMidpoints(button)) EXPECT_EQ(Hex(edge), Hex(kOliveBorder));
  DestroyWindow(host);
}

DWORD WINAPI ButtonProcOnAnotherThread(void* result) {
  HWND button = CreateWindowExA(0, "BUTTON", "other", BS_PUSHBUTTON, 0, 0, 60, 24, HWND_MESSAGE,
                                nullptr, nullptr, nullptr);
  *static_cast<LONG_PTR*>(result) = GetWindowLongPtrA(button, GWLP_WNDPROC);
  DestroyWindow(button);
  return 0;
}

WNDPROC superBase = nullptr;

LRESULT CALLBACK SuperButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return CallWindowProcA(superBase, hwnd, message, wParam, lParam);
}

TEST_F(SkinTest, DressesOnlyItsOwnThreadsNewControlsAndOnlyWhileOn) {
  WindowTemplate plain = MainWindowTemplate;
  plain.onCreated = nullptr;
  Open(plain);
  HWND before = MakeButton(window);
  const LONG_PTR platform = GetWindowLongPtrA(before, GWLP_WNDPROC);

  SetSkinStyle(2);
  // Another thread's button: the skin belongs to this thread only.
  LONG_PTR otherThreadProc = 0;
  HANDLE thread = CreateThread(nullptr, 0, ButtonProcOnAnotherThread, &otherThreadProc, 0, nullptr);
  WaitForSingleObject(thread, 5000);
  CloseHandle(thread);
  EXPECT_EQ(otherThreadProc, platform);

  // A class built on Button while the skin is on keeps its own procedure for its windows.
  WNDCLASSA super = {};
  ASSERT_TRUE(GetClassInfoA(nullptr, "BUTTON", &super));
  superBase = super.lpfnWndProc;
  super.lpfnWndProc = SuperButtonProc;
  super.hInstance = GetModuleHandleA(nullptr);
  super.lpszClassName = "hdpatch.TestSuperButton";
  ASSERT_NE(RegisterClassA(&super), 0);
  HWND superButton = MakeButton(window, super.lpszClassName);
  EXPECT_EQ(GetWindowLongPtrA(superButton, GWLP_WNDPROC),
            reinterpret_cast<LONG_PTR>(super.lpfnWndProc));
  EXPECT_EQ(WindowText(superButton), "made");
  DestroyWindow(superButton);
  UnregisterClassA(super.lpszClassName, super.hInstance);

  SetSkinStyle(0);
  HWND after = MakeButton(window);
  PumpFor(50);
  EXPECT_EQ(GetWindowLongPtrA(after, GWLP_WNDPROC), platform);
  EXPECT_NE(Hex(EdgeMidpoints(after)[0]), Hex(kOliveBorder));
}

}  // namespace
