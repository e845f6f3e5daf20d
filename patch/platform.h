#pragma once

// The platform operations the patch commands use, behind one interface so that a test can
// drive the commands without a window; the base class is the real platform.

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

struct FolderChoice {
  bool accepted;   // false when the user cancelled
  FreshText path;  // empty when the chosen item has no file-system path
};

// The shell's folder chooser with a code page 936 prompt, modal over every top-level window of
// the thread; afterwards the window that was active is active again, with the focus where it
// was.
FolderChoice ChooseFolder(const char* prompt);

// True when path names a file; a directory of that name does not count.
bool FileExists(const wchar_t* path);

// MB_TASKMODAL joins every style but a system-modal one.
UINT MessageBoxType(UINT style);

// True when the process runs with an elevated token (TokenElevationType Full).
bool RunsElevated();

// The write-only mode's exit code for each cause, 0 when written; and back. A code that names
// no cause (a crash, a command line that did not fit) reads as Other.
DWORD WriteExitCode(WriteCause cause);
WriteCause WriteCauseOfExitCode(DWORD code);
constexpr DWORD kMalformedCommandLineExitCode = 1;

// The UNC form of a path on a mapped network drive; null for any other path.
using UniversalNameLookup = FreshText (*)(const wchar_t* path);
FreshText UniversalNameOfMappedDrive(const wchar_t* path);

// The directory an elevated copy is given: the box's text resolved exactly as the write
// resolves the path of its System.dat, and on a mapped drive in its UNC form, since an
// elevated process does not see the player's drive mappings.
FreshText ElevatedDirectory(const wchar_t* directoryText,
                            UniversalNameLookup universalName = UniversalNameOfMappedDrive);

// The write-only mode's command line after the program: /write <image> "<directory>".
FreshText WriteParameters(const wchar_t* imageName, const wchar_t* directory);

// Starts this program elevated in the write-only mode for the directory of the box, and waits
// for it while the active window stays disabled and keeps repainting; yields its result. A
// copy that could not be started (the player declined the prompt) leaves the cause NoRights.
WriteResult WriteAsAdministrator(const wchar_t* imageName, const wchar_t* directoryText);

class PatchPlatform {
 public:
  virtual ~PatchPlatform() = default;
  virtual FolderChoice ChooseFolder(const char* prompt) { return ::ChooseFolder(prompt); }
  virtual bool FileExists(const wchar_t* path) { return ::FileExists(path); }
  virtual WriteResult WriteBytesToFile(const wchar_t* path, const SettingsImage& image) {
    return ::WriteBytesToFile(path, image);
  }
  // Text and caption are code page 936 literals.
  virtual int ShowMessageBox(const char* text, const char* caption, UINT type);
  virtual bool RunsElevated() { return ::RunsElevated(); }
  virtual WriteResult WriteAsAdministrator(const wchar_t* imageName, const wchar_t* directoryText) {
    return ::WriteAsAdministrator(imageName, directoryText);
  }
};

PatchPlatform& SystemPlatform();

// A message box with the program's caption, owned by no window; afterwards the window that was
// active is active again, with the focus where it was.
int ShowMessage(PatchPlatform& platform, const char* text, UINT style);
