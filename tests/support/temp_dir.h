#pragma once

// Real files under Wine's temp folder, one fresh directory per test. Paths are UTF-8 and reach
// the platform through the W functions, so any name works whatever the code page.

#include <optional>
#include <string>
#include <vector>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

 private:
  std::string path_;
};

// The whole content of a file, or nothing when it cannot be opened.
std::optional<std::string> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
// Names in a directory, without "." and "..", sorted.
std::vector<std::string> ListDirectory(const std::string& path);
void RemoveTree(const std::string& path);
bool MakeDirectory(const std::string& path);
// GetFileAttributesW of the path.
unsigned long Attributes(const std::string& path);

// UTF-8 and UTF-16, both ways.
std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);
