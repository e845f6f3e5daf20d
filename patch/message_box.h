#pragma once

// The program's message boxes: task-modal, owned by no window, and watched so that the window
// that was active takes the activation back as the box is answered.

#include <windows.h>

// MB_TASKMODAL joins every style but a system-modal one.
UINT MessageBoxType(UINT style);

// Watches the next ownerless dialog that the thread makes while it lives, as the box of its
// scope: once that box is answered, the window that was active when the watch began is enabled
// and active again, before the box goes. Watches nest: a box opened from inside another box's
// loop has its own, and the outer box keeps its own.
class BoxWatch {
 public:
  BoxWatch();
  ~BoxWatch();
  BoxWatch(const BoxWatch&) = delete;
  BoxWatch& operator=(const BoxWatch&) = delete;

 private:
  static LRESULT CALLBACK BoxMadeProc(int code, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK ClosingBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam);
  static BoxWatch* Of(HWND box);
  bool IsAnswer(WPARAM wParam) const;

  HWND returnTo_;
  HWND box_ = nullptr;
  WNDPROC boxProc_ = nullptr;
  HHOOK hook_ = nullptr;  // until the box is made
  BoxWatch* outer_;       // the watch of the box this one's box was opened from, if any
};

// A watched MessageBoxW with code page 936 texts.
int ShowWatchedMessageBox(const char* text, const char* caption, UINT type);
