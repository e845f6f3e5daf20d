#include "patch/writer.h"

#include <cstddef>
#include <memory>
#include <utility>

namespace {

constexpr DWORD kRefusedAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY |
                                     FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// The new content goes to a file of its own beside the settings file, so the final rename
// never crosses a volume. Its name is no longer than the settings file's, so a path that
// fits the platform's limit for the one fits for the other. CREATE_NEW keeps any file of
// the user's from being overwritten; a name that is taken, by a leftover of a killed run
// say, makes the writer try another.
constexpr int kTemporaryNameTries = 16;

// "~" and base-36 digits, then ".tmp" where the name has room for it, as long as the
// settings file's own name.
FreshText TemporaryPathFor(const wchar_t* path, unsigned number) {
  const std::size_t start = FileNameStart(path), length = TextLength(path);
  FreshText temporary = JoinTexts({path});
  wchar_t* name = temporary.get() + start;
  const std::size_t nameLength = length - start;
  if (nameLength == 0) return temporary;
  const bool extension = nameLength >= 8;
  const std::size_t digits = nameLength - 1 - (extension ? 4 : 0);
  name[0] = L'~';
  for (std::size_t i = digits; i > 0; --i) {
    name[i] = L"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[number % 36];
    number /= 36;
  }
  if (extension) lstrcpyW(name + 1 + digits, L".tmp");
  return temporary;
}

// A fresh name for each try; the process id and the clock keep two runs apart.
unsigned TemporaryNumber(int attempt) {
  return (GetCurrentProcessId() * 2654435761u) ^ GetTickCount() ^ (attempt * 40503u);
}

// A handle of the file system the writer was given, closed through it.
class OpenFile {
 public:
  OpenFile(FileSystem& files, HANDLE file) : files_(&files), file_(file) {}
  OpenFile(OpenFile&& other) noexcept
      : files_(other.files_), file_(std::exchange(other.file_, INVALID_HANDLE_VALUE)) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  OpenFile& operator=(OpenFile&&) = delete;
  ~OpenFile() { Close(); }

  HANDLE get() const { return file_; }
  bool is_open() const { return file_ != INVALID_HANDLE_VALUE; }
  bool Close() { return is_open() && files_->Close(std::exchange(file_, INVALID_HANDLE_VALUE)); }

 private:
  FileSystem* files_;
  HANDLE file_;
};

struct TemporaryFile {
  FreshText path;
  OpenFile file;
};

TemporaryFile CreateTemporaryFile(FileSystem& files, const wchar_t* path) {
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    FreshText temporary = TemporaryPathFor(path, TemporaryNumber(attempt));
    OpenFile file(files, files.CreateNew(temporary.get()));
    if (file.is_open()) return {std::move(temporary), std::move(file)};
    if (files.Attributes(temporary.get()) == INVALID_FILE_ATTRIBUTES) break;  // not taken
  }
  return {nullptr, OpenFile(files, INVALID_HANDLE_VALUE)};
}

// A name beside path that no file has, for the former content while it is being replaced.
FreshText UnusedPathFor(FileSystem& files, const wchar_t* path, const wchar_t* besides) {
  for (int attempt = kTemporaryNameTries; attempt < 2 * kTemporaryNameTries; ++attempt) {
    FreshText unused = TemporaryPathFor(path, TemporaryNumber(attempt));
    if (lstrcmpiW(unused.get(), besides) != 0 &&
        files.Attributes(unused.get()) == INVALID_FILE_ATTRIBUTES) {
      return unused;
    }
  }
  return nullptr;
}

// Virus scanners and the indexer open a file for a moment right after it is written, or
// while it is being replaced. Such a lock is waited out; a file held for good (the game
// running) is given up on after this long. Windows reports a held file as a sharing or lock
// violation, or, during a replace, as one it could not remove or rename; Wine often as
// access denied.
constexpr DWORD kLockWaitMs = 500;
constexpr DWORD kLockRetryMs = 50;

bool IsBriefLock(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_ACCESS_DENIED || error == ERROR_UNABLE_TO_REMOVE_REPLACED ||
         error == ERROR_UNABLE_TO_MOVE_REPLACEMENT;
}

template <typename Step>
DWORD WaitingOutLocks(FileSystem& files, Step step) {
  const DWORD start = files.Ticks();
  for (;;) {
    const DWORD error = step();
    if (error == ERROR_SUCCESS || !IsBriefLock(error) || files.Ticks() - start >= kLockWaitMs) {
      return error;
    }
    files.Pause(kLockRetryMs);
  }
}

DWORD MoveWaitingOutLocks(FileSystem& files, const wchar_t* from, const wchar_t* to) {
  return WaitingOutLocks(files, [&] { return files.Move(from, to); });
}

// A file of the writer's own that is no longer needed; a missing one is fine.
void RemoveLeftover(FileSystem& files, const wchar_t* path) {
  if (path == nullptr || files.Attributes(path) == INVALID_FILE_ATTRIBUTES) return;
  WaitingOutLocks(files, [&] { return files.Remove(path); });
}

bool WriteAll(FileSystem& files, HANDLE file, const SettingsImage& image) {
  if (image.length <= 0) return true;
  DWORD written = 0;
  const DWORD length = static_cast<DWORD>(image.length);
  return files.Write(file, image.bytes, length, &written) && written == length;
}

// A file just created for the image keeps it only when all of it reached the disk; otherwise
// the handle, which may delete, takes it away, and the name is removed if that failed.
enum class Filled { Yes, NotWritten, NotClosed };

