#include "patch/settings_file.h"
#include "patch/writer.h"

#include "base/unique_any.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Bytes(const SettingsImage& image) {
  return std::string(image.bytes, image.length);
}

// The 24 values of the settings file, line by line, as the game stores them.
std::string ExpectedImage(const char* firstValue) {
  const char* values[] = {firstValue, "0",        "0",        "1", "2", "0",   "1", "1",
                          "1",        "0.750000", "3",        "1", "0", "100", "1", "71",
                          "0",        "100",      "0.434857", "0", "0", "0",   "0", "0"};
  std::string image;
  for (const char* value : values) image += std::string(value) + "\r\n";
  return image;
}

TEST(SettingsImages, MatchTheSettingsFileLineByLine) {
  EXPECT_EQ(PatchImage.length, 91);
  EXPECT_EQ(RestoreImage.length, 91);
  EXPECT_EQ(Bytes(PatchImage), ExpectedImage("4"));
  EXPECT_EQ(Bytes(RestoreImage), ExpectedImage("0"));
}

TEST(SettingsImages, DifferOnlyInTheirFirstByte) {
  const std::string patch = Bytes(PatchImage), restore = Bytes(RestoreImage);
  EXPECT_EQ(patch.substr(0, 3), "4\r\n");
  EXPECT_EQ(restore.substr(0, 3), "0\r\n");
  EXPECT_EQ(patch.substr(1), restore.substr(1));
  EXPECT_EQ(patch.substr(88), "0\r\n");
  EXPECT_EQ(patch.substr(27, 10), "0.750000\r\n");  // line 10 starts at 27
  EXPECT_EQ(patch.substr(66, 10), "0.434857\r\n");  // line 19 starts at 66
}

const std::string kOldContent =
    "previous settings, longer than the 91 bytes of an image: " + std::string(200, 'x');

// What stands at <dir>\System.dat before the write.
enum class Before { Nothing, File, ReadOnlyFile, HiddenFile, SystemFile, Directory, HeldOpen };

struct WriteCase {
  const char* name;
  Before before;
  bool expected;
  WriteCause cause;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
  *os << c.name;
}

class WriteBytesToFileTest : public testing::TestWithParam<WriteCase> {
 protected:
  TempDir dir;
  std::string path = dir / "System.dat";
  unique_hfile holder;

  void Prepare(Before before) {
    if (before == Before::Directory) {
      CreateDirectoryA(path.c_str(), nullptr);
      return;
    }
    if (before == Before::Nothing) return;
    WriteFileBytes(path, kOldContent);
    const DWORD attributes[] = {
        0, 0, FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM, 0, 0};
    if (DWORD a = attributes[static_cast<int>(before)]) SetFileAttributesA(path.c_str(), a);
    if (before == Before::HeldOpen) {
      holder.reset(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(holder);
    }
  }
};

TEST_P(WriteBytesToFileTest, ReplacesTheFileOrLeavesItAsItWas) {
  const WriteCase& c = GetParam();
  Prepare(c.before);

  const WriteResult result = WriteBytesToFile(Wide(path).c_str(), PatchImage);
  EXPECT_EQ(result.written, c.expected);
  EXPECT_EQ(result.cause, c.cause);
  holder.reset();

  if (c.before == Before::Directory) {
    EXPECT_NE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  } else if (c.expected) {
    EXPECT_EQ(ReadFileBytes(path), Bytes(PatchImage));
  } else {
    EXPECT_EQ(ReadFileBytes(path), kOldContent);
  }
  // Nothing but the settings file is left in the directory.
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"System.dat"});
}

