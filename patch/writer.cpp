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

// Virus scanners, the indexer and sync clients open a file for a moment right after it is
// written, or while it is being replaced. Such a lock is waited out; a file held for good (the
// game running) is given up on once the whole write has waited this long. An open or a create
// meets a held file as a sharing or lock violation.
constexpr DWORD kLockWaitMs = 500;
constexpr DWORD kLockRetryMs = 50;

bool IsHeld(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// A rename or a removal meets a held file also as one it could not remove or rename, and under
// Wine often as access denied. On an open or a create, access denied is final: the rights are
// missing, and waiting would only delay the message.
bool IsBriefLockOnRename(DWORD error) {
  return IsHeld(error) || error == ERROR_ACCESS_DENIED ||
         error == ERROR_UNABLE_TO_REMOVE_REPLACED || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT;
}

// Tries step until it succeeds, fails otherwise than by a brief lock, or the time since start
// has run out; the time is shared by the steps of one write.
template <typename Step>
DWORD WaitingOutLocks(FileSystem& files, DWORD start, bool (*brief)(DWORD), Step step) {
  for (;;) {
    const DWORD error = step();
    if (error == ERROR_SUCCESS || !brief(error) || files.Ticks() - start >= kLockWaitMs) {
      return error;
    }
    files.Pause(kLockRetryMs);
  }
}

// What the player is told of the error that ended a write.
struct ErrorCause {
  DWORD error;
  WriteCause cause;
};
constexpr ErrorCause kErrorCauses[] = {
    {ERROR_SHARING_VIOLATION, WriteCause::InUse},
    {ERROR_LOCK_VIOLATION, WriteCause::InUse},
    {ERROR_UNABLE_TO_REMOVE_REPLACED, WriteCause::InUse},
    {ERROR_UNABLE_TO_MOVE_REPLACEMENT, WriteCause::InUse},
    {ERROR_ACCESS_DENIED, WriteCause::NoRights},
    {ERROR_PATH_NOT_FOUND, WriteCause::NoDirectory},
    {ERROR_INVALID_DRIVE, WriteCause::NoDirectory},
    {ERROR_BAD_NETPATH, WriteCause::NoDirectory},
    {ERROR_BAD_NET_NAME, WriteCause::NoDirectory},
};

WriteCause CauseOf(DWORD error) {
  for (const ErrorCause& known : kErrorCauses) {
    if (known.error == error) return known.cause;
  }
  return WriteCause::Other;
}

WriteCause CauseOfAttributes(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? WriteCause::Folder
                                                 : WriteCause::RefusedAttributes;
}

// A file of the writer's own that is no longer needed; a missing one is fine. It has a wait
// of its own: the write itself is over.
void RemoveLeftover(FileSystem& files, const wchar_t* path) {
  if (path == nullptr || files.Attributes(path) == INVALID_FILE_ATTRIBUTES) return;
  WaitingOutLocks(files, files.Ticks(), IsBriefLockOnRename, [&] { return files.Remove(path); });
}

bool WriteAll(FileSystem& files, HANDLE file, const SettingsImage& image) {
  if (image.length <= 0) return true;
  DWORD written = 0;
  const DWORD length = static_cast<DWORD>(image.length);
  return files.Write(file, image.bytes, length, &written) && written == length;
}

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

// The most of a former file that an in-place write keeps aside to put back; a settings file
// is 91 bytes.
constexpr DWORD kFormerContentLimit = 64 * 1024;

// One write of the image to path. Every step that ends it says why, through Fail.
class Write {
 public:
  Write(FileSystem& files, const wchar_t* path, const SettingsImage& image)
      : files_(files), path_(path), image_(image), start_(files.Ticks()) {}

  bool Run();
  WriteCause cause() const { return cause_; }

 private:
  template <typename Step>
  DWORD Waiting(bool (*brief)(DWORD), Step step) {
    return WaitingOutLocks(files_, start_, brief, step);
  }
  DWORD Move(const wchar_t* from, const wchar_t* to) {
    return Waiting(IsBriefLockOnRename, [&] { return files_.Move(from, to); });
  }
  bool Fail(WriteCause cause) {
    cause_ = cause;
    return false;
  }
  bool Fail(DWORD error) { return Fail(CauseOf(error)); }
  bool Fill(OpenFile& file);
  bool Discard(OpenFile& file, const wchar_t* path);
  bool WriteInPlace();
  bool CreateDirectly();
  bool PutInPlace(TemporaryFile& temporary);
  bool ReplaceExisting(const wchar_t* temporary);

  FileSystem& files_;
  const wchar_t* path_;
  const SettingsImage& image_;
  const DWORD start_;
  WriteCause cause_ = WriteCause::None;
};

// The image into a file just created for it, all of it on the disk; the handle stays open.
bool Write::Fill(OpenFile& file) {
  return WriteAll(files_, file.get(), image_) && files_.Flush(file.get());
}

// A file of the writer's own goes through its handle, which may delete, and by name only
// where that failed.
bool Write::Discard(OpenFile& file, const wchar_t* path) {
  const bool discarded = files_.Discard(file.get());
  file.Close();
  if (!discarded) RemoveLeftover(files_, path);
  return false;
}

// Over the former bytes, from offset 0, then cut after the image: the file is never emptied
// first, and keeps its name, identity, every hard link and, for a symbolic link, the link. The
// former bytes are read first and put back when the write fails halfway.
bool Write::WriteInPlace() {
  HANDLE opened = INVALID_HANDLE_VALUE;
  const DWORD error = Waiting(IsHeld, [&] {
    opened = files_.OpenExisting(path_);
    return opened != INVALID_HANDLE_VALUE ? ERROR_SUCCESS : GetLastError();
  });
  OpenFile file(files_, opened);
  if (!file.is_open()) return Fail(error);
  const std::unique_ptr<char[]> former(new char[kFormerContentLimit + 1]);
  DWORD formerLength = 0;
  for (DWORD read = 1; read > 0; formerLength += read) {
    if (formerLength > kFormerContentLimit) return Fail(WriteCause::Other);
    if (!files_.Read(file.get(), former.get() + formerLength,
                     kFormerContentLimit + 1 - formerLength, &read)) {
      return Fail(GetLastError());
    }
  }
  if (files_.Rewind(file.get()) && WriteAll(files_, file.get(), image_) &&
      files_.SetEnd(file.get()) && files_.Flush(file.get())) {
    return file.Close() || Fail(GetLastError());
  }
  const DWORD failed = GetLastError();
  if (files_.Rewind(file.get()) && WriteWhole(files_, file.get(), former.get(), formerLength)) {
    files_.SetEnd(file.get());
    files_.Flush(file.get());
  }
  return Fail(failed);
}

// Nothing is lost when there is nothing yet.
bool Write::CreateDirectly() {
  OpenFile file(files_, files_.CreateNew(path_));
  if (!file.is_open()) return Fail(GetLastError());
  if (!Fill(file)) {
    const DWORD error = GetLastError();
    Discard(file, path_);
    return Fail(error);
  }
  if (file.Close()) return true;
  const DWORD error = GetLastError();
  RemoveLeftover(files_, path_);
  return Fail(error);
}

// The filled temporary file takes the settings file's place. A missing settings file is made
// by a rename while the handle is still open, so that where the rename is refused the handle
// takes the file away again and the settings file is created directly. An existing one is
// replaced, which needs the handle closed; so that nothing can stay behind, the file is kept
// only where its name can be removed. Where the settings file's own name cannot be removed or
// renamed, no replace can succeed: it is written where it is, without waiting on a replace.
bool Write::PutInPlace(TemporaryFile& temporary) {
  const wchar_t* name = temporary.path.get();
  if (files_.Attributes(path_) == INVALID_FILE_ATTRIBUTES) {
    if (Move(name, path_) == ERROR_SUCCESS) {
      temporary.file.Close();
      return true;
    }
    Discard(temporary.file, name);
    return CreateDirectly();
  }
  if (!files_.RemovableByName(name) || !files_.RemovableByName(path_)) {
    Discard(temporary.file, name);
    return WriteInPlace();
  }
  if (!temporary.file.Close()) {
    const DWORD error = GetLastError();
    RemoveLeftover(files_, name);
    return Fail(error);
  }
  return ReplaceExisting(name);
}

// The written temporary file takes the place of the existing settings file. The former
// content goes to a backup name first: whatever part of the replace fails, one of the two
// can be put back under the settings file's name, so it is never missing.
bool Write::ReplaceExisting(const wchar_t* temporary) {
  const FreshText backup = UnusedPathFor(files_, path_, temporary);
  const DWORD error = backup
                          ? Waiting(IsBriefLockOnRename,
                                    [&] { return files_.Replace(path_, temporary, backup.get()); })
                          : ERROR_ALREADY_EXISTS;
  if (error == ERROR_SUCCESS) {
    RemoveLeftover(files_, backup.get());
    return true;
  }
  if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    // The former file went to the backup name and the new one stayed at its own.
    const DWORD moved = Move(temporary, path_);
    if (moved == ERROR_SUCCESS) {
      RemoveLeftover(files_, backup.get());
      return true;
    }
    const DWORD back = Move(backup.get(), path_);
    if (back == ERROR_SUCCESS) RemoveLeftover(files_, temporary);
    // Else the former content stays under the backup name, the only copy there is.
    return Fail(back == ERROR_SUCCESS ? moved : back);
  }
  // Other codes rename nothing, as documented; where one has moved the settings file away
  // all the same, it is put back before anything else, and the backup kept if it cannot be.
  if (backup && files_.Attributes(path_) == INVALID_FILE_ATTRIBUTES &&
      files_.Attributes(backup.get()) != INVALID_FILE_ATTRIBUTES) {
    const DWORD back = Move(backup.get(), path_);
    if (back != ERROR_SUCCESS) {
      RemoveLeftover(files_, temporary);
      return Fail(back);
    }
  }
  RemoveLeftover(files_, backup.get());
  // Still held after the wait, or not to be renamed: the settings file is held for good (the
  // game running: then it cannot be opened either), or only the temporary file is (a scanner
  // still reading it), or the folder lets the file be changed but not renamed. Where it can
  // be opened, it is written where it is.
  if (IsBriefLockOnRename(error)) {
    const bool written = WriteInPlace();
    RemoveLeftover(files_, temporary);
    return written;
  }
  // A file system that cannot replace (some network shares): a plain rename.
  const DWORD moved = Move(temporary, path_);
  if (moved == ERROR_SUCCESS) return true;
  RemoveLeftover(files_, temporary);
  return Fail(moved);
}

