#pragma once

// The file operations the writer needs, behind one interface so that a test can make any of
// them fail; the base class is the real file system. Paths are UTF-16 and reach the platform's
// W functions unchanged. Calls that change names yield ERROR_SUCCESS or the platform's error
// code.

#include <windows.h>

#include <cstddef>

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // The path's own attributes: a symbolic link shows FILE_ATTRIBUTE_REPARSE_POINT.
  virtual DWORD Attributes(const wchar_t* path);
  // True when opening path reaches a file of another folder or name: a symbolic link, also
  // where Attributes does not show it (Wine shows a link to a file as that file).
  virtual bool LeadsElsewhere(const wchar_t* path);
  // The reparse tag of a reparse point itself, not followed; IO_REPARSE_TAG_SYMLINK where it
  // cannot be read, so that a link is never taken for a file.
  virtual DWORD ReparseTag(const wchar_t* path);
  // The attributes of what a link points to.
  virtual DWORD TargetAttributes(const wchar_t* path);
  // How many names (hard links) the file has; 0 when that cannot be told.
  virtual DWORD LinkCount(const wchar_t* path);
  // False where the file's name may not be removed or renamed (access denied), as in a folder
  // that lets files be written but not deleted; a file held open for a moment counts as
  // removable.
  virtual bool RemovableByName(const wchar_t* path);
  // With write and delete access; others may only rename or delete it meanwhile.
  virtual HANDLE CreateNew(const wchar_t* path);
  virtual HANDLE OpenExisting(const wchar_t* path);  // exclusive, read and write, through links
  // For reading alone, sharing everything: a file another program holds can still be copied.
  virtual HANDLE OpenToRead(const wchar_t* path);
  virtual bool Read(HANDLE file, void* bytes, DWORD length, DWORD* read);
  virtual bool Write(HANDLE file, const void* bytes, DWORD length, DWORD* written);
  virtual bool Rewind(HANDLE file);  // back to offset 0
  virtual bool SetEnd(HANDLE file);
  virtual bool Flush(HANDLE file);
  virtual bool Discard(HANDLE file);  // deleted when the handle is closed
  virtual bool Close(HANDLE file);
  // The replaced file keeps its identity; its former content goes to backup.
  virtual DWORD Replace(const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup);
  // Over a file that is there only when replacing; else ERROR_ALREADY_EXISTS.
  virtual DWORD Move(const wchar_t* from, const wchar_t* to, bool replacing);
  virtual DWORD Remove(const wchar_t* path);
  // The clock of the waits for a file held for a moment.
  virtual DWORD Ticks();
  virtual void Pause(DWORD milliseconds);
};

FileSystem& SystemFileSystem();

// Where the file name starts: after the last separator, or after a drive's colon.
std::size_t FileNameStart(const wchar_t* path);