INSTANTIATE_TEST_SUITE_P(
    States, WriteBytesToFileTest,
    testing::Values(
        WriteCase{"CreatesAMissingFile", Before::Nothing, true, WriteCause::None},
        WriteCase{"ReplacesALongerFile", Before::File, true, WriteCause::None},
        WriteCase{"RefusesAReadOnlyFile", Before::ReadOnlyFile, false,
                  WriteCause::RefusedAttributes},
        WriteCase{"RefusesAHiddenFile", Before::HiddenFile, false, WriteCause::RefusedAttributes},
        WriteCase{"RefusesASystemFile", Before::SystemFile, false, WriteCause::RefusedAttributes},
        WriteCase{"RefusesADirectory", Before::Directory, false, WriteCause::Folder},
        WriteCase{"RefusesAFileHeldOpen", Before::HeldOpen, false, WriteCause::InUse}),
    [](const testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

TEST(WriteBytesToFile, RestoreImageAfterPatchImageLeavesTheRestoreImage) {
  TempDir dir;
  const std::string path = dir / "System.dat";
  ASSERT_TRUE(WriteBytesToFile(Wide(path).c_str(), PatchImage));
  ASSERT_TRUE(WriteBytesToFile(Wide(path).c_str(), RestoreImage));
  EXPECT_EQ(ReadFileBytes(path), Bytes(RestoreImage));
}

TEST(WriteBytesToFile, ZeroLengthLeavesAnEmptyFile) {
  TempDir dir;
  const std::string path = dir / "System.dat";
  WriteFileBytes(path, kOldContent);
  EXPECT_TRUE(WriteBytesToFile(Wide(path).c_str(), SettingsImage{"", 0}));
  EXPECT_EQ(ReadFileBytes(path), "");
}

TEST(WriteBytesToFile, MissingDirectoryCreatesNothing) {
  TempDir dir;
  const std::string missing = dir / "missing";
  const WriteResult result = WriteBytesToFile(Wide(missing + "\\System.dat").c_str(), PatchImage);
  EXPECT_FALSE(result.written);
  EXPECT_EQ(result.cause, WriteCause::NoDirectory);
  EXPECT_EQ(GetFileAttributesA(missing.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(ListDirectory(dir.path()).empty());
}

TEST(WriteBytesToFile, PathEndingInTheSuffixTwiceWritesNothing) {
  TempDir dir;
  const std::string path = dir / "System.dat";
  WriteFileBytes(path, kOldContent);
  EXPECT_FALSE(WriteBytesToFile(Wide(path + "\\System.dat").c_str(), PatchImage));
  EXPECT_EQ(ReadFileBytes(path), kOldContent);
}

// Records every call and fails the test if the file system is touched at all.
class UntouchableFileSystem : public FileSystem {
 public:
  DWORD Attributes(const wchar_t*) override { return Touched(), INVALID_FILE_ATTRIBUTES; }
  HANDLE CreateNew(const wchar_t*) override { return Touched(), INVALID_HANDLE_VALUE; }

 private:
  void Touched() { ADD_FAILURE() << "the file system was called"; }
};

TEST(WriteBytesToFile, EmptyOrNullPathCallsNothing) {
  UntouchableFileSystem files;
  EXPECT_FALSE(WriteBytesToFile(L"", PatchImage, files));
  EXPECT_FALSE(WriteBytesToFile(nullptr, PatchImage, files));
}

// The real file system, with one step made to fail once the temporary file exists; Replace
// stands for every way of putting it in place.
enum class Failing { Write, ShortWrite, Flush, Close, Replace };

class FailingFileSystem : public FileSystem {
 public:
  explicit FailingFileSystem(Failing step) : step_(step) {}
  bool Write(HANDLE file, const void* bytes, DWORD length, DWORD* written) override {
    if (step_ == Failing::Write) return false;
    if (step_ == Failing::ShortWrite) return FileSystem::Write(file, bytes, length / 2, written);
    return FileSystem::Write(file, bytes, length, written);
  }
  bool Flush(HANDLE file) override { return step_ != Failing::Flush && FileSystem::Flush(file); }
  bool Close(HANDLE file) override {
    const bool closed = FileSystem::Close(file);
    return step_ != Failing::Close && closed;
  }
  DWORD Replace(const wchar_t* replaced, const wchar_t* replacement,
                const wchar_t* backup) override {
    return step_ == Failing::Replace ? ERROR_NOT_SAME_DEVICE
                                     : FileSystem::Replace(replaced, replacement, backup);
  }
  DWORD Move(const wchar_t* from, const wchar_t* to) override {
    return step_ == Failing::Replace ? ERROR_NOT_SAME_DEVICE : FileSystem::Move(from, to);
  }

 private:
  Failing step_;
};

class FailedWriteTest : public testing::TestWithParam<Failing> {};

TEST_P(FailedWriteTest, KeepsTheFormerContentAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir / "System.dat";
  WriteFileBytes(path, kOldContent);
  FailingFileSystem files(GetParam());

  EXPECT_FALSE(WriteBytesToFile(Wide(path).c_str(), PatchImage, files));
  EXPECT_EQ(ReadFileBytes(path), kOldContent);
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"System.dat"});
}

INSTANTIATE_TEST_SUITE_P(Steps, FailedWriteTest,
                         testing::Values(Failing::Write, Failing::ShortWrite, Failing::Flush,
                                         Failing::Close, Failing::Replace));

// The directory is made by its \\?\ name, which has no length limit, so that the test can
// reach the limit of a plain path, which the program uses.
void MakeLongDirectory(const std::string& path) {
  const std::wstring wide = L"\\\\?\\" + std::wstring(path.begin(), path.end());
  ASSERT_TRUE(CreateDirectoryW(wide.c_str(), nullptr)) << path;
}

TEST(WriteBytesToFile, WritesWhereTheSettingsPathJustFitsTheLimit) {
  TempDir dir;
  const std::string suffix = "\\System.dat";
  const std::size_t longest = MAX_PATH - 1;  // without the NUL
  std::string directory = dir.path();
  while (directory.size() + suffix.size() < longest) {
    // Folders of up to 100 characters, none of them empty.
    const std::size_t room = longest - suffix.size() - directory.size();
    const std::size_t name = room > 101 ? (room == 102 ? 99 : 100) : room - 1;
    directory += '\\';
    directory.append(name, 'd');
    MakeLongDirectory(directory);
  }
  const std::string path = directory + suffix;
  ASSERT_EQ(path.size(), longest);
  WriteFileBytes(path, kOldContent);

  EXPECT_TRUE(WriteBytesToFile(Wide(path).c_str(), PatchImage));
  EXPECT_EQ(ReadFileBytes(path), Bytes(PatchImage));
  EXPECT_EQ(ListDirectory(directory), std::vector<std::string>{"System.dat"});
}

// The real file system, where the first names the writer tries for its temporary file are
// already taken by somebody's files, the way a leftover of a killed run takes one.
class TakenNamesFileSystem : public FileSystem {
 public:
  explicit TakenNamesFileSystem(std::size_t taken) : taken_(taken) {}
  HANDLE CreateNew(const wchar_t* path) override {
    tried.push_back(Utf8(path));
    if (tried.size() <= taken_) WriteFileBytes(tried.back(), "somebody's " + tried.back());
    return FileSystem::CreateNew(path);
  }
  std::vector<std::string> tried;

 private:
  std::size_t taken_;
};

struct TakenCase {
  const char* name;
  std::size_t taken;
  bool expected;
};

void PrintTo(const TakenCase& c, std::ostream* os) {
  *os << c.name;
}

class TakenNameTest : public testing::TestWithParam<TakenCase> {};

TEST_P(TakenNameTest, TriesOtherNamesAndOverwritesNone) {
  const TakenCase& c = GetParam();
  TempDir dir;
  const std::string path = dir / "System.dat";
  WriteFileBytes(path, kOldContent);
  TakenNamesFileSystem files(c.taken);

  EXPECT_EQ(WriteBytesToFile(Wide(path).c_str(), PatchImage, files).written, c.expected);
  EXPECT_EQ(ReadFileBytes(path), c.expected ? Bytes(PatchImage) : kOldContent);

  ASSERT_GT(files.tried.size(), 1u);
  std::vector<std::string> names{"System.dat"};
  for (std::size_t i = 0; i < files.tried.size(); ++i) {
    const std::string& tried = files.tried[i];
    // Beside the settings file, and no longer a path than it.
    const std::string folder = dir.path() + "\\";
    ASSERT_EQ(tried.compare(0, folder.size(), folder), 0) << tried;
    EXPECT_EQ(tried.find_first_of("\\/", folder.size()), std::string::npos) << tried;
    EXPECT_LE(tried.size(), path.size()) << tried;
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(tried, files.tried[j]);
    if (i < c.taken) {
      EXPECT_EQ(ReadFileBytes(tried), "somebody's " + tried);
      names.push_back(tried.substr(folder.size()));
    }
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(ListDirectory(dir.path()), names);
}

INSTANTIATE_TEST_SUITE_P(
    Leftovers, TakenNameTest,
    // With every name taken the settings file is written where it is.
    testing::Values(TakenCase{"ThreeNamesTaken", 3, true},
                    TakenCase{"EveryNameTaken", static_cast<std::size_t>(-1), true}),
    [](const testing::TestParamInfo<TakenCase>& info) { return info.param.name; });

// Holds a file open without sharing from another thread, as a virus scanner or the indexer
// does, and lets go after the given time, or when the test ends.
class Holder {
 public:
  Holder(const std::string& path, DWORD milliseconds)
      : file_(CreateFileW(Wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)),
        release_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
        thread_([this, milliseconds] {
          WaitForSingleObject(release_.get(), milliseconds);
          file_.reset();
        }) {
    EXPECT_TRUE(file_) << "cannot hold " << path;
  }
  ~Holder() {
    SetEvent(release_.get());
    thread_.join();
  }

 private:
  unique_hfile file_;
  unique_handle release_;
  std::thread thread_;
};

TEST(WriteBytesToFile, WaitsOutAFileHeldForAMoment) {
  TempDir dir;
  const std::string path = dir / "System.dat";
  WriteFileBytes(path, kOldContent);
  Holder scanner(path, 150);

  EXPECT_TRUE(WriteBytesToFile(Wide(path).c_str(), PatchImage));
  EXPECT_EQ(ReadFileBytes(path), Bytes(PatchImage));
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"System.dat"});
}

TEST(WriteBytesToFile, GivesUpOnAFileHeldForGoodWithinASecond) {
  TempDir dir;
  const std::string path = dir / "System.dat";
  WriteFileBytes(path, kOldContent);
  {
    Holder game(path, INFINITE);
    const DWORD start = GetTickCount();
    const WriteResult result = WriteBytesToFile(Wide(path).c_str(), PatchImage);
    EXPECT_FALSE(result.written);
    EXPECT_EQ(result.cause, WriteCause::InUse);
    const DWORD elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, 200u);
    EXPECT_LE(elapsed, 1000u);
  }
  EXPECT_EQ(ReadFileBytes(path), kOldContent);
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"System.dat"});
}

