#include "patch/file_system.h"

#include "base/unique_any.h"
#include "patch/text.h"

std::size_t FileNameStart(const wchar_t* path) {
  std::size_t start = (path[0] != L'\0' && path[1] == L':') ? 2 : 0;
  for (const wchar_t* at = path; *at; ++at) {
    if (*at == L'\\' || *at == L'/') start = static_cast<std::size_t>(at - path) + 1;
  }
  return start;
}

DWORD FileSystem::Attributes(const wchar_t* path) {
  return GetFileAttributesW(path);
}

namespace {

// Where the platform finally opens path, by long names and resolved links; empty when unknown.
bool FinalPath(const wchar_t* path, wchar_t (&final)[MAX_PATH]) {
  unique_hfile file(CreateFileW(path, FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return false;
  const DWORD length = GetFinalPathNameByHandleW(file.get(), final, MAX_PATH, FILE_NAME_NORMALIZED);
  return length > 0 && length < MAX_PATH;
}

}  // namespace

bool FileSystem::LeadsElsewhere(const wchar_t* path) {
  const std::size_t start = FileNameStart(path);
  wchar_t file[MAX_PATH], expected[MAX_PATH];
  if (start == 0 || !FinalPath(path, file)) return false;
  // Mostly the final path is the full path itself, behind "\\?\".
  const wchar_t* resolved = file;
  if (TextLength(resolved) > 4 && resolved[0] == L'\\' && resolved[1] == L'\\' &&
      resolved[2] == L'?' && resolved[3] == L'\\') {
    resolved += 4;
  }
  const DWORD full = GetFullPathNameW(path, MAX_PATH, expected, nullptr);
  if (full > 0 && full < MAX_PATH && lstrcmpiW(resolved, expected) == 0) return false;
  // Else against its folder's resolved path and its own name: a folder reached through a link,
  // a short name or another drive letter resolves the same way for both.
  FreshText folder = JoinTexts({path});
  folder.get()[start] = L'\0';
  if (!FinalPath(folder.get(), expected)) return false;
  const std::size_t folderLength = TextLength(expected);
  if (folderLength + 1 + TextLength(path + start) >= MAX_PATH) return false;
  if (folderLength > 0 && expected[folderLength - 1] != L'\\') lstrcatW(expected, L"\\");
  lstrcatW(expected, path + start);
  return lstrcmpiW(file, expected) != 0;
}

DWORD FileSystem::ReparseTag(const wchar_t* path) {
  // The link itself: without FILE_FLAG_OPEN_REPARSE_POINT, CreateFile opens what a symbolic
  // link points to ("Symbolic Link Effects on File Systems Functions"), whose tag is no link's.
  // Wine shows no link's reparse attribute, so this is never asked of a link there.
  unique_hfile file(CreateFileW(
      path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  FILE_ATTRIBUTE_TAG_INFO info;
  if (!file ||
      !GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &info, sizeof info)) {
    return IO_REPARSE_TAG_SYMLINK;
  }
  return info.ReparseTag;
}

DWORD FileSystem::TargetAttributes(const wchar_t* path) {
  unique_hfile file(CreateFileW(path, FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!file || !GetFileInformationByHandle(file.get(), &info)) return INVALID_FILE_ATTRIBUTES;
  return info.dwFileAttributes;
}

DWORD FileSystem::LinkCount(const wchar_t* path) {
  unique_hfile file(CreateFileW(path, FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  // The standard information alone: the whole of GetFileInformationByHandle asks the volume
  // too, which under Wine takes several times as long.
  FILE_STANDARD_INFO info;
  if (!file || !GetFileInformationByHandleEx(file.get(), FileStandardInfo, &info, sizeof info)) {
    return 0;
  }
  return info.NumberOfLinks;
}

bool FileSystem::RemovableByName(const wchar_t* path) {
  // What deleting or renaming the file asks for: "To delete or rename a file, you must have
  // either delete permission on the file, or delete child permission in the parent directory"
  // (DeleteFile, Microsoft Learn). Wine grants this open either way.
  unique_hfile file(CreateFileW(path, DELETE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  return file || GetLastError() != ERROR_ACCESS_DENIED;
}

HANDLE FileSystem::CreateNew(const wchar_t* path) {
  // Sharing delete lets the name be renamed while the handle is open, and tried for removal.
  return CreateFileW(path, GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE FileSystem::OpenExisting(const wchar_t* path) {
  return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE FileSystem::OpenToRead(const wchar_t* path) {
  return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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

DWORD FileSystem::Replace(const wchar_t* replaced, const wchar_t* replacement,
                          const wchar_t* backup) {
  if (ReplaceFileW(replaced, replacement, backup, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                   nullptr)) {
    return ERROR_SUCCESS;
  }
  return GetLastError();
}

DWORD FileSystem::Move(const wchar_t* from, const wchar_t* to, bool replacing) {
  if (MoveFileExW(from, to, (replacing ? MOVEFILE_REPLACE_EXISTING : 0) | MOVEFILE_WRITE_THROUGH)) {
    return ERROR_SUCCESS;
  }
  return GetLastError();
}

DWORD FileSystem::Remove(const wchar_t* path) {
  return DeleteFileW(path) ? ERROR_SUCCESS : GetLastError();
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
