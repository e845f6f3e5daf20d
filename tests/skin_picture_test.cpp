// The skin's pictures, pixel for pixel: each skinned button as the screen shows it, in every
// state the window takes, against the look the skin has drawn since its first version,
// rendered here off screen, and whole client areas against each other.

#include "skin/skin.h"
#include "ui/main_window.h"

#include "tests/support/input.h"
#include "tests/support/message_box_watcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Style 2's colours.
struct Look {
  COLORREF border, faceTop, faceBottom, hotTop, hotBottom, hotEdge, pressedTop, pressedBottom,
      focusEdge;
};
constexpr Look kOlive = {RGB(55, 98, 6),     RGB(255, 255, 246), RGB(224, 221, 196),
                         RGB(255, 255, 252), RGB(238, 236, 214), RGB(236, 166, 36),
                         RGB(204, 200, 172), RGB(243, 242, 232), RGB(168, 192, 98)};
constexpr COLORREF kDisabledFace = RGB(245, 244, 234);
constexpr COLORREF kDisabledCaption = RGB(165, 162, 148);

// Pixels of a rectangle, top row first, as 0x00RRGGBB.
struct Picture {
  int width = 0, height = 0;
  std::vector<DWORD> pixels;
  DWORD at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// A 32-bit top-down DIB section selected into a memory DC, read back as a Picture.
class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    previous_ = SelectObject(dc_, bitmap_);
  }
  ~Canvas() {
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  HDC dc() const { return dc_; }
  Picture Read() const {
    GdiFlush();
    Picture picture{width_, height_, {}};
    const auto* bits = static_cast<const DWORD*>(bits_);
    for (int i = 0; i < width_ * height_; ++i) picture.pixels.push_back(bits[i] & 0xFFFFFF);
    return picture;
  }

 private:
  int width_, height_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ previous_;
  void* bits_ = nullptr;
};

// What the screen shows in a rectangle of screen coordinates.
Picture Screen(const RECT& rect) {
  Canvas canvas(rect.right - rect.left, rect.bottom - rect.top);
  HDC screen = GetDC(nullptr);
  BitBlt(canvas.dc(), 0, 0, rect.right - rect.left, rect.bottom - rect.top, screen, rect.left,
         rect.top, SRCCOPY);
  ReleaseDC(nullptr, screen);
  return canvas.Read();
}

RECT ClientOnScreen(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
  return client;
}

// Kept as a 32-bit BMP file, for a person to compare two builds' pictures.
void SavePicture(const Picture& picture, const std::string& path) {
  BITMAPINFOHEADER header = {};
  header.biSize = sizeof header;
  header.biWidth = picture.width;
  header.biHeight = -picture.height;
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  const DWORD imageBytes = static_cast<DWORD>(picture.pixels.size() * 4);
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = file.bfOffBits + imageBytes;
  HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return;
  DWORD written;
  WriteFile(out, &file, sizeof file, &written, nullptr);
  WriteFile(out, &header, sizeof header, &written, nullptr);
  WriteFile(out, picture.pixels.data(), imageBytes, &written, nullptr);
  CloseHandle(out);
}