// A folder in memory whose operations fail with the codes a test gives, a given number of
// times, and whose renames behave as Windows documents them, partial failures included.
enum class Op {
  CreateTemporary,
  CreateSettings,
  Open,
  Write,
  SetEnd,
  Flush,
  Discard,
  Close,
  Replace,
  Move,
  MoveBack,  // a move from the backup name of the last replace
  Remove
};

constexpr int kForever = -1;

struct Fault {
  Op op;
  DWORD error;
  int times = kForever;
  bool renamesAnyway = false;  // a failing replace that has moved the replaced file to the backup
};

const std::wstring kFolder = L"C:\\game", kSettings = kFolder + L"\\System.dat",
                   kLinkTarget = L"D:\\saves\\System.dat";

class FakeFileSystem : public FileSystem {
 public:
  struct Entry {
    std::string bytes;
    DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
    int identity = 0;             // stands for permissions, creation time and streams
    std::wstring link = L"";      // where a symbolic link points
    DWORD links = 1;              // its names: more than one for a file with hard links
    bool removableByName = true;  // false where its own permissions keep its name
  };
  std::map<std::wstring, Entry> entries;
  std::vector<std::wstring> folders = {kFolder, L"D:\\saves"};
  std::vector<Fault> faults;
  std::vector<DWORD> pauses;
  int replaces = 0;

