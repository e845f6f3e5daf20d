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

// Only a name that is not there is missing: any other failure to read its attributes (no
// rights, a network error) says nothing of whether it is.
bool IsNotFound(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool Missing(FileSystem& files, const wchar_t* path) {
  return files.Attributes(path) == INVALID_FILE_ATTRIBUTES && IsNotFound(GetLastError());
}

// A name that was free a moment ago and is taken now.
bool IsTaken(DWORD error) {
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

// Renames that must not take the place of a file that is there, and the one that must.
constexpr bool kKeepingAnyFile = false, kReplacing = true;

// The new content's file tries the first names, a copy of the former content the next ones,
// and a backup name those after them, so that no two of them try the same name.
enum NameTries {
  kNewContent = 0,
  kFormerContent = kTemporaryNameTries,
  kBackup = 2 * kTemporaryNameTries
};

TemporaryFile CreateTemporaryFile(FileSystem& files, const wchar_t* path, int first = kNewContent) {
  for (int attempt = first; attempt < first + kTemporaryNameTries; ++attempt) {
    FreshText temporary = TemporaryPathFor(path, TemporaryNumber(attempt));
    OpenFile file(files, files.CreateNew(temporary.get()));
    if (file.is_open()) return {std::move(temporary), std::move(file)};
    const DWORD error = GetLastError();
    if (Missing(files, temporary.get())) {  // not taken
      SetLastError(error);
      break;
    }
    SetLastError(error);
  }
  return {nullptr, OpenFile(files, INVALID_HANDLE_VALUE)};
}

// A name beside path that no file has, for the former content while it is being replaced.
FreshText UnusedPathFor(FileSystem& files, const wchar_t* path, const wchar_t* besides) {
  for (int attempt = kBackup; attempt < kBackup + kTemporaryNameTries; ++attempt) {
    FreshText unused = TemporaryPathFor(path, TemporaryNumber(attempt));
    if (lstrcmpiW(unused.get(), besides) != 0 && Missing(files, unused.get())) {
      return unused;
    }
  }
  return nullptr;
}

// Virus scanners, the indexer and sync clients open a file for a moment right after it is
// written, or while it is being replaced. Such a lock is waited out; a file held for good (the
// game running) is given up on once the write has waited this long since the first lock it
// met. An open or a create meets a held file as a sharing or lock violation.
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

// One wait for brief locks, shared by the steps that use it. Its time starts at the first lock
// met, so a slow flush to a USB stick or a network share before it uses up none of it.
class LockWait {
 public:
  explicit LockWait(FileSystem& files) : files_(files) {}

  // Tries step until it succeeds, fails otherwise than by a brief lock, or the time is up.
  template <typename Step>
  DWORD operator()(bool (*brief)(DWORD), Step step) {
    for (;;) {
      const DWORD error = step();
      if (error == ERROR_SUCCESS || !brief(error)) return error;
      const DWORD now = files_.Ticks();
      if (!started_) since_ = now;
      started_ = true;
      if (now - since_ >= kLockWaitMs) return error;
      files_.Pause(kLockRetryMs);
    }
  }

 private:
  FileSystem& files_;
  bool started_ = false;
  DWORD since_ = 0;
};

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

bool IsNotGone(DWORD error) {
  return !IsNotFound(error);
}

// A file of the writer's own that is no longer needed; a missing one is fine. It has a wait
// of its own, on any error, since the write itself is over: a network that failed for a
// moment leaves nothing behind either.
void RemoveLeftover(FileSystem& files, const wchar_t* path) {
  if (path == nullptr) return;
  LockWait wait(files);
  wait(IsNotGone, [&] { return files.Remove(path); });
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

// The most of a former file that the writer keeps aside to put back; a settings file is 91
// bytes.
constexpr DWORD kFormerContentLimit = 64 * 1024;

// The whole file from where its handle stands, into bytes of kFormerContentLimit + 1; false
// for a longer one.
bool ReadAll(FileSystem& files, HANDLE file, char* bytes, DWORD* length) {
  *length = 0;
  for (DWORD read = 1; read > 0; *length += read) {
    if (*length > kFormerContentLimit) return SetLastError(ERROR_FILE_TOO_LARGE), false;
    if (!files.Read(file, bytes + *length, kFormerContentLimit + 1 - *length, &read)) return false;
  }
  return true;
}

// One write of the image to path. Every step that ends it says why, through Fail.
class Write {
 public:
  Write(FileSystem& files, const wchar_t* path, const SettingsImage& image, OtherNames others)
      : files_(files), path_(path), image_(image), others_(others), wait_(files) {}

  bool Run();
  WriteCause cause() const { return cause_; }

 private:
  template <typename Step>
  DWORD Waiting(bool (*brief)(DWORD), Step step) {
    return wait_(brief, step);
  }
  DWORD Move(const wchar_t* from, const wchar_t* to, bool replacing) {
    return Waiting(IsBriefLockOnRename, [&] { return files_.Move(from, to, replacing); });
  }
  bool Fail(WriteCause cause) {
    cause_ = cause;
    return false;
  }
  bool Fail(DWORD error) { return Fail(CauseOf(error)); }
  bool Fill(OpenFile& file);
  bool Discard(OpenFile& file, const wchar_t* path);
  bool WriteInPlace();
  bool InPlaceOrFail(DWORD error);
  bool ReplaceLink(TemporaryFile& temporary);
  bool Rewrite(OpenFile& file, const char* former, DWORD formerLength);
  bool CreateDirectly();
  bool PutInPlace(TemporaryFile& temporary, bool exists);
  bool AsAnExistingFile();
  bool ReplaceExisting(const wchar_t* temporary);
  bool PutBack(const wchar_t* backup);

  FileSystem& files_;
  const wchar_t* path_;
  const SettingsImage& image_;
  const OtherNames others_;
  bool byNameOnly_ = false;  // a file with other names that must keep their bytes
  bool linkName_ = false;    // ... whose name is a link: only a rename over it replaces it
  LockWait wait_;            // the write's one wait, not the put-back's or the clean-up's
  WriteCause cause_ = WriteCause::None;
  bool appeared_ = false;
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

// Over the former bytes, from offset 0, then cut after the image where the file was longer:
// the file is never emptied first, and keeps its name, identity, every hard link and, for a
// symbolic link, the link. The former bytes are read first and put back when the write fails
// halfway.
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
  if (!ReadAll(files_, file.get(), former.get(), &formerLength)) return Fail(GetLastError());
  // While the file is rewritten, its former bytes are also kept under a name of the writer's
  // own where the folder lets one be made: a process killed halfway leaves them there.
  TemporaryFile copy = CreateTemporaryFile(files_, path_, kFormerContent);
  if (copy.file.is_open() && !(WriteWhole(files_, copy.file.get(), former.get(), formerLength) &&
                               files_.Flush(copy.file.get()))) {
    Discard(copy.file, copy.path.get());
  }
  const bool written = Rewrite(file, former.get(), formerLength);
  if (copy.file.is_open()) Discard(copy.file, copy.path.get());
  return written;
}

// Where the new file cannot take the name, a file with other names that must keep their bytes
// is left as it was: writing it where it is would write them too.
bool Write::InPlaceOrFail(DWORD error) {
  return byNameOnly_ ? Fail(error) : WriteInPlace();
}

bool Write::Rewrite(OpenFile& file, const char* former, DWORD formerLength) {
  // A cut only where the file would be too long otherwise: one that cannot be made then
  // cannot fail a write that needs none.
  const DWORD imageLength = image_.length > 0 ? static_cast<DWORD>(image_.length) : 0;
  if (files_.Rewind(file.get()) && WriteAll(files_, file.get(), image_) &&
      (formerLength <= imageLength || files_.SetEnd(file.get())) && files_.Flush(file.get())) {
    file.Close();  // flushed: the image is there, whatever the close says
    return true;
  }
  const DWORD failed = GetLastError();
  if (files_.Rewind(file.get()) && WriteWhole(files_, file.get(), former, formerLength)) {
    if (imageLength > formerLength) files_.SetEnd(file.get());
    files_.Flush(file.get());
  }
  return Fail(failed);
}

// Nothing is lost when there is nothing yet.
bool Write::CreateDirectly() {
  OpenFile file(files_, files_.CreateNew(path_));
  if (!file.is_open()) {
    const DWORD error = GetLastError();
    return IsTaken(error) ? AsAnExistingFile() : Fail(error);
  }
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
bool Write::PutInPlace(TemporaryFile& temporary, bool exists) {
  const wchar_t* name = temporary.path.get();
  if (!exists) {
    const DWORD moved = Move(name, path_, kKeepingAnyFile);
    if (moved == ERROR_SUCCESS) {
      temporary.file.Close();
      return true;
    }
    Discard(temporary.file, name);
    return IsTaken(moved) ? AsAnExistingFile() : CreateDirectly();
  }
  if (linkName_) return ReplaceLink(temporary);
  if (!files_.RemovableByName(name) || !files_.RemovableByName(path_)) {
    Discard(temporary.file, name);
    return InPlaceOrFail(ERROR_ACCESS_DENIED);
  }
  if (!temporary.file.Close()) {
    const DWORD error = GetLastError();
    RemoveLeftover(files_, name);
    return Fail(error);
  }
  return ReplaceExisting(name);
}

// A link's own name, replaced by a rename over it: a replace would move the link aside first,
// and a rename of a link moves the file it leads to under Wine.
bool Write::ReplaceLink(TemporaryFile& temporary) {
  const wchar_t* name = temporary.path.get();
  if (!temporary.file.Close()) {
    const DWORD error = GetLastError();
    RemoveLeftover(files_, name);
    return Fail(error);
  }
  const DWORD moved = Move(name, path_, kReplacing);
  if (moved == ERROR_SUCCESS) return true;
  RemoveLeftover(files_, name);
  return Fail(moved);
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
    const DWORD moved = Move(temporary, path_, kKeepingAnyFile);
    if (moved == ERROR_SUCCESS) {
      RemoveLeftover(files_, backup.get());
      return true;
    }
    PutBack(backup.get());
    RemoveLeftover(files_, temporary);
    return Fail(moved);
  }
  // Other codes rename nothing, as documented; where one has moved the settings file away
  // all the same, it is put back before anything else. The backup goes only once the
  // settings file is known to be there.
  if (backup && files_.Attributes(path_) == INVALID_FILE_ATTRIBUTES && !PutBack(backup.get())) {
    RemoveLeftover(files_, temporary);
    return Fail(error);
  }
  RemoveLeftover(files_, backup.get());
  // Still held after the wait, or not to be renamed: the settings file is held for good (the
  // game running: then it cannot be opened either), or only the temporary file is (a scanner
  // still reading it), or the folder lets the file be changed but not renamed. Where it can
  // be opened, it is written where it is.
  if (IsBriefLockOnRename(error)) {
    const bool written = InPlaceOrFail(error);
    RemoveLeftover(files_, temporary);
    return written;
  }
  // A file system that cannot replace (some network shares): a plain rename over it.
  const DWORD moved = Move(temporary, path_, kReplacing);
  if (moved == ERROR_SUCCESS) return true;
  RemoveLeftover(files_, temporary);
  return Fail(moved);
}

// The former file back under the settings file's name, after a replace moved it to the backup
// name: by a rename, with a wait of its own since the write's may be used up, else by a copy of
// its bytes into a new file. Until the settings file is back, the backup is the only copy of
// the former content and stays.
bool Write::PutBack(const wchar_t* backup) {
  LockWait wait(files_);
  const DWORD moved =
      wait(IsBriefLockOnRename, [&] { return files_.Move(backup, path_, kKeepingAnyFile); });
  if (moved == ERROR_SUCCESS) return true;
  const std::unique_ptr<char[]> former(new char[kFormerContentLimit + 1]);
  DWORD length = 0;
  {
    OpenFile file(files_, files_.OpenToRead(backup));
    if (!file.is_open() || !ReadAll(files_, file.get(), former.get(), &length)) return false;
  }
  OpenFile file(files_, files_.CreateNew(path_));
  if (!file.is_open()) return false;
  if (!WriteWhole(files_, file.get(), former.get(), length) || !files_.Flush(file.get())) {
    return Discard(file, path_);
  }
  file.Close();  // flushed: the bytes are there
  RemoveLeftover(files_, backup);
  return true;
}

// A settings file that was missing has appeared meanwhile: the write starts again, for an
// existing file, with every check an existing file gets.
bool Write::AsAnExistingFile() {
  if (appeared_) return Fail(ERROR_ALREADY_EXISTS);
  appeared_ = true;
  return Run();
}

bool Write::Run() {
  const DWORD attributes = files_.Attributes(path_);
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (!exists && !IsNotFound(GetLastError())) return Fail(GetLastError());
  // A symbolic link stays a link: its target is rewritten where it is. Other reparse points (a
  // sync client's placeholder, a deduplicated or compressed file) hold their own content and
  // are replaced as any file is.
  const bool link = exists && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                    files_.ReparseTag(path_) == IO_REPARSE_TAG_SYMLINK;
  const bool elsewhere = exists && (link || files_.LeadsElsewhere(path_));
  if (exists && others_ == OtherNames::KeepTheirBytes) {
    linkName_ = elsewhere;
    byNameOnly_ =
        elsewhere || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) || files_.LinkCount(path_) != 1;
  }
  if (elsewhere && !byNameOnly_) {
    const DWORD target = files_.TargetAttributes(path_);
    if (target == INVALID_FILE_ATTRIBUTES) return Fail(GetLastError());
    if (target & kRefusedAttributes) return Fail(CauseOfAttributes(target));
    return WriteInPlace();
  }
  if (exists && (attributes & kRefusedAttributes)) return Fail(CauseOfAttributes(attributes));
  // A file with more than one name: a new file would take only this name, and the others,
  // perhaps the one the game reads, would keep the old bytes. Where the count cannot be told,
  // the file may have other names too.
  if (exists && !byNameOnly_ && files_.LinkCount(path_) != 1) return WriteInPlace();

  // Where no temporary file can be made or written (no right to create files in the folder,
  // a full disk), the settings file is written directly.
  TemporaryFile temporary = CreateTemporaryFile(files_, path_);
  if (!temporary.file.is_open() || !Fill(temporary.file)) {
    const DWORD error = GetLastError();
    if (temporary.file.is_open()) Discard(temporary.file, temporary.path.get());
    return exists ? InPlaceOrFail(error) : CreateDirectly();
  }
  return PutInPlace(temporary, exists);
}

}  // namespace

WriteResult WriteBytesToFile(const wchar_t* path, const SettingsImage& image, FileSystem& files,
                             OtherNames others) {
  if (IsEmptyText(path)) return {false, WriteCause::Other};
  Write write(files, path, image, others);
  if (write.Run()) return {true, WriteCause::None};
  // A failure that did not say why is none the player can act on.
  return {false, write.cause() == WriteCause::None ? WriteCause::Other : write.cause()};
}