// The skin's look of a push button: a rounded, bordered face blended for its state, a caption
// and the focus mark, composed in a bitmap of its own.
void DrawExpectedCaption(HWND button, HDC dc, RECT area, bool enabled) {
  const int length = GetWindowTextLengthW(button);
  if (length <= 0) return;
  const std::unique_ptr<wchar_t[]> text(new wchar_t[length + 1]);
  GetWindowTextW(button, text.get(), length + 1);
  SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0)));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, enabled ? RGB(0, 0, 0) : kDisabledCaption);
  if (GetWindowLongW(button, GWL_STYLE) & BS_MULTILINE) {
    RECT measured = area;
    DrawTextW(dc, text.get(), -1, &measured, DT_CENTER | DT_WORDBREAK | DT_CALCRECT);
    area.top += std::max<LONG>(0, (area.bottom - area.top - (measured.bottom - measured.top)) / 2);
    DrawTextW(dc, text.get(), -1, &area, DT_CENTER | DT_WORDBREAK);
  } else {
    DrawTextW(dc, text.get(), -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
}

void FillBlend(HDC dc, const RECT& rect, COLORREF top, COLORREF bottom) {
  auto vertex = [](LONG x, LONG y, COLORREF colour) {
    return TRIVERTEX{x,
                     y,
                     static_cast<COLOR16>(GetRValue(colour) << 8),
                     static_cast<COLOR16>(GetGValue(colour) << 8),
                     static_cast<COLOR16>(GetBValue(colour) << 8),
                     0};
  };
  TRIVERTEX vertices[2] = {vertex(rect.left, rect.top, top),
                           vertex(rect.right, rect.bottom, bottom)};
  GRADIENT_RECT span = {0, 1};
  GdiGradientFill(dc, vertices, 2, &span, 1, GRADIENT_FILL_RECT_V);
}

void Frame(HDC dc, const RECT& rect, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FrameRect(dc, &rect, brush);
  DeleteObject(brush);
}

Picture ExpectedButton(HWND button, bool hot) {
  RECT client;
  GetClientRect(button, &client);
  const int width = client.right, height = client.bottom;
  const bool enabled = IsWindowEnabled(button) != FALSE;
  const bool pressed = (SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0;
  const bool focused = GetFocus() == button;
  const bool isDefault = (GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
  Canvas canvas(width, height);
  HDC dc = canvas.dc();
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  HRGN shape = CreateRoundRectRgn(0, 0, width + 1, height + 1, 5, 5);
  SelectClipRgn(dc, shape);
  if (!enabled) {
    HBRUSH face = CreateSolidBrush(kDisabledFace);
    FillRect(dc, &client, face);
    DeleteObject(face);
  } else if (pressed) {
    FillBlend(dc, client, kOlive.pressedTop, kOlive.pressedBottom);
  } else if (hot) {
    FillBlend(dc, client, kOlive.hotTop, kOlive.hotBottom);
  } else {
    FillBlend(dc, client, kOlive.faceTop, kOlive.faceBottom);
  }
  if (enabled && !pressed && (hot || focused || isDefault)) {
    RECT inner = client;
    for (int ring = 0; ring < 2; ++ring) {
      InflateRect(&inner, -1, -1);
      Frame(dc, inner, hot ? kOlive.hotEdge : kOlive.focusEdge);
    }
  }
  SelectClipRgn(dc, nullptr);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  HBRUSH border = CreateSolidBrush(enabled ? kOlive.border
                                           : RGB(std::max(0, GetRValue(face) - 32),
                                                 std::max(0, GetGValue(face) - 32),
                                                 std::max(0, GetBValue(face) - 32)));
  FrameRgn(dc, shape, border, 1, 1);
  DeleteObject(border);
  DeleteObject(shape);
  RECT captionArea = client;
  InflateRect(&captionArea, -4, -3);
  if (pressed) OffsetRect(&captionArea, 1, 1);
  DrawExpectedCaption(button, dc, captionArea, enabled);
  if (focused) {
    RECT mark = client;
    InflateRect(&mark, -4, -4);
    SetTextColor(dc, RGB(0, 0, 0));
    DrawFocusRect(dc, &mark);
  }
  return canvas.Read();
}

// Whether each pixel of a control is its own on screen: inside its parent's client area and
// under no visible sibling stacked above it.
std::vector<bool> OwnPixels(HWND control) {
  RECT rect;
  GetWindowRect(control, &rect);
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  std::vector<bool> own(static_cast<std::size_t>(width) * height, false);
  const RECT parent = ClientOnScreen(GetParent(control));
  RECT shown;
  IntersectRect(&shown, &rect, &parent);
  for (int y = shown.top; y < shown.bottom; ++y) {
    for (int x = shown.left; x < shown.right; ++x) {
      own[static_cast<std::size_t>(y - rect.top) * width + (x - rect.left)] = true;
    }
  }
  for (HWND above = GetWindow(control, GW_HWNDPREV); above; above = GetWindow(above, GW_HWNDPREV)) {
    RECT cover;
    if (!IsWindowVisible(above) || !GetWindowRect(above, &cover)) continue;
    for (int y = std::max(cover.top, rect.top); y < std::min(cover.bottom, rect.bottom); ++y) {
      for (int x = std::max(cover.left, rect.left); x < std::min(cover.right, rect.right); ++x) {
        own[static_cast<std::size_t>(y - rect.top) * width + (x - rect.left)] = false;
      }
    }
  }
  return own;
}

std::string Hex(DWORD colour) {
  char text[16];
  wsprintfA(text, "#%06X", static_cast<unsigned>(colour));
  return text;
}

// Compares two pictures where mask allows; empty when they agree, else how they differ.
std::string Differences(const Picture& expected, const Picture& seen,
                        const std::vector<bool>& mask = {}) {
  if (expected.width != seen.width || expected.height != seen.height) {
    return "sizes differ: " + std::to_string(expected.width) + "x" +
           std::to_string(expected.height) + " against " + std::to_string(seen.width) + "x" +
           std::to_string(seen.height);
  }
  int count = 0;
  std::string first;
  for (int y = 0; y < seen.height; ++y) {
    for (int x = 0; x < seen.width; ++x) {
      if (!mask.empty() && !mask[static_cast<std::size_t>(y) * seen.width + x]) continue;
      if (expected.at(x, y) == seen.at(x, y)) continue;
      if (count++ == 0) {
        first = " first at " + std::to_string(x) + "," + std::to_string(y) + ": expected " +
                Hex(expected.at(x, y)) + ", shown " + Hex(seen.at(x, y));
      }
    }
  }
  return count ? std::to_string(count) + " pixels differ;" + first : "";
}

// The button as the screen shows it, against the skin's look of it in its state now.
std::string ButtonDifferences(HWND button, bool hot) {
  RECT rect;
  GetWindowRect(button, &rect);
  return Differences(ExpectedButton(button, hot), Screen(rect), OwnPixels(button));
}

class SkinPictureTest : public testing::Test {
 protected:
  void SetUp() override {
    GetWindowRect(GetDesktopWindow(), &desktop_);
    Rest();
  }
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
    Settle();
  }
  // The hand rests in the desktop's corner, away from every window.
  POINT RestingPlace() const { return {desktop_.right - 2, desktop_.bottom - 2}; }
  void Rest() { MouseAt(RestingPlace()); }
  // Lets what was painted reach the screen.
  void Settle() { PumpFor(150); }
  HWND Control(UINT id) const { return GetDlgItem(window, static_cast<int>(id)); }
  POINT Inside(UINT id) const {
    RECT rect;
    GetWindowRect(Control(id), &rect);
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  }
  // Every button of the window against the skin's look, the one under the hand drawn hot.
  // Where the suite keeps its pictures (the locale pictures), the window's picture in each
  // state is kept too, named by the test and the state's number.
  void ExpectButtons(const std::string& when, UINT hotId = 0) {
    const DWORD kept = GetFileAttributesA("pictures");
    if (kept != INVALID_FILE_ATTRIBUTES && (kept & FILE_ATTRIBUTE_DIRECTORY)) {
      RECT outer;
      GetWindowRect(window, &outer);
      const auto* test = testing::UnitTest::GetInstance()->current_test_info();
      SavePicture(Screen(outer), std::string("pictures/skin-") + test->name() + "-" +
                                     std::to_string(++state_) + ".bmp");
    }
    for (UINT id : {ChooseButtonId, FrameButtonId, RestoreButtonId, PatchButtonId}) {
      EXPECT_EQ(ButtonDifferences(Control(id), id == hotId), "") << when << ", button " << id;
    }
  }
  Picture ClientPicture() const { return Screen(ClientOnScreen(window)); }

  HWND window = nullptr;

 private:
  RECT desktop_ = {};
  int state_ = 0;
};

// Focus on each button in turn, then the hand over a button, a press held on it, the hand
// dragged off it still pressing, and the space bar held down on the focused button.
TEST_F(SkinPictureTest, ButtonsShowTheSkinsLookInEveryState) {
  Open(MainWindowTemplate);
  ASSERT_EQ(GetFocus(), Control(PatchButtonId));
  ExpectButtons("at rest, the focus on the patch button");
  PressKey(VK_TAB);
  Settle();
  ASSERT_EQ(GetFocus(), Control(RestoreButtonId));
  ExpectButtons("the focus on the restore button");
  PressKey(VK_TAB);
  Settle();
  ASSERT_EQ(GetFocus(), Control(ChooseButtonId));
  ExpectButtons("the focus on the choose button");

  // A release that still counted as a click would open a message box: it is answered.
  DialogWatcher watcher;
  const POINT restore = Inside(RestoreButtonId);
  MouseAt(restore);
  MouseAt({restore.x + 2, restore.y});
  Settle();
  ExpectButtons("the hand over the restore button", RestoreButtonId);
  MouseAt({restore.x + 2, restore.y}, MOUSEEVENTF_LEFTDOWN);
  Settle();
  ASSERT_TRUE(SendMessageW(Control(RestoreButtonId), BM_GETSTATE, 0, 0) & BST_PUSHED);
  ExpectButtons("the restore button pressed", RestoreButtonId);
  // The hand's last small move keeps a report of where it was before inside the corner too.
  Rest();
  MouseAt({RestingPlace().x - 1, RestingPlace().y});
  Settle();
  ASSERT_FALSE(SendMessageW(Control(RestoreButtonId), BM_GETSTATE, 0, 0) & BST_PUSHED);
  ExpectButtons("the press dragged off the restore button");
  MouseAt(RestingPlace(), MOUSEEVENTF_LEFTUP);
  Settle();
  ExpectButtons("the press let go off the button");
  EXPECT_TRUE(watcher.seen().empty()) << "a press let go off the button is no click";

  SendKeyEvents({{VK_SPACE, false}});
  Settle();
  ASSERT_TRUE(SendMessageW(Control(RestoreButtonId), BM_GETSTATE, 0, 0) & BST_PUSHED);
  ExpectButtons("the space bar held on the restore button");
  SendKeyEvents({{VK_SPACE, true}});  // a click: the watcher answers its message
  PumpUntil([&] { return !watcher.seen().empty(); });
  Settle();
  ExpectButtons("after the click's message box");
}

// A disabled button with a caption, which the window never has but a dialog may.
TEST_F(SkinPictureTest, ADisabledButtonShowsItsGreyCaption) {
  Open(MainWindowTemplate);
  EnableWindow(Control(ChooseButtonId), FALSE);
  Settle();
  ExpectButtons("the choose button disabled");
  EnableWindow(Control(ChooseButtonId), TRUE);
  Settle();
  ExpectButtons("the choose button enabled again");
}

// The box's OK button is a default button with the focus.
TEST_F(SkinPictureTest, MessageBoxButtonShowsTheSkinsLook) {
  Open(MainWindowTemplate);
  std::string okDifferences = "the box was not seen";
  DialogWatcher watcher([&](HWND box) {
    PumpFor(150);
    okDifferences = ButtonDifferences(GetDlgItem(box, IDOK), false);
    DialogWatcher::PressButton(box, IDOK);
  });
  ShowMessage(SystemPlatform(), DirectoryOkText, InformationStyle);
  EXPECT_EQ(okDifferences, "");
}

// Buttons of other sizes, down to a few pixels, where the rounded corners and the edge rings
// of the focus meet: each focused in turn, and once more under the hand.
TEST_F(SkinPictureTest, ButtonsOfEverySizeShowTheSkinsLook) {
  Open(MainWindowTemplate);
  HWND host = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, L"STATIC", L"", WS_POPUP, 40, 40,
                              300, 120, nullptr, nullptr, nullptr, nullptr);
  ShowWindow(host, SW_SHOWNOACTIVATE);
  const SIZE sizes[] = {{4, 4}, {5, 7}, {9, 6}, {12, 12}, {60, 24}, {200, 60}};
  std::vector<HWND> buttons;
  int x = 4;
  for (const SIZE& size : sizes) {
    buttons.push_back(CreateWindowExW(0, L"BUTTON", size.cx > 40 ? L"\u52A0\u8F7D" : L"",
                                      WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, x, 4, size.cx, size.cy,
                                      host, nullptr, nullptr, nullptr));
    x += size.cx + 4;
  }
  for (HWND button : buttons) {
    SetFocus(button);
    Settle();
    for (HWND each : buttons) {
      RECT rect;
      GetWindowRect(each, &rect);
      EXPECT_EQ(ButtonDifferences(each, false), "")
          << rect.right - rect.left << " x " << rect.bottom - rect.top
          << (each == button ? ", focused" : "");
    }
  }
  SetFocus(window);
  for (HWND button : buttons) {
    RECT rect;
    GetWindowRect(button, &rect);
    // Under Wine a move may be followed by a report of where the hand was before it: the
    // last small move keeps that report inside the button too.
    MouseAt({rect.left + 1, rect.top + 1});
    MouseAt({rect.left + 2, rect.top + 1});
    Settle();
    EXPECT_EQ(ButtonDifferences(button, true), "")
        << rect.right - rect.left << " x " << rect.bottom - rect.top << ", under the hand";
  }
  Rest();
  DestroyWindow(host);
}

bool highContrast = false;
bool AnswerHighContrast() {
  return highContrast;
}

// With high contrast on, the window shows exactly what it shows without a skin; switched off
// again, exactly what it showed skinned before.
TEST_F(SkinPictureTest, HighContrastShowsThePlatformsPictureAndBackAgain) {
  WindowTemplate plain = MainWindowTemplate;
  plain.onCreated = nullptr;
  Open(plain);
  const Picture platform = ClientPicture();
  DestroyWindow(window);
  PumpFor(50);

  SetHighContrastQuery(AnswerHighContrast);
  highContrast = false;
  Open(MainWindowTemplate);
  const Picture skinned = ClientPicture();
  EXPECT_NE(Differences(platform, skinned), "") << "the skin shows";

  auto broadcast = [&](bool on) {
    highContrast = on;
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0, SMTO_ABORTIFHUNG,
                        2000, nullptr);
    Settle();
  };
  broadcast(true);
  EXPECT_EQ(Differences(platform, ClientPicture()), "") << "high contrast on";
  broadcast(false);
  EXPECT_EQ(Differences(skinned, ClientPicture()), "") << "high contrast off again";
  ExpectButtons("high contrast off again");
}

}  // namespace
