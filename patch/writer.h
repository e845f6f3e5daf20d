#pragma once

// The writer: puts a settings image into the settings file, or leaves the file as it was.

#include "patch/file_system.h"
#include "patch/settings_file.h"

// Why a write did not happen, as far as the player can act on it.
enum class WriteCause {
  None,               // written
  InUse,              // held by another program (the game) beyond the wait
  NoRights,           // access denied on the folder or the file
  NoDirectory,        // the folder does not exist
  RefusedAttributes,  // read-only, hidden or system
  Folder,             // a folder named System.dat
  Other,              // a full disk, a network error, ...
};

struct WriteResult {
  bool written;
  WriteCause cause;  // None exactly when written
  explicit operator bool() const { return written; }
};

// Puts the image into the file at path, or leaves it exactly as it was and yields false with
// the cause. An existing file that is read-only, hidden, system or a directory is refused; a
// symbolic link stays one, and its target decides. The new content goes to a temporary file in
// the same directory, no longer a path than path, which then takes the place of the settings
// file and its identity (creation time, streams and, where the writer may change them, its
// permissions). Where no such file can be made or put in place, an existing file is rewritten
// where it is and a missing one is created directly. An existing file is never missing
// afterwards, and no other file stays behind; a file held open for a moment is waited for,
// briefly.
//
// others says what becomes of the file's other names: a second hard link, or the file that a
// link leads to. By default they take the image as well, since the game may read any of them:
// the file is rewritten where it is. With KeepTheirBytes, such a file (and any reparse point)
// is replaced by name: a new file takes path's name, the others keep their bytes, and where
// that cannot be done the write fails with its cause rather than write through the name.
enum class OtherNames { TakeTheImage, KeepTheirBytes };
WriteResult WriteBytesToFile(const wchar_t* path, const SettingsImage& image,
                             FileSystem& files = SystemFileSystem(),
                             OtherNames others = OtherNames::TakeTheImage);
