#pragma once

// The platform operations the patch commands use, behind one interface so that a test can
// drive the commands without a window; the base class is the real platform. Each part lives in
// a file of its own: the message box, the folder chooser, the elevated write.

#include "patch/elevated_write.h"
#include "patch/folder_chooser.h"
#include "patch/message_box.h"
#include "patch/messages.h"
#include "patch/text.h"
#include "patch/writer.h"

#include <windows.h>

// What the commands need of the directory box.
class DirectoryText {
 public:
  virtual ~DirectoryText() = default;
  virtual FreshText Read() = 0;                   // the whole text, empty for an empty box
  virtual void Replace(const wchar_t* text) = 0;  // null empties the box
};

// True when path names a file; a directory of that name does not count.
bool FileExists(const wchar_t* path);

// The path of the program's own file, whole however long; empty where it cannot be read.
using ModuleFileNameFunction = DWORD(WINAPI*)(HMODULE module, LPWSTR path, DWORD units);
FreshText ProgramPath(ModuleFileNameFunction moduleFileName = GetModuleFileNameW);

class PatchPlatform {
 public:
  virtual ~PatchPlatform() = default;
  virtual FolderChoice ChooseFolder(const char* prompt) { return ::ChooseFolder(prompt); }
  virtual bool FileExists(const wchar_t* path) { return ::FileExists(path); }
  virtual WriteResult WriteBytesToFile(const wchar_t* path, const SettingsImage& image) {
    return ::WriteBytesToFile(path, image);
  }
  // Text and caption are code page 936 literals.
  virtual int ShowMessageBox(const char* text, const char* caption, UINT type) {
    return ShowWatchedMessageBox(text, caption, type);
  }
  // Whether a failed write is offered to an elevated copy.
  virtual bool RetryCanHelp(WriteCause cause, const wchar_t* directoryText);
  virtual WriteResult WriteAsAdministrator(const wchar_t* imageName, const wchar_t* directoryText) {
    return ::WriteAsAdministrator(imageName, directoryText);
  }
};

PatchPlatform& SystemPlatform();

// A message box with the program's caption, owned by no window; afterwards the window that was
// active is active again, with the focus where it was.
int ShowMessage(PatchPlatform& platform, const char* text, UINT style);
