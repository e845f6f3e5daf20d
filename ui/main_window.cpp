/*
 * Builds the main window from data: a window template, five child controls and their click
 * handlers. Each button's click runs its command through RunCommand. The command gets the
 * directory box as a DirectoryBoxText, which reads the edit control's text into a fresh wide
 * buffer and writes text back into it.
 */
#include "ui/main_window.h"

#include "patch/commands.h"

#include <iterator>

namespace {

constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kEditStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL;
constexpr DWORD kButtonStyle =
    WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP | BS_PUSHBUTTON | BS_MULTILINE | BS_CENTER | BS_VCENTER;

// One instantiation per command, so each control template can hold a plain function as its click
// handler; the command works on the directory box's text with the system platform.
template <void (*Command)(DirectoryText&, PatchPlatform&)>
void RunCommand(ShellWindow& window) {
  DirectoryBoxText box(window.Control(DirectoryBoxId));
  Command(box, SystemPlatform());
}

// Texts in code page 936, each beside its UTF-8 form.
constexpr char kTitle[] =  // "岚柚高清补丁，不卡屏"
    "\xE1\xB0\xE8\xD6\xB8\xDF\xC7\xE5\xB2\xB9\xB6\xA1\xA3\xAC\xB2\xBB\xBF\xA8\xC6\xC1";
constexpr char kChooseText[] = "\xD1\xA1\xD4\xF1\xC4\xBF\xC2\xBC";   // "选择目录"
constexpr char kRestoreText[] = "\xBB\xB9\xD4\xAD\xB2\xB9\xB6\xA1";  // "还原补丁"
constexpr char kPatchText[] = "\xBC\xD3\xD4\xD8\xB2\xB9\xB6\xA1";    // "加载补丁"

// Template order is stacking order, top first.
const ControlTemplate kControls[] = {
    // role, stored name, id, class, left, top, width, height, text, style, exStyle,
    // visible, focus order, click
    {"DirectoryBox",
     "\xB1\xE0\xBC\xAD\xBF\xF2"
     "1" /* 编辑框1 */,
     DirectoryBoxId, "EDIT", 16, 16, 128, 24, "", kEditStyle, WS_EX_CLIENTEDGE, true, 0, nullptr},
    {"ChooseButton",
     "\xB0\xB4\xC5\xA5"
     "2" /* 按钮2 */,
     ChooseButtonId, "BUTTON", 152, 16, 88, 24, kChooseText, kButtonStyle, 0, true, 0,
     RunCommand<ChooseDirectory>},
    {"FrameButton",
     "\xB0\xB4\xC5\xA5"
     "4" /* 按钮4 */,
     FrameButtonId, "BUTTON", 8, 8, 240, 40, "", kButtonStyle | WS_DISABLED, 0, true, 0, nullptr},
    {"RestoreButton",
     "\xB0\xB4\xC5\xA5"
     "3" /* 按钮3 */,
     RestoreButtonId, "BUTTON", 136, 64, 112, 32, kRestoreText, kButtonStyle, 0, true, 0,
     RunCommand<RestorePatch>},
    {"PatchButton",
     "\xB0\xB4\xC5\xA5"
     "1" /* 按钮1 */,
     PatchButtonId, "BUTTON", 8, 64, 120, 32, kPatchText, kButtonStyle, 0, true, 0,
     RunCommand<ApplyPatch>},
};

}  // namespace

// The control count comes from std::size, so an entry added to kControls is counted without any
// further change.
const WindowTemplate MainWindowTemplate = {
    "MainWindow",
    MainWindowTemplateId,
    261,
    141,
    kTitle,
    kWindowStyle,
    0,
    kControls,
    std::size(kControls),
    "DEFAULT_ICON",
    OnMainWindowCreated,
};

// Allocates one unit more than the reported length for the nul; a negative length is taken as 0,
// giving a one-unit buffer. With "C:\CF", the length is 5, so 6 units are allocated and at most 5
// are copied.
FreshText DirectoryBoxText::Read() {
  const int length = GetWindowTextLengthW(box_);
  FreshText text = AllocateText(static_cast<std::size_t>(length < 0 ? 0 : length) + 1);
  const int copied = GetWindowTextW(box_, text.get(), length + 1);
  // The nul goes after what was actually copied, so a copy shorter than the length, or one that
  // failed with 0, still ends the text there.
  text[copied < 0 ? 0 : copied] = L'\0';
  return text;
}

// A null text empties the box.
void DirectoryBoxText::Replace(const wchar_t* text) {
  SetWindowTextW(box_, text ? text : L"");
}