bool Write::Run() {
  const DWORD attributes = files_.Attributes(path_);
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) || files_.LeadsElsewhere(path_))) {
    // A link stays a link: its target is rewritten where it is.
    const DWORD target = files_.TargetAttributes(path_);
    if (target == INVALID_FILE_ATTRIBUTES) return Fail(GetLastError());
    if (target & kRefusedAttributes) return Fail(CauseOfAttributes(target));
    return WriteInPlace();
  }
  if (exists && (attributes & kRefusedAttributes)) return Fail(CauseOfAttributes(attributes));
  // A file with more than one name: a new file would take only this name, and the others,
  // perhaps the one the game reads, would keep the old bytes.
  if (exists && files_.LinkCount(path_) > 1) return WriteInPlace();

  // Where no temporary file can be made or written (no right to create files in the folder,
  // a full disk), the settings file is written directly.
  TemporaryFile temporary = CreateTemporaryFile(files_, path_);
  if (!temporary.file.is_open() || !Fill(temporary.file)) {
    if (temporary.file.is_open()) Discard(temporary.file, temporary.path.get());
    return exists ? WriteInPlace() : CreateDirectly();
  }
  return PutInPlace(temporary);
}

}  // namespace

WriteResult WriteBytesToFile(const wchar_t* path, const SettingsImage& image, FileSystem& files) {
  if (IsEmptyText(path)) return {false, WriteCause::Other};
  Write write(files, path, image);
  if (write.Run()) return {true, WriteCause::None};
  // A failure that did not say why is none the player can act on.
  return {false, write.cause() == WriteCause::None ? WriteCause::Other : write.cause()};
}
