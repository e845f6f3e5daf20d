/*
 * Converts between UTF-8 and UTF-16 and wraps the platform's wide file functions with UTF-8 paths
 * for tests. TempDir makes a fresh directory under the user's temp path, named by process id and a
 * per-process counter. It clears any leftover of that name first, and its destructor removes the
 * whole tree through RemoveTree.
 */
#include "tests/support/temp_dir.h"

#include "base/unique_any.h"

#include <windows.h>

#include <algorithm>
#include <stdexcept>

// Each UTF-8 byte gives at most one UTF-16 unit, so utf8.size() units are enough; a failed
// conversion yields an empty string.
std::wstring Wide(const std::string& utf8) {
  std::wstring wide(utf8.size(), L'\0');
  wide.resize(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                  wide.data(), static_cast<int>(wide.size())));
  return wide;
}

// A UTF-16 unit needs at most 3 UTF-8 bytes, so 4 per unit is enough.
std::string Utf8(const std::wstring& wide) {
  std::string utf8(wide.size() * 4, '\0');
  utf8.resize(WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                  utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr));
  return utf8;
}

TempDir::TempDir() {
  static int counter = 0;
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  // The temp path ends with a backslash; process 412's second TempDir gets a name ending in
  // "hdpatch-test-412-2".
  path_ = Utf8(base) + "hdpatch-test-" + std::to_string(GetCurrentProcessId()) + "-" +
          std::to_string(++counter);
  RemoveTree(path_);
  if (!MakeDirectory(path_)) throw std::runtime_error("no temp dir");
}

TempDir::~TempDir() {
  RemoveTree(path_);
}

// Shares reading and writing, so files that others hold open can still be read. nullopt means the
// file could not be opened, unlike an empty file's "". A read error returns the bytes read so far.
std::optional<std::string> ReadFileBytes(const std::string& path) {
  unique_hfile file(CreateFileW(Wide(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr));
  if (!file) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
    bytes.append(buffer, read);
  }
  return bytes;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  unique_hfile file(CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (!file ||
      !WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    throw std::runtime_error("cannot write " + path);
  }
}

// Names are sorted, without "." and ".."; a missing directory gives an empty list.
std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  unique_hfind search(FindFirstFileW(Wide(path + "\\*").c_str(), &found));
  if (!search) return names;
  do {
    const std::string name = Utf8(found.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(search.get(), &found));
  std::sort(names.begin(), names.end());
  return names;
}

void RemoveTree(const std::string& path) {
  const std::wstring wide = Wide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // Clearing the attributes lets read-only entries be deleted. A directory that is a reparse point
  // is removed as a link, without walking into its target. Failures are ignored.
  SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    for (const std::string& name : ListDirectory(path)) RemoveTree(path + "\\" + name);
    RemoveDirectoryW(wide.c_str());
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    RemoveDirectoryW(wide.c_str());
  } else {
    DeleteFileW(wide.c_str());
  }
}

// False when the path already exists or its parent is missing.
bool MakeDirectory(const std::string& path) {
  return CreateDirectoryW(Wide(path).c_str(), nullptr) != FALSE;
}

// INVALID_FILE_ATTRIBUTES when the path does not exist.
unsigned long Attributes(const std::string& path) {
  return GetFileAttributesW(Wide(path).c_str());
}