  void Put(const std::wstring& path, const std::string& bytes, DWORD attributes = 0) {
    entries[path] = Entry{bytes, attributes ? attributes : FILE_ATTRIBUTE_ARCHIVE, ++identities_};
  }
  std::size_t OpenHandles() const { return open_.size(); }

  DWORD Attributes(const wchar_t* path) override {
    auto entry = entries.find(path);
    if (entry != entries.end()) return entry->second.attributes;
    SetLastError(InAFolder(path) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  bool LeadsElsewhere(const wchar_t* path) override { return Resolve(path) != path; }
  DWORD TargetAttributes(const wchar_t* path) override { return Attributes(Resolve(path).c_str()); }
  DWORD LinkCount(const wchar_t* path) override { return entries.at(Resolve(path)).links; }
  bool RemovableByName(const wchar_t* path) override {
    auto entry = entries.find(path);
    return (entry == entries.end() || entry->second.removableByName) &&
           Peek(Op::Remove) != ERROR_ACCESS_DENIED;
  }
  HANDLE CreateNew(const wchar_t* path) override {
    if (Fails(path == kSettings ? Op::CreateSettings : Op::CreateTemporary)) return Invalid();
    if (!InAFolder(path)) return SetLastError(ERROR_PATH_NOT_FOUND), Invalid();
    if (entries.count(path)) return SetLastError(ERROR_FILE_EXISTS), Invalid();
    Put(path, "");
    return Opened(path);
  }
  HANDLE OpenExisting(const wchar_t* path) override {
    const std::wstring target = Resolve(path);
    if (Fails(Op::Open)) return Invalid();
    if (!entries.count(target)) return SetLastError(ERROR_FILE_NOT_FOUND), Invalid();
    return Opened(target);
  }
  bool Read(HANDLE file, void* bytes, DWORD length, DWORD* read) override {
    Handle& h = open_.at(file);
    const std::string& content = entries.at(h.path).bytes;
    *read = static_cast<DWORD>(std::min<std::size_t>(length, content.size() - h.position));
    std::copy_n(content.data() + h.position, *read, static_cast<char*>(bytes));
    h.position += *read;
    return true;
  }
  // A full disk takes half of what is asked, as a write that ran out of room halfway.
  bool Write(HANDLE file, const void* bytes, DWORD length, DWORD* written) override {
    const bool failed = Fails(Op::Write);
    Handle& h = open_.at(file);
    *written = failed ? length / 2 : length;
    std::string& content = entries.at(h.path).bytes;
    if (content.size() < h.position + *written) content.resize(h.position + *written);
    content.replace(h.position, *written, static_cast<const char*>(bytes), *written);
    h.position += *written;
    return !failed;
  }
  bool Rewind(HANDLE file) override { return open_.at(file).position = 0, true; }
  bool SetEnd(HANDLE file) override {
    if (Fails(Op::SetEnd)) return false;
    entries.at(open_.at(file).path).bytes.resize(open_.at(file).position);
    return true;
  }
  bool Flush(HANDLE) override { return !Fails(Op::Flush); }
  bool Discard(HANDLE file) override {
    if (Fails(Op::Discard)) return false;
    return open_.at(file).discard = true;
  }
  bool Close(HANDLE file) override {
    const Handle h = open_.at(file);
    open_.erase(file);
    if (h.discard) entries.erase(h.path);
    return !Fails(Op::Close);
  }
  DWORD Replace(const wchar_t* replaced, const wchar_t* replacement,
                const wchar_t* backup) override {
    ++replaces;
    backup_ = backup ? backup : L"";
    if (!entries.count(replaced) || !entries.count(replacement)) return ERROR_FILE_NOT_FOUND;
    const bool renamesAnyway = Peek(Op::Replace, true);
    const DWORD error = Failure(Op::Replace);
    // Where the former file is after a partial failure: under the backup name if one was
    // given; without one, gone (1176) or under a name of the system's choosing (1177).
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 || (error && renamesAnyway)) {
      entries[backup ? backup : kFolder + L"\\~hidden"] = entries[replaced];
      entries.erase(replaced);
    }
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT && !backup) entries.erase(replaced);
    if (error != ERROR_SUCCESS) return error;  // other codes rename nothing
    Entry former = entries[replaced];
    if (backup) entries[backup] = former;
    entries[replaced] = entries[replacement];
    entries[replaced].identity = former.identity;
    entries[replaced].attributes = former.attributes;
    entries.erase(replacement);
    return ERROR_SUCCESS;
  }
  DWORD Move(const wchar_t* from, const wchar_t* to) override {
    if (const DWORD error = Failure(from == backup_ ? Op::MoveBack : Op::Move)) return error;
    if (!entries.count(from)) return ERROR_FILE_NOT_FOUND;
    entries[to] = entries[from];
    entries.erase(from);
    return ERROR_SUCCESS;
  }
  DWORD Remove(const wchar_t* path) override {
    if (const DWORD error = Failure(Op::Remove)) return error;
    return entries.erase(path) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  }
  // Every look at the clock takes a millisecond, so a loop that never pauses still ends.
  DWORD Ticks() override { return ++clock_; }
  void Pause(DWORD milliseconds) override {
    pauses.push_back(milliseconds);
    clock_ += milliseconds;
  }

