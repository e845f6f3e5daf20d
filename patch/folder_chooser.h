#pragma once

// The shell's folder chooser.

#include "patch/text.h"

struct FolderChoice {
  bool accepted;   // false when the user cancelled
  FreshText path;  // empty when the chosen item has no file-system path
};

// The chooser with a code page 936 prompt, modal over every top-level window of the thread;
// afterwards the window that was active is active again, with the focus where it was.
FolderChoice ChooseFolder(const char* prompt);