Filled FillNewFile(FileSystem& files, OpenFile& file, const wchar_t* path,
                   const SettingsImage& image) {
  Filled filled = Filled::NotWritten;
  if (WriteAll(files, file.get(), image) && files.Flush(file.get())) {
    if (file.Close()) return Filled::Yes;
    filled = Filled::NotClosed;
  } else {
    files.Discard(file.get());
    file.Close();
  }
  RemoveLeftover(files, path);
  return filled;
}

// The most of a former file that an in-place write keeps aside to put back; a settings file
// is 91 bytes.
constexpr DWORD kFormerContentLimit = 64 * 1024;

bool WriteWhole(FileSystem& files, HANDLE file, const char* bytes, DWORD length) {
  while (length > 0) {
    DWORD written = 0;
    if (!files.Write(file, bytes, length, &written) || written == 0 || written > length) {
      return false;
    }
    bytes += written;
    length -= written;
  }
  return true;
}

// Over the former bytes, from offset 0, then cut after the image: the file is never emptied
// first, and keeps its name, identity and, for a link, the link. The former bytes are read
// first and put back when the write fails halfway.
bool WriteInPlace(FileSystem& files, const wchar_t* path, const SettingsImage& image) {
  OpenFile file(files, files.OpenExisting(path));
  if (!file.is_open()) return false;
  const std::unique_ptr<char[]> former(new char[kFormerContentLimit + 1]);
  DWORD formerLength = 0;
  for (DWORD read = 1; read > 0; formerLength += read) {
    if (formerLength > kFormerContentLimit) return false;
    if (!files.Read(file.get(), former.get() + formerLength, kFormerContentLimit + 1 - formerLength,
                    &read)) {
      return false;
    }
  }
  if (files.Rewind(file.get()) && WriteAll(files, file.get(), image) && files.SetEnd(file.get()) &&
      files.Flush(file.get())) {
    return file.Close();
  }
  if (files.Rewind(file.get()) && WriteWhole(files, file.get(), former.get(), formerLength)) {
    files.SetEnd(file.get());
    files.Flush(file.get());
  }
  return false;
}

// Nothing is lost when there is nothing yet.
bool CreateDirectly(FileSystem& files, const wchar_t* path, const SettingsImage& image) {
  OpenFile file(files, files.CreateNew(path));
  return file.is_open() && FillNewFile(files, file, path, image) == Filled::Yes;
}

// The written temporary file takes the place of the existing settings file. The former
// content goes to a backup name first: whatever part of the replace fails, one of the two
// can be put back under the settings file's name, so it is never missing.
bool ReplaceExisting(FileSystem& files, const wchar_t* temporary, const wchar_t* path,
                     const SettingsImage& image) {
  const FreshText backup = UnusedPathFor(files, path, temporary);
  const DWORD error =
      backup ? WaitingOutLocks(files, [&] { return files.Replace(path, temporary, backup.get()); })
             : ERROR_ALREADY_EXISTS;
  if (error == ERROR_SUCCESS) {
    RemoveLeftover(files, backup.get());
    return true;
  }
  if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    // The former file went to the backup name and the new one stayed at its own.
    if (MoveWaitingOutLocks(files, temporary, path) == ERROR_SUCCESS) {
      RemoveLeftover(files, backup.get());
      return true;
    }
    if (MoveWaitingOutLocks(files, backup.get(), path) == ERROR_SUCCESS) {
      RemoveLeftover(files, temporary);
    }
    // Else the former content stays under the backup name, the only copy there is.
    return false;
  }
  // Nothing was renamed.
  RemoveLeftover(files, backup.get());
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
    RemoveLeftover(files, temporary);  // held for good: the game is running
    return false;
  }
  // Not allowed to remove or rename the settings file, as with a folder that grants changing
  // it but nothing else: it can still be rewritten.
  if (error == ERROR_ACCESS_DENIED || error == ERROR_UNABLE_TO_REMOVE_REPLACED ||
      error == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
    RemoveLeftover(files, temporary);
    return WriteInPlace(files, path, image);
  }
  // A file system that cannot replace (some network shares): a plain rename, as for a
  // missing file.
  if (MoveWaitingOutLocks(files, temporary, path) == ERROR_SUCCESS) return true;
  RemoveLeftover(files, temporary);
  return false;
}

}  // namespace

bool WriteBytesToFile(const wchar_t* path, const SettingsImage& image, FileSystem& files) {
  if (IsEmptyText(path)) return false;

  const DWORD attributes = files.Attributes(path);
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) || files.LeadsElsewhere(path))) {
    // A link stays a link: its target is rewritten where it is.
    const DWORD target = files.TargetAttributes(path);
    if (target == INVALID_FILE_ATTRIBUTES || (target & kRefusedAttributes)) return false;
    return WriteInPlace(files, path, image);
  }
  if (exists && (attributes & kRefusedAttributes)) return false;

  // Where no temporary file can be made or written (no right to create files in the folder,
  // a full disk), the settings file is written directly.
  TemporaryFile temporary = CreateTemporaryFile(files, path);
  const Filled filled = temporary.file.is_open()
                            ? FillNewFile(files, temporary.file, temporary.path.get(), image)
                            : Filled::NotWritten;
  if (filled == Filled::NotWritten) {
    return exists ? WriteInPlace(files, path, image) : CreateDirectly(files, path, image);
  }
  if (filled == Filled::NotClosed) return false;
  if (exists) return ReplaceExisting(files, temporary.path.get(), path, image);
  if (MoveWaitingOutLocks(files, temporary.path.get(), path) == ERROR_SUCCESS) return true;
  RemoveLeftover(files, temporary.path.get());
  return false;
}