 private:
  struct Handle {
    std::wstring path;
    std::size_t position = 0;
    bool discard = false;
  };
  std::map<HANDLE, Handle> open_;
  std::wstring backup_;  // of the last replace
  std::size_t handles_ = 0;
  int identities_ = 0;
  DWORD clock_ = 100000;

  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  HANDLE Opened(const std::wstring& path) {
    const HANDLE file =
        reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x1000 + 4 * ++handles_));
    open_[file] = Handle{path};
    return file;
  }
  bool InAFolder(const std::wstring& path) const {
    const std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
    return std::find(folders.begin(), folders.end(), folder) != folders.end();
  }
  std::wstring Resolve(const std::wstring& path) const {
    auto entry = entries.find(path);
    return entry != entries.end() && !entry->second.link.empty() ? entry->second.link : path;
  }
  // The error the next call of op fails with, or whether that failure renames anyway; nothing
  // is used up.
  DWORD Peek(Op op, bool renamesAnyway = false) const {
    for (const Fault& fault : faults) {
      if (fault.op == op && fault.times != 0)
        return renamesAnyway ? fault.renamesAnyway : fault.error;
    }
    return ERROR_SUCCESS;
  }
  DWORD Failure(Op op) {
    for (Fault& fault : faults) {
      if (fault.op != op || fault.times == 0) continue;
      if (fault.times > 0) --fault.times;
      return fault.error;
    }
    return ERROR_SUCCESS;
  }
  bool Fails(Op op) {
    const DWORD error = Failure(op);
    SetLastError(error);
    return error != ERROR_SUCCESS;
  }
};

// What stands at System.dat before the write, and what is there after it.
// A link shown as a plain file is what Wine shows for a symbolic link to a file.
enum class Start {
  Missing,
  NoFolder,
  File,
  ReadOnlyFile,
  HiddenFile,
  SystemFile,
  Folder,
  HardLinked,
  Link,
  LinkShownAsFile,
  LinkToReadOnlyFile
};
enum class After { Missing, Former, Image };

