#include "patch/settings_file.h"

#include "base/unique_any.h"

#include <array>
#include <cstddef>
#include <utility>

namespace {

constexpr std::size_t kImageLength = 91;

// Lines 2 to 24 are the same in both images; only the value of line 1 differs.
constexpr char kSharedLines[] =
    "\r\n"
    "0\r\n0\r\n1\r\n2\r\n0\r\n1\r\n1\r\n1\r\n0.750000\r\n3\r\n1\r\n0\r\n100\r\n"
    "1\r\n71\r\n0\r\n100\r\n0.434857\r\n0\r\n0\r\n0\r\n0\r\n0\r\n";
static_assert(sizeof(kSharedLines) - 1 == kImageLength - 1);

constexpr std::array<char, kImageLength> MakeImage(char firstValue) {
  std::array<char, kImageLength> image{};
  image[0] = firstValue;
  for (std::size_t i = 1; i < kImageLength; ++i) image[i] = kSharedLines[i - 1];
  return image;
}

constexpr auto kPatchBytes = MakeImage('4');
constexpr auto kRestoreBytes = MakeImage('0');

constexpr DWORD kRefusedAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY |
                                     FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// The new content goes to a file of its own beside the settings file, so the final rename
// never crosses a volume. Its name is no longer than the settings file's, so a path that
// fits the platform's limit for the one fits for the other. CREATE_NEW keeps any file of
// the user's from being overwritten; a name that is taken, by a leftover of a killed run
// say, makes the writer try another.
constexpr int kTemporaryNameTries = 16;

// Where the file name starts: after the last separator, by the double-byte rules of the
// ANSI code page (a trail byte 0x5C is no backslash), or after a drive's colon.
std::size_t FileNameStart(const char* path) {
  std::size_t start = (path[0] != '\0' && path[1] == ':') ? 2 : 0;
  for (const char* at = path; *at; at = CharNextA(at)) {
    if (*at == '\\' || *at == '/') start = static_cast<std::size_t>(at - path) + 1;
  }
  return start;
}

// "~" and base-36 digits, then ".tmp" where the name has room for it, as long as the
// settings file's own name.
FreshText TemporaryPathFor(const char* path, unsigned number) {
  const std::size_t start = FileNameStart(path), length = TextLength(path);
  FreshText temporary = JoinTexts({path});
  char* name = temporary.get() + start;
  const std::size_t nameLength = length - start;
  if (nameLength == 0) return temporary;
  const bool extension = nameLength >= 8;
  const std::size_t digits = nameLength - 1 - (extension ? 4 : 0);
  name[0] = '~';
  for (std::size_t i = digits; i > 0; --i) {
    name[i] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[number % 36];
    number /= 36;
  }
  if (extension) lstrcpyA(name + 1 + digits, ".tmp");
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

TemporaryFile CreateTemporaryFile(FileSystem& files, const char* path) {
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    FreshText temporary = TemporaryPathFor(path, TemporaryNumber(attempt));
    OpenFile file(files, files.CreateNew(temporary.get()));
    if (file.is_open()) return {std::move(temporary), std::move(file)};
    if (files.Attributes(temporary.get()) == INVALID_FILE_ATTRIBUTES) break;  // not taken
  }
  return {nullptr, OpenFile(files, INVALID_HANDLE_VALUE)};
}

// A name beside path that no file has, for the former content while it is being replaced.
FreshText UnusedPathFor(FileSystem& files, const char* path, const char* besides) {
  for (int attempt = kTemporaryNameTries; attempt < 2 * kTemporaryNameTries; ++attempt) {
    FreshText unused = TemporaryPathFor(path, TemporaryNumber(attempt));
    if (lstrcmpiA(unused.get(), besides) != 0 &&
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

DWORD MoveWaitingOutLocks(FileSystem& files, const char* from, const char* to) {
  return WaitingOutLocks(files, [&] { return files.Move(from, to); });
}

// A file of the writer's own that is no longer needed; a missing one is fine.
void RemoveLeftover(FileSystem& files, const char* path) {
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

Filled FillNewFile(FileSystem& files, OpenFile& file, const char* path,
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
bool WriteInPlace(FileSystem& files, const char* path, const SettingsImage& image) {
  OpenFile file(files, files.OpenExisting(path));
  if (!file.is_open()) return false;
  const FreshText former = AllocateText(kFormerContentLimit + 1);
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
bool CreateDirectly(FileSystem& files, const char* path, const SettingsImage& image) {
  OpenFile file(files, files.CreateNew(path));
  return file.is_open() && FillNewFile(files, file, path, image) == Filled::Yes;
}

// The written temporary file takes the place of the existing settings file. The former
// content goes to a backup name first: whatever part of the replace fails, one of the two
// can be put back under the settings file's name, so it is never missing.
bool ReplaceExisting(FileSystem& files, const char* temporary, const char* path,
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

const SettingsImage PatchImage{kPatchBytes.data(), static_cast<std::int32_t>(kImageLength)};
const SettingsImage RestoreImage{kRestoreBytes.data(), static_cast<std::int32_t>(kImageLength)};

const char SettingsFileSuffix[] = "\\System.dat";

FreshText BuildSettingsPath(const char* directory) {
  return JoinTexts({directory, SettingsFileSuffix});
}

DWORD FileSystem::Attributes(const char* path) {
  return GetFileAttributesA(path);
}

namespace {

// Where the platform finally opens path, by long names and resolved links; empty when unknown.
bool FinalPath(const char* path, char (&final)[MAX_PATH]) {
  unique_hfile file(CreateFileA(path, FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return false;
  const DWORD length = GetFinalPathNameByHandleA(file.get(), final, MAX_PATH, FILE_NAME_NORMALIZED);
  return length > 0 && length < MAX_PATH;
}

}  // namespace

bool FileSystem::LeadsElsewhere(const char* path) {
  const std::size_t start = FileNameStart(path);
  char file[MAX_PATH], expected[MAX_PATH];
  if (start == 0 || !FinalPath(path, file)) return false;
  // Mostly the final path is the full path itself, behind "\\?\".
  const char* resolved = file;
  if (TextLength(resolved) > 4 && resolved[0] == '\\' && resolved[1] == '\\' &&
      resolved[2] == '?' && resolved[3] == '\\') {
    resolved += 4;
  }
  const DWORD full = GetFullPathNameA(path, MAX_PATH, expected, nullptr);
  if (full > 0 && full < MAX_PATH && lstrcmpiA(resolved, expected) == 0) return false;
  // Else against its folder's resolved path and its own name: a folder reached through a link,
  // a short name or another drive letter resolves the same way for both.
  FreshText folder = JoinTexts({path});
  folder.get()[start] = '\0';
  if (!FinalPath(folder.get(), expected)) return false;
  const std::size_t folderLength = TextLength(expected);
  if (folderLength + 1 + TextLength(path + start) >= MAX_PATH) return false;
  if (folderLength > 0 && expected[folderLength - 1] != '\\') lstrcatA(expected, "\\");
  lstrcatA(expected, path + start);
  return lstrcmpiA(file, expected) != 0;
}

DWORD FileSystem::TargetAttributes(const char* path) {
  unique_hfile file(CreateFileA(path, FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!file || !GetFileInformationByHandle(file.get(), &info)) return INVALID_FILE_ATTRIBUTES;
  return info.dwFileAttributes;
}

HANDLE FileSystem::CreateNew(const char* path) {
  return CreateFileA(path, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

HANDLE FileSystem::OpenExisting(const char* path) {
  return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool FileSystem::Write(HANDLE file, const void* bytes, DWORD length, DWORD* written) {
  return WriteFile(file, bytes, length, written, nullptr) != FALSE;
}

bool FileSystem::Read(HANDLE file, void* bytes, DWORD length, DWORD* read) {
  return ReadFile(file, bytes, length, read, nullptr) != FALSE;
}

bool FileSystem::Rewind(HANDLE file) {
  return SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0;
}

bool FileSystem::SetEnd(HANDLE file) {
  return SetEndOfFile(file) != FALSE;
}

bool FileSystem::Flush(HANDLE file) {
  return FlushFileBuffers(file) != FALSE;
}

bool FileSystem::Discard(HANDLE file) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) !=
         FALSE;
}

bool FileSystem::Close(HANDLE file) {
  return CloseHandle(file) != FALSE;
}

DWORD FileSystem::Replace(const char* replaced, const char* replacement, const char* backup) {
  if (ReplaceFileA(replaced, replacement, backup, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                   nullptr)) {
    return ERROR_SUCCESS;
  }
  return GetLastError();
}

DWORD FileSystem::Move(const char* from, const char* to) {
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return ERROR_SUCCESS;
  }
  return GetLastError();
}

DWORD FileSystem::Remove(const char* path) {
  return DeleteFileA(path) ? ERROR_SUCCESS : GetLastError();
}

DWORD FileSystem::Ticks() {
  return GetTickCount();
}

void FileSystem::Pause(DWORD milliseconds) {
  Sleep(milliseconds);
}

FileSystem& SystemFileSystem() {
  static FileSystem files;
  return files;
}

bool WriteBytesToFile(const char* path, const SettingsImage& image, FileSystem& files) {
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
