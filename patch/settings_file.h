#pragma once

// The two settings images, where they go, and the writer that puts one there.

#include "patch/text.h"

#include <windows.h>

#include <cstdint>

struct SettingsImage {
  const char* bytes;
  std::int32_t length;
};

extern const SettingsImage PatchImage;
extern const SettingsImage RestoreImage;

extern const char SettingsFileSuffix[];  // "\System.dat"

// The directory text unchanged, then "\System.dat"; no normalising of any kind.
FreshText BuildSettingsPath(const char* directory);

// The file operations the writer needs; the base class is the real file system. Calls that
// change names yield ERROR_SUCCESS or the platform's error code.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // The path's own attributes: a symbolic link shows FILE_ATTRIBUTE_REPARSE_POINT.
  virtual DWORD Attributes(const char* path);
  // True when opening path reaches a file of another folder or name: a symbolic link, also
  // where Attributes does not show it (Wine shows a link to a file as that file).
  virtual bool LeadsElsewhere(const char* path);
  // The attributes of what a link points to.
  virtual DWORD TargetAttributes(const char* path);
  virtual HANDLE CreateNew(const char* path);     // exclusive, with write and delete access
  virtual HANDLE OpenExisting(const char* path);  // exclusive, read and write, through links
  virtual bool Read(HANDLE file, void* bytes, DWORD length, DWORD* read);
  virtual bool Write(HANDLE file, const void* bytes, DWORD length, DWORD* written);
  virtual bool Rewind(HANDLE file);  // back to offset 0
  virtual bool SetEnd(HANDLE file);
  virtual bool Flush(HANDLE file);
  virtual bool Discard(HANDLE file);  // deleted when the handle is closed
  virtual bool Close(HANDLE file);
  // The replaced file keeps its identity; its former content goes to backup.
  virtual DWORD Replace(const char* replaced, const char* replacement, const char* backup);
  virtual DWORD Move(const char* from, const char* to);
  virtual DWORD Remove(const char* path);
  // The clock of the waits for a file held for a moment.
  virtual DWORD Ticks();
  virtual void Pause(DWORD milliseconds);
};

FileSystem& SystemFileSystem();

// Puts the image into the file at path, or leaves it exactly as it was and yields false. An
// existing file that is read-only, hidden, system or a directory is refused; a symbolic link
// stays one, and its target decides. The new content goes to a temporary file in the same
// directory, no longer a path than path, which then takes the place of the settings file and
// its identity (permissions, creation time, streams). Where no such file can be made or put
// in place, an existing file is rewritten where it is and a missing one is created directly.
// No other file stays behind; a file held open for a moment is waited for, briefly.
bool WriteBytesToFile(const char* path, const SettingsImage& image,
                      FileSystem& files = SystemFileSystem());
