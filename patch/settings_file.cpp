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

struct TemporaryFile {
  FreshText path;
  unique_hfile file;
};

TemporaryFile CreateTemporaryFile(FileSystem& files, const char* path) {
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    FreshText temporary = TemporaryPathFor(path, TemporaryNumber(attempt));
    unique_hfile file(files.CreateNew(temporary.get()));
    if (file) return {std::move(temporary), std::move(file)};
    if (files.Attributes(temporary.get()) == INVALID_FILE_ATTRIBUTES) break;  // not taken
  }
  return {};
}

// Virus scanners and the indexer open a file for a moment right after it is written, or
// while it is being replaced. Such a lock is waited out; a file held for good (the game
// running) is given up on after this long.
constexpr DWORD kReplaceWaitMs = 500;
constexpr DWORD kReplaceRetryMs = 50;

bool IsBriefLock(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_ACCESS_DENIED;
}

bool ReplaceWaitingOutLocks(FileSystem& files, const char* from, const char* to) {
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD error = files.Replace(from, to);
    if (error == ERROR_SUCCESS) return true;
    if (!IsBriefLock(error) || GetTickCount() - start >= kReplaceWaitMs) return false;
    Sleep(kReplaceRetryMs);
  }
}

bool WriteAll(FileSystem& files, HANDLE file, const SettingsImage& image) {
  if (image.length <= 0) return true;
  DWORD written = 0;
  const DWORD length = static_cast<DWORD>(image.length);
  return files.Write(file, image.bytes, length, &written) && written == length;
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

HANDLE FileSystem::CreateNew(const char* path) {
  return CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool FileSystem::Write(HANDLE file, const void* bytes, DWORD length, DWORD* written) {
  return WriteFile(file, bytes, length, written, nullptr) != FALSE;
}

bool FileSystem::Flush(HANDLE file) {
  return FlushFileBuffers(file) != FALSE;
}

bool FileSystem::Close(HANDLE file) {
  return CloseHandle(file) != FALSE;
}

DWORD FileSystem::Replace(const char* from, const char* to) {
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return ERROR_SUCCESS;
  }
  return GetLastError();
}

bool FileSystem::Remove(const char* path) {
  return DeleteFileA(path) != FALSE;
}

FileSystem& SystemFileSystem() {
  static FileSystem files;
  return files;
}

bool WriteBytesToFile(const char* path, const SettingsImage& image, FileSystem& files) {
  if (IsEmptyText(path)) return false;

  const DWORD attributes = files.Attributes(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kRefusedAttributes)) return false;

  TemporaryFile temporary = CreateTemporaryFile(files, path);
  if (!temporary.file) return false;

  const bool written = WriteAll(files, temporary.file.get(), image) &&
                       files.Flush(temporary.file.get()) && files.Close(temporary.file.release());
  if (written && ReplaceWaitingOutLocks(files, temporary.path.get(), path)) return true;

  temporary.file.reset();
  files.Remove(temporary.path.get());
  return false;
}