struct FaultCase {
  const char* name;
  Start start;
  std::vector<Fault> faults;
  bool expected;
  After after;
  bool keepsIdentity;  // the same file as before, not a new one under its name
  WriteCause cause = WriteCause::None;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

const FaultCase kFaultCases[] = {
    {"ReplacesKeepingTheIdentity", Start::File, {}, true, After::Image, true},
    {"MovesANewFileIntoPlace", Start::Missing, {}, true, After::Image, false},
    {"AccessDeniedOnCreateWritesInPlace",
     Start::File,
     {{Op::CreateTemporary, ERROR_ACCESS_DENIED}},
     true,
     After::Image,
     true},
    {"AccessDeniedOnCreateCreatesAMissingFileDirectly",
     Start::Missing,
     {{Op::CreateTemporary, ERROR_ACCESS_DENIED}},
     true,
     After::Image,
     false},
    {"NothingCanBeCreatedForAMissingFile",
     Start::Missing,
     {{Op::CreateTemporary, ERROR_ACCESS_DENIED}, {Op::CreateSettings, ERROR_ACCESS_DENIED}},
     false,
     After::Missing,
     false,
     WriteCause::NoRights},
    {"NoRightsToCreateOrOpenKeepsTheFile",
     Start::File,
     {{Op::CreateTemporary, ERROR_ACCESS_DENIED}, {Op::Open, ERROR_ACCESS_DENIED}},
     false,
     After::Former,
     true,
     WriteCause::NoRights},
    {"NoFolderCreatesNothing",
     Start::NoFolder,
     {},
     false,
     After::Missing,
     false,
     WriteCause::NoDirectory},
    {"AReadOnlyFileIsRefused",
     Start::ReadOnlyFile,
     {},
     false,
     After::Former,
     true,
     WriteCause::RefusedAttributes},
    {"AHiddenFileIsRefused",
     Start::HiddenFile,
     {},
     false,
     After::Former,
     true,
     WriteCause::RefusedAttributes},
    {"ASystemFileIsRefused",
     Start::SystemFile,
     {},
     false,
     After::Former,
     true,
     WriteCause::RefusedAttributes},
    {"AFolderIsRefused", Start::Folder, {}, false, After::Former, true, WriteCause::Folder},
    {"DiskFullOnTheTemporaryFileWritesInPlace",
     Start::File,
     {{Op::Write, ERROR_DISK_FULL, 1}},
     true,
     After::Image,
     true},
    {"DiskFullOnEveryWriteKeepsTheFormerBytes",
     Start::File,
     {{Op::Write, ERROR_DISK_FULL}},
     false,
     After::Former,
     true,
     WriteCause::Other},
    {"DiskFullOnEveryWriteCreatesNoFile",
     Start::Missing,
     {{Op::Write, ERROR_DISK_FULL}},
     false,
     After::Missing,
     false,
     WriteCause::Other},
    {"DiskFullInPlaceOnlyPutsTheFormerBytesBack",
     Start::File,
     {{Op::CreateTemporary, ERROR_ACCESS_DENIED}, {Op::Write, ERROR_DISK_FULL, 1}},
     false,
     After::Former,
     true,
     WriteCause::Other},
    {"FlushFailingInPlacePutsTheFormerBytesBack",
     Start::File,
     {{Op::CreateTemporary, ERROR_ACCESS_DENIED}, {Op::Flush, ERROR_IO_DEVICE}},
     false,
     After::Former,
     true,
     WriteCause::Other},
    {"AccessDeniedOnReplaceWritesInPlace",
     Start::File,
     {{Op::Replace, ERROR_ACCESS_DENIED}},
     true,
     After::Image,
     true},
    {"AccessDeniedOnReplaceAndOpenKeepsTheFile",
     Start::File,
     {{Op::Replace, ERROR_ACCESS_DENIED}, {Op::Open, ERROR_ACCESS_DENIED}},
     false,
     After::Former,
     true,
     WriteCause::NoRights},
    {"ReplacedFileNotRemovableWritesInPlace",
     Start::File,
     {{Op::Replace, ERROR_UNABLE_TO_REMOVE_REPLACED}},
     true,
     After::Image,
     true},
    {"ReplacementNotMovableWritesInPlace",
     Start::File,
     {{Op::Replace, ERROR_UNABLE_TO_MOVE_REPLACEMENT}},
     true,
     After::Image,
     true},
    {"ReplacementNotMovedAfterTheBackupMovesItIntoPlace",
     Start::File,
     {{Op::Replace, ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, 1}},
     true,
     After::Image,
     false},
    {"ReplacementNotMovableAfterTheBackupPutsTheFormerFileBack",
     Start::File,
     {{Op::Replace, ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, 1}, {Op::Move, ERROR_WRITE_PROTECT, 1}},
     false,
     After::Former,
     true,
     WriteCause::Other},
    {"ReplaceUnsupportedFallsBackToAMove",
     Start::File,
     {{Op::Replace, ERROR_INVALID_FUNCTION}},
     true,
     After::Image,
     false},
    {"ReplaceAndMoveFailingKeepTheFile",
     Start::File,
     {{Op::Replace, ERROR_INVALID_FUNCTION}, {Op::Move, ERROR_NOT_SAME_DEVICE}},
     false,
     After::Former,
     true,
     WriteCause::Other},
    {"DeleteHeldForAMomentIsWaitedOut",
     Start::File,
     {{Op::Replace, ERROR_INVALID_FUNCTION},
      {Op::Move, ERROR_NOT_SAME_DEVICE},
      {Op::Remove, ERROR_SHARING_VIOLATION, 3}},
     false,
     After::Former,
     true,
     WriteCause::Other},
    {"DeleteThroughTheHandleFailingRemovesTheName",
     Start::File,
     {{Op::Write, ERROR_DISK_FULL}, {Op::Discard, ERROR_ACCESS_DENIED}},
     false,
     After::Former,
     true,
     WriteCause::Other},
    {"DeleteByNameRefusedGoesThroughTheHandle",
     Start::File,
     {{Op::Write, ERROR_DISK_FULL}, {Op::Remove, ERROR_ACCESS_DENIED}},
     false,
     After::Former,
     true,
     WriteCause::Other},
    {"DeleteOfTheBackupHeldForAMomentIsWaitedOut",
     Start::File,
     {{Op::Remove, ERROR_LOCK_VIOLATION, 2}},
     true,
     After::Image,
     true},
    // A scanner or sync client still reading the temporary file: only the settings file can
    // take the image, where it is.
    {"ReplaceRefusedForGoodWhileTheFileOpensWritesInPlace",
     Start::File,
     {{Op::Replace, ERROR_SHARING_VIOLATION}},
     true,
     After::Image,
     true},
    // The game running: it holds the settings file itself.
    {"ReplaceRefusedForGoodWhileTheFileIsHeldKeepsIt",
     Start::File,
     {{Op::Replace, ERROR_SHARING_VIOLATION}, {Op::Open, ERROR_SHARING_VIOLATION}},
     false,
     After::Former,
     true,
     WriteCause::InUse},
    {"InPlaceOpenRefusedAFewTimesIsWaitedOut",
     Start::File,
     {{Op::CreateTemporary, ERROR_ACCESS_DENIED}, {Op::Open, ERROR_SHARING_VIOLATION, 3}},
     true,
     After::Image,
     true},
    // A folder that lets files be written but no name be removed or renamed, while the
    // writer's own handle may still delete what it made.
    {"NoRemovalByNameWritesAnExistingFileInPlace",
     Start::File,
     {{Op::Remove, ERROR_ACCESS_DENIED},
      {Op::Replace, ERROR_ACCESS_DENIED},
      {Op::Move, ERROR_ACCESS_DENIED}},
     true,
     After::Image,
     true},
    {"NoRemovalByNameCreatesAMissingFileDirectly",
     Start::Missing,
     {{Op::Remove, ERROR_ACCESS_DENIED},
      {Op::Replace, ERROR_ACCESS_DENIED},
      {Op::Move, ERROR_ACCESS_DENIED}},
     true,
     After::Image,
     false},
    {"AReplaceThatMovedTheFileAwayWithAnUnexpectedCodePutsItBack",
     Start::File,
     {{Op::Replace, ERROR_IO_DEVICE, 1, true}, {Op::Move, ERROR_NOT_SAME_DEVICE}},
     false,
     After::Former,
     true,
     WriteCause::Other},
    {"AFileWithTwoNamesIsWrittenInPlace", Start::HardLinked, {}, true, After::Image, true},
    {"ALinkStaysALinkAndItsTargetIsWritten", Start::Link, {}, true, After::Image, true},
    {"ALinkShownAsAFileStaysALink", Start::LinkShownAsFile, {}, true, After::Image, true},
    {"ALinkToAReadOnlyFileIsRefused",
     Start::LinkToReadOnlyFile,
     {},
     false,
     After::Former,
     true,
     WriteCause::RefusedAttributes},
};

class WriterFaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(WriterFaultTest, LeavesTheFormerOrTheNewImageAndNoOtherFile) {
  const FaultCase& c = GetParam();
  FakeFileSystem files;
  std::wstring written = kSettings;  // where the bytes land
  std::vector<std::wstring> expectedNames;
  const std::map<Start, DWORD> plainFiles = {{Start::File, 0},
                                             {Start::HardLinked, 0},
                                             {Start::ReadOnlyFile, FILE_ATTRIBUTE_READONLY},
                                             {Start::HiddenFile, FILE_ATTRIBUTE_HIDDEN},
                                             {Start::SystemFile, FILE_ATTRIBUTE_SYSTEM},
                                             {Start::Folder, FILE_ATTRIBUTE_DIRECTORY}};
  if (plainFiles.count(c.start)) files.Put(kSettings, kOldContent, plainFiles.at(c.start));
  if (c.start == Start::HardLinked) files.entries[kSettings].links = 2;
  if (c.start == Start::NoFolder) files.folders = {};
  if (c.start == Start::Link || c.start == Start::LinkShownAsFile ||
      c.start == Start::LinkToReadOnlyFile) {
    files.Put(
        kLinkTarget, kOldContent,
        c.start == Start::LinkToReadOnlyFile ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_ARCHIVE);
    files.Put(
        kSettings, "",
        c.start == Start::LinkShownAsFile ? FILE_ATTRIBUTE_ARCHIVE : FILE_ATTRIBUTE_REPARSE_POINT);
    files.entries[kSettings].link = kLinkTarget;
    written = kLinkTarget;
    expectedNames.push_back(kLinkTarget);
  }
  const int identity = files.entries.count(written) ? files.entries[written].identity : -1;
  files.faults = c.faults;

