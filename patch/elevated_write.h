#pragma once

// The retry as administrator: whether it can help at all, the directory and the /write command
// line that a copy of the program is started with (made and read here alone), the copy's start
// and the wait for it, and what the copy hands back to the program that started it.

#include "patch/settings_file.h"
#include "patch/text.h"
#include "patch/writer.h"

#include <windows.h>
#include <shellapi.h>

// The write-only mode's exit code for each cause, 0 when written; and back. A code that names
// no cause (a crash, a command line that did not fit) reads as Other.
DWORD WriteExitCode(WriteCause cause);
WriteCause WriteCauseOfExitCode(DWORD code);
constexpr DWORD kMalformedCommandLineExitCode = 1;

// What the process's token says: its TokenElevationType, and TokenElevation's TokenIsElevated.
struct ElevationState {
  TOKEN_ELEVATION_TYPE type;
  bool elevated;
};
ElevationState ProcessElevation();

// Where a directory lies: on this machine, or on a server, whose rights no local elevation
// changes (a UNC path, or a drive the system reports as DRIVE_REMOTE).
enum class Location { Local, Network };
using DriveTypeLookup = UINT(WINAPI*)(LPCWSTR root);
Location LocationOf(const wchar_t* directory, DriveTypeLookup driveType = GetDriveTypeW);

// The offer is made only where an elevated copy can do more: missing rights, a token that is
// not elevated, a local folder.
bool RetryCanHelp(WriteCause cause, const ElevationState& token, Location where);

// A directory's path as the system resolves it through a handle, with the drive letter of the
// volume: a subst drive, which exists in its logon session alone, gives way to the folder it
// stands for. Null where the directory cannot be opened or has no such path.
using FinalPathLookup = FreshText (*)(const wchar_t* directory);
FreshText FinalPathOfDirectory(const wchar_t* directory);

// The directory an elevated copy is given: the box's text resolved exactly as the write
// resolves the path of its System.dat, always absolute, then through finalPath where it can.
FreshText ElevatedDirectory(const wchar_t* directoryText,
                            FinalPathLookup finalPath = FinalPathOfDirectory);

// The write-only mode's command line after the program: /write <image> "<directory>".
FreshText WriteParameters(const wchar_t* imageName, const wchar_t* directory);

// A drive letter, a colon and a backslash with no other colon (no stream), or
// \\server\share where neither name is "?" or "." (no device or \\?\ path): the only
// directories the write-only mode takes, so that nothing resolves against a current
// directory and nothing but a folder is named.
bool IsPlainDirectory(const wchar_t* directory);

// A command line as the write-only mode reads it: not one for it (the first argument after the
// program is not /write), one that does not fit, or exactly /write, an image's name ("patch" or
// "restore") and a plain directory.
enum class WriteRequestKind { NotWriteOnly, Malformed, Write };
struct WriteRequest {
  WriteRequestKind kind;
  const SettingsImage* image;  // for Write
  FreshText directory;         // for Write
};
WriteRequest ReadWriteCommandLine(const wchar_t* commandLine);

// Starts this program with "runas" in the write-only mode for the directory of the box, and
// waits for it while the active window stays disabled and keeps repainting; yields its result.
// A start the player declined or a policy refused leaves the cause NoRights; any other failure
// to start it, Other.
using ShellExecuteFunction = BOOL(WINAPI*)(SHELLEXECUTEINFOW* info);
WriteResult WriteAsAdministrator(const wchar_t* imageName, const wchar_t* directoryText,
                                 ShellExecuteFunction start = ShellExecuteExW);

// In the copy, before it ends: lets the program that started it bring its window to the front.
void AllowParentToTakeTheForeground();