  const WriteResult result = WriteBytesToFile(kSettings.c_str(), PatchImage, files);
  EXPECT_EQ(result.written, c.expected);
  EXPECT_EQ(result.cause, c.cause);

  if (c.after != After::Missing) expectedNames.push_back(kSettings);
  std::sort(expectedNames.begin(), expectedNames.end());
  std::vector<std::wstring> names;
  for (const auto& entry : files.entries) names.push_back(entry.first);
  EXPECT_EQ(names, expectedNames);
  if (c.after != After::Missing) {
    ASSERT_TRUE(files.entries.count(written));
    EXPECT_EQ(files.entries[written].bytes,
              c.after == After::Image ? Bytes(PatchImage) : kOldContent);
    EXPECT_EQ(files.entries[written].identity == identity, c.keepsIdentity);
  }
  if (written != kSettings) {
    EXPECT_EQ(files.entries[kSettings].link, kLinkTarget);
  }
  // A new file would have taken only this one of the file's names.
  if (c.start == Start::HardLinked) {
    EXPECT_EQ(files.replaces, 0);
  }
  EXPECT_EQ(files.OpenHandles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Faults, WriterFaultTest, testing::ValuesIn(kFaultCases),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                           return info.param.name;
                         });

// Missing rights are no lock that a wait outlasts: the player is told at once. Under Program
// Files both the new file and the open of the existing one are refused.
TEST(WriterCause, NoRightsIsToldWithoutAPause) {
  for (const bool exists : {false, true}) {
    FakeFileSystem files;
    if (exists) files.Put(kSettings, kOldContent);
    files.faults = {{Op::CreateTemporary, ERROR_ACCESS_DENIED},
                    {Op::CreateSettings, ERROR_ACCESS_DENIED},
                    {Op::Open, ERROR_ACCESS_DENIED}};

    const WriteResult result = WriteBytesToFile(kSettings.c_str(), PatchImage, files);
    EXPECT_FALSE(result.written) << exists;
    EXPECT_EQ(result.cause, WriteCause::NoRights) << exists;
    EXPECT_TRUE(files.pauses.empty()) << exists;
  }
}

// A settings file whose own permissions keep its name can take no replace: it is written where
// it is at once, not after half a second of refused replaces.
TEST(WriterCause, ASettingsFileThatCannotBeRenamedIsWrittenInPlaceWithoutAPause) {
  FakeFileSystem files;
  files.Put(kSettings, kOldContent);
  const int identity = files.entries[kSettings].identity;
  files.entries[kSettings].removableByName = false;
  files.faults = {{Op::Replace, ERROR_ACCESS_DENIED}};

  EXPECT_TRUE(WriteBytesToFile(kSettings.c_str(), PatchImage, files));
  EXPECT_EQ(files.replaces, 0);
  EXPECT_TRUE(files.pauses.empty());
  EXPECT_EQ(files.entries[kSettings].bytes, Bytes(PatchImage));
  EXPECT_EQ(files.entries[kSettings].identity, identity);
  EXPECT_EQ(files.entries.size(), 1u);
}

// A scanner or the indexer holds the file for a moment, with the codes Windows gives.
class BriefLockTest : public testing::TestWithParam<DWORD> {};

TEST_P(BriefLockTest, AReplaceRefusedAFewTimesSucceeds) {
  FakeFileSystem files;
  files.Put(kSettings, kOldContent);
  files.faults = {{Op::Replace, GetParam(), 3}};

  EXPECT_TRUE(WriteBytesToFile(kSettings.c_str(), PatchImage, files));
  EXPECT_EQ(files.replaces, 4);
  EXPECT_EQ(files.pauses.size(), 3u);
  EXPECT_EQ(files.entries[kSettings].bytes, Bytes(PatchImage));
  EXPECT_EQ(files.entries.size(), 1u);
}

TEST_P(BriefLockTest, AReplaceRefusedForGoodIsTriedABoundedNumberOfTimesWithPauses) {
  FakeFileSystem files;
  files.Put(kSettings, kOldContent);
  files.faults = {{Op::Replace, GetParam()}, {Op::Open, ERROR_SHARING_VIOLATION}};

  EXPECT_FALSE(WriteBytesToFile(kSettings.c_str(), PatchImage, files));
  EXPECT_GE(files.replaces, 3);
  EXPECT_LE(files.replaces, 20);
  // A pause between every two tries, together about half a second.
  ASSERT_EQ(files.pauses.size(), static_cast<std::size_t>(files.replaces - 1));
  DWORD paused = 0;
  for (DWORD pause : files.pauses) {
    EXPECT_GE(pause, 10u);
    paused += pause;
  }
  EXPECT_GE(paused, 300u);
  EXPECT_LE(paused, 1000u);
  EXPECT_EQ(files.entries[kSettings].bytes, kOldContent);
  EXPECT_EQ(files.entries.size(), 1u);
}

// What Windows says of a file held during a replace, and what Wine says.
INSTANTIATE_TEST_SUITE_P(Codes, BriefLockTest,
                         testing::Values(DWORD{ERROR_SHARING_VIOLATION},
                                         DWORD{ERROR_LOCK_VIOLATION}, DWORD{ERROR_ACCESS_DENIED},
                                         DWORD{ERROR_UNABLE_TO_REMOVE_REPLACED},
                                         DWORD{ERROR_UNABLE_TO_MOVE_REPLACEMENT}),
                         [](const testing::TestParamInfo<DWORD>& info) {
                           switch (info.param) {
                             case ERROR_SHARING_VIOLATION:
                               return "SharingViolation";
                             case ERROR_LOCK_VIOLATION:
                               return "LockViolation";
                             case ERROR_ACCESS_DENIED:
                               return "AccessDenied";
                             case ERROR_UNABLE_TO_REMOVE_REPLACED:
                               return "UnableToRemoveReplaced";
                             default:
                               return "UnableToMoveReplacement";
                           }
                         });

}  // namespace
