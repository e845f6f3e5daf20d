#include "patch/settings_file.h"
#include "patch/writer.h"

#include "base/unique_any.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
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
const std::string kShortContent = "shorter than an image";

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
  DWORD Move(const wchar_t* from, const wchar_t* to, bool replacing) override {
    return step_ == Failing::Replace ? ERROR_NOT_SAME_DEVICE
                                     : FileSystem::Move(from, to, replacing);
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

// The real file system, watched: every pause and every file created. Where a test asks, the
// replace answers as on a share that cannot replace, or no name may be removed or renamed, as
// in a folder that lets files be written but not deleted.
class WatchedFileSystem : public FileSystem {
 public:
  DWORD replaceError = ERROR_SUCCESS;
  bool namesFixed = false;
  std::vector<std::string> created;
  int pauses = 0;

  HANDLE CreateNew(const wchar_t* path) override {
    created.push_back(Utf8(path));
    return FileSystem::CreateNew(path);
  }
  bool RemovableByName(const wchar_t* path) override {
    return !namesFixed && FileSystem::RemovableByName(path);
  }
  DWORD Replace(const wchar_t* replaced, const wchar_t* replacement,
                const wchar_t* backup) override {
    if (namesFixed) return ERROR_ACCESS_DENIED;
    return replaceError ? replaceError : FileSystem::Replace(replaced, replacement, backup);
  }
  DWORD Move(const wchar_t* from, const wchar_t* to, bool replacing) override {
    return namesFixed ? ERROR_ACCESS_DENIED : FileSystem::Move(from, to, replacing);
  }
  DWORD Remove(const wchar_t* path) override {
    return namesFixed ? ERROR_ACCESS_DENIED : FileSystem::Remove(path);
  }
  void Pause(DWORD milliseconds) override {
    ++pauses;
    FileSystem::Pause(milliseconds);
  }
};

// The new file is renamed to System.dat while the writer still holds it: that needs its handle
// to share deletion. Without that the rename is refused, waited for and given up on, and the
// file is created directly instead.
TEST(WriteBytesToFile, MovesAMissingFileIntoPlaceAtOnceWhileItIsOpen) {
  TempDir dir;
  const std::string path = dir / "System.dat";
  WatchedFileSystem files;

  EXPECT_TRUE(WriteBytesToFile(Wide(path).c_str(), PatchImage, files));
  EXPECT_EQ(ReadFileBytes(path), Bytes(PatchImage));
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"System.dat"});
  EXPECT_EQ(files.pauses, 0);
  ASSERT_EQ(files.created.size(), 1u);
  EXPECT_NE(files.created[0], path);
}

// Where no name can be removed, the writer's own files go through their handles, which must
// have been opened with the right to delete; else the new file would stay beside System.dat.
TEST(WriteBytesToFile, DiscardsItsOwnFilesThroughTheirHandlesWhereNoNameCanBeRemoved) {
  TempDir dir;
  const std::string path = dir / "System.dat";
  WriteFileBytes(path, kOldContent);
  WatchedFileSystem files;
  files.namesFixed = true;

  EXPECT_TRUE(WriteBytesToFile(Wide(path).c_str(), PatchImage, files));
  EXPECT_EQ(ReadFileBytes(path), Bytes(PatchImage));
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"System.dat"});
  EXPECT_GE(files.created.size(), 1u);
  EXPECT_EQ(files.pauses, 0);
}

// Some network shares cannot replace a file: a plain rename over it takes its place.
TEST(WriteBytesToFile, RenamesOverTheFileWhereTheFileSystemCannotReplace) {
  TempDir dir;
  const std::string path = dir / "System.dat";
  WriteFileBytes(path, kOldContent);
  WatchedFileSystem files;
  files.replaceError = ERROR_INVALID_FUNCTION;

  EXPECT_TRUE(WriteBytesToFile(Wide(path).c_str(), PatchImage, files));
  EXPECT_EQ(ReadFileBytes(path), Bytes(PatchImage));
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"System.dat"});
}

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

// The real file system's own answers, which the writer's choices rest on and the fake below
// only stands in for.

// A missing System.dat is made by a move that must not replace: a System.dat that appeared
// meanwhile, a link say, is never overwritten by a new file.
TEST(SystemFileSystem, AMoveReplacesAFileThatIsThereOnlyWhenAskedTo) {
  TempDir dir;
  const std::string from = dir / "new.dat", to = dir / "System.dat", free = dir / "free.dat";
  WriteFileBytes(from, "new bytes");
  WriteFileBytes(to, kOldContent);
  FileSystem& files = SystemFileSystem();

  EXPECT_EQ(files.Move(Wide(from).c_str(), Wide(to).c_str(), false), DWORD{ERROR_ALREADY_EXISTS});
  EXPECT_EQ(ReadFileBytes(from), "new bytes");
  EXPECT_EQ(ReadFileBytes(to), kOldContent);

  EXPECT_EQ(files.Move(Wide(from).c_str(), Wide(free).c_str(), false), DWORD{ERROR_SUCCESS});
  EXPECT_EQ(files.Move(Wide(free).c_str(), Wide(to).c_str(), true), DWORD{ERROR_SUCCESS});
  EXPECT_EQ(ReadFileBytes(to), "new bytes");
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"System.dat"});
}

// Where a file cannot be opened, whether it is a link and how many names it has cannot be
// told: the answers then send the writer the careful way, a write in place, and never have a
// link or a file with other names replaced by a new file. A file that can be read is told as
// it is.
TEST(SystemFileSystem, AnswersALinkWithOtherNamesWhereItCannotTell) {
  TempDir dir;
  const std::wstring missing = Wide(dir / "missing.dat");
  const std::string plain = dir / "plain.dat", second = dir / "second.dat";
  WriteFileBytes(plain, kOldContent);
  FileSystem& files = SystemFileSystem();

  EXPECT_EQ(files.ReparseTag(missing.c_str()), DWORD{IO_REPARSE_TAG_SYMLINK});
  EXPECT_EQ(files.LinkCount(missing.c_str()), 0u);

  EXPECT_EQ(files.ReparseTag(Wide(plain).c_str()), 0u);
  EXPECT_EQ(files.LinkCount(Wide(plain).c_str()), 1u);
  ASSERT_TRUE(CreateHardLinkW(Wide(second).c_str(), Wide(plain).c_str(), nullptr));
  EXPECT_EQ(files.LinkCount(Wide(plain).c_str()), 2u);
}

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
  Attributes,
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

// The tag of a sync client's placeholder, a reparse point that is no link.
constexpr DWORD kCloudTag = 0x9000001A;

const std::wstring kFolder = L"C:\\game", kSettings = kFolder + L"\\System.dat",
                   kLinkTarget = L"D:\\saves\\System.dat";

// Every call the writer makes of its file system, for the sweep below, which makes each of
// them fail in turn.
enum class Call {
  Attributes,
  LeadsElsewhere,
  ReparseTag,
  TargetAttributes,
  LinkCount,
  RemovableByName,
  CreateNew,
  OpenExisting,
  OpenToRead,
  Read,
  Write,
  Rewind,
  SetEnd,
  Flush,
  Discard,
  Close,
  Replace,
  Move,
  Remove
};

// One fault of the sweep: the call of that number fails with error, once, or from then on
// with every call of its kind; or the process dies, or the machine loses its power, right
// after that call.
struct Injection {
  std::size_t at;
  DWORD error = ERROR_SUCCESS;
  bool forGood = false;
  bool death = false;
  bool renamesAnyway = false;  // a failing replace that has moved the replaced file away
  bool powerLost = false;
};

class FakeFileSystem : public FileSystem {
 public:
  struct Entry {
    std::string bytes;
    DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
    int identity = 0;             // stands for permissions, creation time and streams
    std::wstring link = L"";      // where a symbolic link points
    DWORD links = 1;              // its names: more than one for a file with hard links
    bool removableByName = true;  // false where its own permissions keep its name
    int file = 0;   // the file itself: a rename keeps it, a replace puts another under the name
    DWORD tag = 0;  // of a reparse point that is not a link
    // Its bytes are on the disk: written since its last flush, any of them may be lost with
    // the power, or reach the disk out of order.
    bool flushed = true;
  };
  std::map<std::wstring, Entry> entries;
  std::vector<std::wstring> folders = {kFolder, L"D:\\saves"};
  std::vector<Fault> faults;
  std::vector<DWORD> pauses;
  int replaces = 0;
  DWORD flushMs = 0;  // a slow medium: a USB stick, a network share
  // The sweep's: every call in order, its faults, and what a death or a power cut left on the
  // disk.
  std::vector<Call> calls;
  std::vector<Injection> injections;
  std::optional<std::map<std::wstring, Entry>> afterDeath;

  void Put(const std::wstring& path, const std::string& bytes, DWORD attributes = 0) {
    Entry entry;
    entry.bytes = bytes;
    entry.attributes = attributes ? attributes : FILE_ATTRIBUTE_ARCHIVE;
    entry.identity = ++identities_;
    entry.file = ++files_;
    entries[path] = entry;
  }
  std::size_t OpenHandles() const { return open_.size(); }
  // What stays on the disk when the process ends now: a file its handle was to delete goes.
  std::map<std::wstring, Entry> Surviving() const {
    std::map<std::wstring, Entry> left = entries;
    for (const auto& handle : open_) {
      if (!handle.second.discard) continue;
      for (auto entry = left.begin(); entry != left.end();) {
        entry = entry->second.file == handle.second.file ? left.erase(entry) : std::next(entry);
      }
    }
    return left;
  }
  // What the disk holds when the power goes now: every name as it is (the file system keeps
  // its names whole), a file its handle was to delete too, and of a file written since its
  // last flush no content that can be counted on.
  std::map<std::wstring, Entry> Durable() const {
    std::map<std::wstring, Entry> left = entries;
    for (auto& entry : left) {
      if (!entry.second.flushed) entry.second.bytes = "<not flushed>";
    }
    return left;
  }

  DWORD Attributes(const wchar_t* path) override {
    if (const DWORD error = Injected(Call::Attributes)) {
      return SetLastError(error), INVALID_FILE_ATTRIBUTES;
    }
    if (Fails(Op::Attributes)) return INVALID_FILE_ATTRIBUTES;
    return AttributesOf(path);
  }
  bool LeadsElsewhere(const wchar_t* path) override {
    if (Injected(Call::LeadsElsewhere)) return false;  // cannot tell
    // Only an existing target can be opened and its final path compared.
    const std::wstring target = Resolve(path);
    return target != path && entries.count(target);
  }
  DWORD ReparseTag(const wchar_t* path) override {
    if (Injected(Call::ReparseTag)) return IO_REPARSE_TAG_SYMLINK;  // cannot tell
    auto entry = entries.find(path);
    if (entry == entries.end()) return IO_REPARSE_TAG_SYMLINK;
    return entry->second.link.empty() ? entry->second.tag : IO_REPARSE_TAG_SYMLINK;
  }
  DWORD TargetAttributes(const wchar_t* path) override {
    if (const DWORD error = Injected(Call::TargetAttributes)) {
      return SetLastError(error), INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(Resolve(path));
  }
  DWORD LinkCount(const wchar_t* path) override {
    if (Injected(Call::LinkCount)) return 0;  // cannot tell
    auto entry = entries.find(Resolve(path));
    return entry == entries.end() ? 1 : entry->second.links;
  }
  bool RemovableByName(const wchar_t* path) override {
    if (const DWORD error = Injected(Call::RemovableByName)) return error != ERROR_ACCESS_DENIED;
    auto entry = entries.find(path);
    return (entry == entries.end() || entry->second.removableByName) &&
           Peek(Op::Remove) != ERROR_ACCESS_DENIED;
  }
  HANDLE CreateNew(const wchar_t* path) override {
    if (const DWORD error = Injected(Call::CreateNew)) return SetLastError(error), Invalid();
    if (Fails(path == kSettings ? Op::CreateSettings : Op::CreateTemporary)) return Invalid();
    if (!InAFolder(path)) return SetLastError(ERROR_PATH_NOT_FOUND), Invalid();
    if (entries.count(path)) return SetLastError(ERROR_FILE_EXISTS), Invalid();
    Put(path, "");
    return Opened(path, false);
  }
  HANDLE OpenExisting(const wchar_t* path) override {
    if (const DWORD error = Injected(Call::OpenExisting)) return SetLastError(error), Invalid();
    const std::wstring target = Resolve(path);
    if (Fails(Op::Open)) return Invalid();
    if (!entries.count(target)) return SetLastError(ERROR_FILE_NOT_FOUND), Invalid();
    return Opened(target, true);
  }
  HANDLE OpenToRead(const wchar_t* path) override {
    if (const DWORD error = Injected(Call::OpenToRead)) return SetLastError(error), Invalid();
    if (!entries.count(path)) return SetLastError(ERROR_FILE_NOT_FOUND), Invalid();
    return Opened(path, false);
  }
  bool Read(HANDLE file, void* bytes, DWORD length, DWORD* read) override {
    *read = 0;
    if (const DWORD error = Injected(Call::Read)) return SetLastError(error), false;
    Handle& h = open_.at(file);
    Entry* entry = EntryOf(h.file);
    if (entry == nullptr) return true;
    const std::string& content = entry->bytes;
    *read = static_cast<DWORD>(
        std::min<std::size_t>(length, content.size() - std::min(h.position, content.size())));
    std::copy_n(content.data() + h.position, *read, static_cast<char*>(bytes));
    h.position += *read;
    return true;
  }
  // A full disk of the table's takes half of what is asked, as a write that ran out of room
  // halfway. One of the sweep's takes what fits over the file's former bytes, which need no
  // room, and nothing beyond them. Other failures write nothing.
  bool Write(HANDLE file, const void* bytes, DWORD length, DWORD* written) override {
    const DWORD injected = Injected(Call::Write);
    const DWORD error = injected ? injected : Failure(Op::Write);
    Handle& h = open_.at(file);
    Entry* entry = EntryOf(h.file);
    const std::size_t size = entry ? entry->bytes.size() : 0;
    *written = error == ERROR_SUCCESS ? length : 0;
    if (error == ERROR_DISK_FULL) {
      *written =
          injected
              ? static_cast<DWORD>(std::min<std::size_t>(length, size - std::min(h.position, size)))
              : length / 2;
    }
    if (entry) {
      entry->flushed = entry->flushed && *written == 0;
      std::string& content = entry->bytes;
      if (content.size() < h.position + *written) content.resize(h.position + *written);
      content.replace(h.position, *written, static_cast<const char*>(bytes), *written);
    }
    h.position += *written;
    SetLastError(error);
    return error == ERROR_SUCCESS;
  }
  bool Rewind(HANDLE file) override {
    if (const DWORD error = Injected(Call::Rewind)) return SetLastError(error), false;
    return open_.at(file).position = 0, true;
  }
  bool SetEnd(HANDLE file) override {
    if (const DWORD error = Injected(Call::SetEnd)) return SetLastError(error), false;
    if (Fails(Op::SetEnd)) return false;
    if (Entry* entry = EntryOf(open_.at(file).file)) {
      entry->flushed = entry->flushed && entry->bytes.size() == open_.at(file).position;
      entry->bytes.resize(open_.at(file).position);
    }
    return true;
  }
  bool Flush(HANDLE file) override {
    clock_ += flushMs;
    if (const DWORD error = Injected(Call::Flush)) return SetLastError(error), false;
    if (Fails(Op::Flush)) return false;
    if (Entry* entry = EntryOf(open_.at(file).file)) entry->flushed = true;
    return true;
  }
  bool Discard(HANDLE file) override {
    if (const DWORD error = Injected(Call::Discard)) return SetLastError(error), false;
    if (Fails(Op::Discard)) return false;
    return open_.at(file).discard = true;
  }
  bool Close(HANDLE file) override {
    const DWORD error = Injected(Call::Close);
    const Handle h = open_.at(file);
    open_.erase(file);
    if (h.discard) {
      for (auto entry = entries.begin(); entry != entries.end();) {
        entry = entry->second.file == h.file ? entries.erase(entry) : std::next(entry);
      }
    }
    if (error) return SetLastError(error), false;
    return !Fails(Op::Close);
  }
  DWORD Replace(const wchar_t* replaced, const wchar_t* replacement,
                const wchar_t* backup) override {
    ++replaces;
    backup_ = backup ? backup : L"";
    const DWORD injected = Injected(Call::Replace);
    if (!injected && (!entries.count(replaced) || !entries.count(replacement))) {
      return ERROR_FILE_NOT_FOUND;
    }
    if (!injected && Held(replaced)) return ERROR_SHARING_VIOLATION;
    const bool renamesAnyway = injected ? lastRenamesAnyway_ : Peek(Op::Replace, true);
    const DWORD error = injected ? injected : Failure(Op::Replace);
    // Where the former file is after a partial failure: under the backup name if one was
    // given; without one, gone (1176) or under a name of the system's choosing (1177).
    if (entries.count(replaced) &&
        (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 || (error && renamesAnyway))) {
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
  DWORD Move(const wchar_t* from, const wchar_t* to, bool replacing) override {
    if (const DWORD error = Injected(Call::Move)) return error;
    if (const DWORD error = Failure(from == backup_ ? Op::MoveBack : Op::Move)) return error;
    if (!entries.count(from)) return ERROR_FILE_NOT_FOUND;
    if (Held(from) || Held(to)) return ERROR_SHARING_VIOLATION;
    if (!replacing && entries.count(to)) return ERROR_ALREADY_EXISTS;
    entries[to] = entries[from];
    entries.erase(from);
    return ERROR_SUCCESS;
  }
  DWORD Remove(const wchar_t* path) override {
    if (const DWORD error = Injected(Call::Remove)) return error;
    if (const DWORD error = Failure(Op::Remove)) return error;
    if (Held(path)) return ERROR_SHARING_VIOLATION;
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
    int file;
    bool exclusive;  // opened sharing nothing: the name can be neither renamed nor removed
    std::size_t position = 0;
    bool discard = false;
  };
  std::map<HANDLE, Handle> open_;
  std::wstring backup_;  // of the last replace
  std::size_t handles_ = 0;
  int identities_ = 0;
  int files_ = 0;
  DWORD clock_ = 100000;
  bool lastRenamesAnyway_ = false;

  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  HANDLE Opened(const std::wstring& path, bool exclusive) {
    const HANDLE file =
        reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x1000 + 4 * ++handles_));
    open_[file] = Handle{entries.at(path).file, exclusive};
    return file;
  }
  Entry* EntryOf(int file) {
    for (auto& entry : entries) {
      if (entry.second.file == file) return &entry.second;
    }
    return nullptr;
  }
  bool Held(const std::wstring& path) const {
    auto entry = entries.find(path);
    if (entry == entries.end()) return false;
    for (const auto& handle : open_) {
      if (handle.second.exclusive && handle.second.file == entry->second.file) return true;
    }
    return false;
  }
  DWORD AttributesOf(const std::wstring& path) const {
    auto entry = entries.find(path);
    if (entry != entries.end()) return entry->second.attributes;
    SetLastError(InAFolder(path) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  bool InAFolder(const std::wstring& path) const {
    const std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
    return std::find(folders.begin(), folders.end(), folder) != folders.end();
  }
  std::wstring Resolve(const std::wstring& path) const {
    auto entry = entries.find(path);
    return entry != entries.end() && !entry->second.link.empty() ? entry->second.link : path;
  }
  // The sweep's fault for the call now made, if it has one; a death or a power cut takes its
  // picture of the disk before the next call, which is the state right after the one it
  // follows.
  DWORD Injected(Call call) {
    const std::size_t number = calls.size();
    calls.push_back(call);
    for (const Injection& injection : injections) {
      if (injection.death || injection.powerLost) {
        if (number == injection.at + 1) afterDeath = injection.death ? Surviving() : Durable();
        continue;
      }
      if (number == injection.at ||
          (injection.forGood && number > injection.at && call == calls[injection.at])) {
        lastRenamesAnyway_ = injection.renamesAnyway;
        return injection.error;
      }
    }
    return ERROR_SUCCESS;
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
  LinkToReadOnlyFile,
  DanglingLink,  // a symbolic link to nothing, which no final path shows
  Placeholder,   // a sync client's file: a reparse point that is no link
  ShortFile      // shorter than the image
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
    // Missing when the write looks, and there by the time it is created directly: it is
    // written as the existing file it is.
    {"AFileThatAppearsBeforeTheDirectCreateIsWrittenInPlace",
     Start::File,
     {{Op::Attributes, ERROR_FILE_NOT_FOUND, 1}, {Op::CreateTemporary, ERROR_ACCESS_DENIED}},
     true,
     After::Image,
     true},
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
    // An unreachable server, a share that is gone, a drive that is not there.
    {"AnUnreachableServerIsNoFolder",
     Start::NoFolder,
     {{Op::Attributes, ERROR_BAD_NETPATH}},
     false,
     After::Missing,
     false,
     WriteCause::NoDirectory},
    {"AMissingShareIsNoFolder",
     Start::NoFolder,
     {{Op::Attributes, ERROR_BAD_NET_NAME}},
     false,
     After::Missing,
     false,
     WriteCause::NoDirectory},
    {"AMissingDriveIsNoFolder",
     Start::NoFolder,
     {{Op::Attributes, ERROR_INVALID_DRIVE}},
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
    {"ADanglingLinkStaysALink",
     Start::DanglingLink,
     {},
     false,
     After::Former,
     true,
     WriteCause::Other},
    {"APlaceholderIsReplacedAsAnyFile", Start::Placeholder, {}, true, After::Image, true},
    {"AShortFileWrittenInPlaceIsCutBackWhenItsFlushFails",
     Start::ShortFile,
     {{Op::CreateTemporary, ERROR_ACCESS_DENIED}, {Op::Flush, ERROR_IO_DEVICE}},
     false,
     After::Former,
     true,
     WriteCause::Other},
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
                                             {Start::ShortFile, 0},
                                             {Start::HardLinked, 0},
                                             {Start::DanglingLink, FILE_ATTRIBUTE_REPARSE_POINT},
                                             {Start::Placeholder, FILE_ATTRIBUTE_REPARSE_POINT},
                                             {Start::ReadOnlyFile, FILE_ATTRIBUTE_READONLY},
                                             {Start::HiddenFile, FILE_ATTRIBUTE_HIDDEN},
                                             {Start::SystemFile, FILE_ATTRIBUTE_SYSTEM},
                                             {Start::Folder, FILE_ATTRIBUTE_DIRECTORY}};
  const std::string former = c.start == Start::ShortFile ? kShortContent : kOldContent;
  if (plainFiles.count(c.start)) files.Put(kSettings, former, plainFiles.at(c.start));
  if (c.start == Start::DanglingLink) files.entries[kSettings].link = L"D:\\saves\\Gone.dat";
  if (c.start == Start::Placeholder) files.entries[kSettings].tag = kCloudTag;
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
  const std::wstring link = files.entries.count(kSettings) ? files.entries[kSettings].link : L"";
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
    EXPECT_EQ(files.entries[written].bytes, c.after == After::Image ? Bytes(PatchImage) : former);
    EXPECT_EQ(files.entries[written].identity == identity, c.keepsIdentity);
  }
  // A link stays one.
  if (!link.empty()) {
    EXPECT_EQ(files.entries[kSettings].link, link);
  }
  // A new file would have taken only this one of the file's names.
  if (c.start == Start::HardLinked) {
    EXPECT_EQ(files.replaces, 0);
  }
  // Its content is its own: it takes the replace, which no sync client's reading refuses.
  if (c.start == Start::Placeholder) {
    EXPECT_EQ(files.replaces, 1);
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

// After a replace that left the former file under the backup name, the new file takes the
// settings file's name at once: nothing waits on the former file, which a scanner may be
// reading just after its rename.
TEST(WriterPartialReplace, TheNewFileGoesInWithoutWaitingOnTheFormerOne) {
  FakeFileSystem files;
  files.Put(kSettings, kOldContent);
  files.faults = {{Op::Replace, ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, 1},
                  {Op::MoveBack, ERROR_SHARING_VIOLATION}};

  EXPECT_TRUE(WriteBytesToFile(kSettings.c_str(), PatchImage, files));
  EXPECT_EQ(files.entries[kSettings].bytes, Bytes(PatchImage));
  EXPECT_EQ(files.entries.size(), 1u);
  EXPECT_TRUE(files.pauses.empty());
}

// The replace is held until the write's wait is nearly spent and then leaves the former file
// under the backup name; the new file is held for good, so the wait runs out, and the former
// one for a moment after that. The put-back's own wait brings the former file back by a
// rename, the same file with its permissions, creation time, streams and other names, not a
// copy of its bytes.
TEST(WriterPartialReplace, TheFormerFileComesBackByARenameAfterTheWriteHasSpentItsWait) {
  FakeFileSystem files;
  files.Put(kSettings, kOldContent);
  const FakeFileSystem::Entry former = files.entries[kSettings];
  files.faults = {{Op::Replace, ERROR_SHARING_VIOLATION, 9},
                  {Op::Replace, ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, 1},
                  {Op::Move, ERROR_SHARING_VIOLATION},
                  {Op::MoveBack, ERROR_SHARING_VIOLATION, 3}};

  const WriteResult result = WriteBytesToFile(kSettings.c_str(), PatchImage, files);
  EXPECT_FALSE(result.written);
  EXPECT_EQ(result.cause, WriteCause::InUse);
  ASSERT_EQ(files.entries.size(), 1u);
  ASSERT_TRUE(files.entries.count(kSettings));
  EXPECT_EQ(files.entries[kSettings].bytes, kOldContent);
  EXPECT_EQ(files.entries[kSettings].file, former.file);
  EXPECT_EQ(files.entries[kSettings].identity, former.identity);
}

// Every name beside System.dat that the writer looks at before taking it is somebody else's
// file, whose attributes nobody may read.
class StrangersFileSystem : public FakeFileSystem {
 public:
  std::map<std::wstring, std::string> strangers;  // and their bytes

  DWORD Attributes(const wchar_t* path) override {
    if (path != kSettings && !entries.count(path)) {
      strangers[path] = "somebody's " + Utf8(path);
      Put(path, strangers[path]);
    }
    if (strangers.count(path)) return SetLastError(ERROR_ACCESS_DENIED), INVALID_FILE_ATTRIBUTES;
    return FakeFileSystem::Attributes(path);
  }
};

// A name whose attributes cannot be read may well be taken: none is used for the former file's
// backup, so the replace overwrites no file that is not the writer's.
TEST(WriterBackup, NoNameWhoseAttributesCannotBeReadIsTakenAsFree) {
  StrangersFileSystem files;
  files.Put(kSettings, kOldContent);

  EXPECT_TRUE(WriteBytesToFile(kSettings.c_str(), PatchImage, files));
  EXPECT_EQ(files.entries[kSettings].bytes, Bytes(PatchImage));
  ASSERT_FALSE(files.strangers.empty());
  for (const auto& [name, bytes] : files.strangers) {
    ASSERT_TRUE(files.entries.count(name)) << Utf8(name);
    EXPECT_EQ(files.entries[name].bytes, bytes) << Utf8(name);
  }
  EXPECT_EQ(files.entries.size(), files.strangers.size() + 1);
  EXPECT_EQ(files.OpenHandles(), 0u);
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

// The wait starts at the first lock: a slow flush before it takes none of its time.
TEST_P(BriefLockTest, AReplaceRefusedAFewTimesAfterASlowFlushSucceeds) {
  FakeFileSystem files;
  files.Put(kSettings, kOldContent);
  files.flushMs = 1000;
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

// The fault sweep: the write is made once for each start state, recording every call it makes
// of the file system; then once more for each of those calls and each fault that call can
// meet, and once each for a death of the process and a cut of the power right after each. The
// invariants are checked after every run.
enum class SweepStart { NoFile, File, ReadOnlyFile, HardLinked, SymbolicLink, Placeholder };
const char* const kSweepStartNames[] = {"no file",          "a file",
                                        "a read-only file", "a file with two hard links",
                                        "a symbolic link",  "a placeholder"};

const char* const kCallNames[] = {"Attributes", "LeadsElsewhere",
                                  "ReparseTag", "TargetAttributes",
                                  "LinkCount",  "RemovableByName",
                                  "CreateNew",  "OpenExisting",
                                  "OpenToRead", "Read",
                                  "Write",      "Rewind",
                                  "SetEnd",     "Flush",
                                  "Discard",    "Close",
                                  "Replace",    "Move",
                                  "Remove"};

// The codes the platform gives for each call. Where a call answers no code, one fault stands
// for its "cannot tell" answer; RemovableByName tells a refusal apart from anything else.
const std::map<Call, std::vector<DWORD>> kSweepCodes = {
    {Call::Attributes, {ERROR_ACCESS_DENIED, ERROR_NETNAME_DELETED, ERROR_FILE_NOT_FOUND}},
    {Call::LeadsElsewhere, {ERROR_ACCESS_DENIED}},
    {Call::ReparseTag, {ERROR_ACCESS_DENIED}},
    {Call::TargetAttributes, {ERROR_ACCESS_DENIED, ERROR_NETNAME_DELETED, ERROR_FILE_NOT_FOUND}},
    {Call::LinkCount, {ERROR_ACCESS_DENIED}},
    {Call::RemovableByName, {ERROR_SHARING_VIOLATION, ERROR_ACCESS_DENIED}},
    {Call::CreateNew,
     {ERROR_SHARING_VIOLATION, ERROR_ACCESS_DENIED, ERROR_DISK_FULL, ERROR_NETNAME_DELETED,
      ERROR_PATH_NOT_FOUND}},
    {Call::OpenExisting,
     {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_ACCESS_DENIED, ERROR_NETNAME_DELETED,
      ERROR_FILE_NOT_FOUND}},
    {Call::OpenToRead, {ERROR_SHARING_VIOLATION, ERROR_ACCESS_DENIED, ERROR_NETNAME_DELETED}},
    {Call::Read, {ERROR_LOCK_VIOLATION, ERROR_NETNAME_DELETED}},
    {Call::Write, {ERROR_DISK_FULL, ERROR_LOCK_VIOLATION, ERROR_NETNAME_DELETED}},
    {Call::Rewind, {ERROR_NETNAME_DELETED}},
    {Call::SetEnd, {ERROR_DISK_FULL, ERROR_NETNAME_DELETED}},
    {Call::Flush, {ERROR_DISK_FULL, ERROR_NETNAME_DELETED}},
    {Call::Discard, {ERROR_ACCESS_DENIED, ERROR_NETNAME_DELETED}},
    {Call::Close, {ERROR_DISK_FULL, ERROR_NETNAME_DELETED}},
    {Call::Replace,
     {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_ACCESS_DENIED, ERROR_DISK_FULL,
      ERROR_UNABLE_TO_REMOVE_REPLACED, ERROR_UNABLE_TO_MOVE_REPLACEMENT,
      ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, ERROR_NETNAME_DELETED, ERROR_FILE_NOT_FOUND}},
    {Call::Move,
     {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_ACCESS_DENIED, ERROR_DISK_FULL,
      ERROR_NETNAME_DELETED, ERROR_FILE_NOT_FOUND}},
    // A name that is there is not reported missing by a removal.
    {Call::Remove, {ERROR_SHARING_VIOLATION, ERROR_ACCESS_DENIED, ERROR_NETNAME_DELETED}},
};

// What the player is to be told of each code that ends a write.
WriteCause ExpectedCause(DWORD error) {
  switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
      return WriteCause::InUse;
    case ERROR_ACCESS_DENIED:
      return WriteCause::NoRights;
    case ERROR_PATH_NOT_FOUND:
      return WriteCause::NoDirectory;
    default:
      return WriteCause::Other;
  }
}

// One start state on the fake disk, and what the write must keep of it.
struct SweepDisk {
  FakeFileSystem files;
  std::optional<std::string> former;  // nothing for a missing file
  std::wstring holder = kSettings;    // the name whose file holds the settings
  int file = 0;                       // that file, where the write must keep it: links
  std::map<std::wstring, FakeFileSystem::Entry> outside;  // everything outside the folder

  explicit SweepDisk(SweepStart start) {
    switch (start) {
      case SweepStart::NoFile:
        break;
      case SweepStart::File:
        files.Put(kSettings, kOldContent);
        break;
      case SweepStart::ReadOnlyFile:
        files.Put(kSettings, kOldContent, FILE_ATTRIBUTE_READONLY);
        break;
      case SweepStart::HardLinked:
        files.Put(kSettings, kOldContent);
        files.entries[kSettings].links = 2;
        file = files.entries[kSettings].file;
        break;
      case SweepStart::SymbolicLink:
        // Shorter than the image: a write in place that fails must cut the file again.
        files.Put(kLinkTarget, kShortContent);
        files.Put(kSettings, "", FILE_ATTRIBUTE_REPARSE_POINT);
        files.entries[kSettings].link = kLinkTarget;
        holder = kLinkTarget;
        file = files.entries[kLinkTarget].file;
        break;
      case SweepStart::Placeholder:
        // A sync client's file whose content is on the disk: a reparse point, not a link.
        files.Put(kSettings, kOldContent, FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE);
        files.entries[kSettings].tag = kCloudTag;
        break;
    }
    if (files.entries.count(holder)) former = files.entries[holder].bytes;
    for (const auto& entry : files.entries) {
      if (!InTheFolder(entry.first)) outside.insert(entry);
    }
  }
  static bool InTheFolder(const std::wstring& path) {
    return path.compare(0, kFolder.size() + 1, kFolder + L"\\") == 0;
  }
  static bool WritersOwn(const std::wstring& path) {
    return InTheFolder(path) && path[kFolder.size() + 1] == L'~';
  }

  // What every name of the settings file holds, or nothing where System.dat is missing or has
  // stopped being what it was (a link that is no longer one, a hard link split from its other
  // name, which then keeps the former bytes).
  std::optional<std::string> Held(const std::map<std::wstring, FakeFileSystem::Entry>& disk) const {
    auto settings = disk.find(kSettings);
    if (settings == disk.end()) return std::nullopt;
    if (holder != kSettings && settings->second.link != holder) return "<no longer a link>";
    auto held = disk.find(holder);
    if (held == disk.end()) return std::nullopt;
    if (file != 0 && held->second.file != file) return "<split from its other names>";
    return held->second.bytes;
  }

  // The invariants broken after a run that ended with result.
  std::vector<std::string> Broken(const WriteResult& result, const std::vector<Injection>& faults,
                                  const WriteResult& unfaulted) const {
    std::vector<std::string> broken;
    const std::map<std::wstring, FakeFileSystem::Entry>& disk = files.entries;
    const std::optional<std::string> held = Held(disk);
    if (result.written != (held == Bytes(PatchImage))) {
      broken.push_back("true if and only if System.dat holds the image");
    }
    if (!result.written && held != former) {
      broken.push_back("false: System.dat holds its former bytes, or is still missing");
    }
    if (former && !disk.count(kSettings))
      broken.push_back("an existing System.dat is never missing");
    bool removalRefusedForGood = false, causeOfAFault = false;
    for (const Injection& fault : faults) {
      removalRefusedForGood |= fault.forGood && files.calls.at(fault.at) == Call::Remove;
      causeOfAFault |= result.cause == ExpectedCause(fault.error);
    }
    for (const auto& entry : disk) {
      if (InTheFolder(entry.first) && entry.first != kSettings && !removalRefusedForGood) {
        broken.push_back("no file left beside it: " + Utf8(entry.first));
      }
    }
    if (!Outside(disk)) broken.push_back("nothing outside the folder touched");
    if (result.written != (result.cause == WriteCause::None)) {
      broken.push_back("a cause exactly on failure");
    } else if (!result.written && result.cause != unfaulted.cause && !causeOfAFault) {
      broken.push_back("the cause of the fault that ended the write");
    }
    return broken;
  }

  // After a death or a power cut: the former or the new content in the folder, under
  // System.dat or a name of the writer's own.
  std::vector<std::string> BrokenAfterDeath(
      const std::map<std::wstring, FakeFileSystem::Entry>& disk, const std::string& after) const {
    std::vector<std::string> broken;
    const std::optional<std::string> held = Held(disk);
    bool kept = !former || held == former || held == Bytes(PatchImage);
    for (const auto& entry : disk) {
      if (WritersOwn(entry.first) &&
          (entry.second.bytes == former || entry.second.bytes == Bytes(PatchImage))) {
        kept = true;
      }
    }
    if (!kept) broken.push_back(after + ", the former or the new content in the folder");
    if (!Outside(disk)) broken.push_back("nothing outside the folder touched");
    return broken;
  }

  // Outside the folder only the file a link leads to may change, and only in its bytes.
  bool Outside(const std::map<std::wstring, FakeFileSystem::Entry>& disk) const {
    std::size_t count = 0;
    for (const auto& entry : disk) {
      if (InTheFolder(entry.first)) continue;
      ++count;
      auto before = outside.find(entry.first);
      if (before == outside.end() || before->second.file != entry.second.file ||
          before->second.attributes != entry.second.attributes ||
          (entry.first != holder && before->second.bytes != entry.second.bytes)) {
        return false;
      }
    }
    return count == outside.size();
  }
};

std::string Describe(SweepStart start, const std::vector<Call>& calls,
                     const std::vector<Injection>& faults) {
  std::string text = kSweepStartNames[static_cast<int>(start)];
  for (const Injection& fault : faults) {
    text += ", call " + std::to_string(fault.at) + " (" +
            kCallNames[static_cast<int>(calls.at(fault.at))] + ")";
    if (fault.death) {
      text += ": the process dies after it";
    } else if (fault.powerLost) {
      text += ": the power is lost after it";
    } else {
      text += (fault.forGood ? " fails for good with " : " fails once with ") +
              std::to_string(fault.error) + (fault.renamesAnyway ? ", having moved it away" : "");
    }
  }
  return text;
}

// Every fault each call from the given one on can meet, and a death and a power cut right after
// it. A replace may also fail with an unexpected code after it has moved the replaced file
// away.
std::vector<Injection> FaultsFor(const std::vector<Call>& calls, std::size_t from) {
  std::vector<Injection> faults;
  for (std::size_t at = from; at < calls.size(); ++at) {
    for (const DWORD error : kSweepCodes.at(calls[at])) {
      faults.push_back({at, error, false, false});
      faults.push_back({at, error, true, false});
    }
    if (calls[at] == Call::Replace)
      faults.push_back({at, ERROR_NETNAME_DELETED, false, false, true});
    faults.push_back({at, ERROR_SUCCESS, false, true});
    faults.push_back({at, ERROR_SUCCESS, false, false, false, true});
  }
  return faults;
}

// A fault after which the disk is neither as before nor as after: the sweep then goes on with
// a second fault on every later call.
bool Partial(const Injection& fault) {
  return fault.renamesAnyway || fault.error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
}

class Sweep {
 public:
  int runs = 0, brokenRuns = 0, calls = 0;
  int byFaults[3] = {};  // runs with no fault, one, and a second after a partial replace
  int deaths = 0, powerCuts = 0;
  std::map<std::string, int> brokenInvariants;

  // Runs the write from start with faults; the calls it made come back in calls.
  void Run(SweepStart start, const std::vector<Injection>& injected, const WriteResult& unfaulted,
           std::vector<Call>* calls) {
    SweepDisk disk(start);
    disk.files.injections = injected;
    const WriteResult result = WriteBytesToFile(kSettings.c_str(), PatchImage, disk.files);
    if (calls) *calls = disk.files.calls;
    ++runs;
    std::vector<std::string> broken;
    if (!injected.empty() && injected.back().death) {
      ++deaths;
      broken = disk.BrokenAfterDeath(
          disk.files.afterDeath ? *disk.files.afterDeath : disk.files.Surviving(), "after a death");
    } else if (!injected.empty() && injected.back().powerLost) {
      ++powerCuts;
      broken = disk.BrokenAfterDeath(
          disk.files.afterDeath ? *disk.files.afterDeath : disk.files.Durable(),
          "after a power cut");
    } else {
      ++byFaults[injected.size()];
      broken = disk.Broken(result, injected, unfaulted);
    }
    if (disk.files.OpenHandles() != 0) broken.push_back("every handle closed");
    if (broken.empty()) return;
    ++brokenRuns;
    const std::string what = Describe(start, disk.files.calls, injected);
    for (const std::string& invariant : broken) {
      if (++brokenInvariants[invariant.substr(0, invariant.find(':'))] <= 3) {
        ADD_FAILURE() << what << ": " << invariant;
      }
    }
  }
};

TEST(WriterFaultSweep, EveryFaultOfEveryCallKeepsTheInvariants) {
  const DWORD begun = GetTickCount();
  Sweep sweep;
  const SweepStart starts[] = {SweepStart::NoFile,       SweepStart::File,
                               SweepStart::ReadOnlyFile, SweepStart::HardLinked,
                               SweepStart::SymbolicLink, SweepStart::Placeholder};
  for (const SweepStart start : starts) {
    SweepDisk unfaulted(start);
    const WriteResult expected = WriteBytesToFile(kSettings.c_str(), PatchImage, unfaulted.files);
    sweep.Run(start, {}, expected, nullptr);
    sweep.calls += static_cast<int>(unfaulted.files.calls.size());
    for (const Injection& first : FaultsFor(unfaulted.files.calls, 0)) {
      std::vector<Call> calls;
      sweep.Run(start, {first}, expected, &calls);
      if (!Partial(first)) continue;
      for (const Injection& second : FaultsFor(calls, first.at + 1)) {
        sweep.Run(start, {first, second}, expected, nullptr);
      }
    }
  }
  const DWORD elapsed = GetTickCount() - begun;
  std::printf(
      "fault sweep: %zu start states, whose writes make %d calls; %d runs: %d without a "
      "fault, %d with one, %d with a second after a partial replace, %d with a death and %d "
      "with a power cut after a call; %d broke an invariant; %lu ms\n",
      std::size(starts), sweep.calls, sweep.runs, sweep.byFaults[0], sweep.byFaults[1],
      sweep.byFaults[2], sweep.deaths, sweep.powerCuts, sweep.brokenRuns,
      static_cast<unsigned long>(elapsed));
  for (const auto& invariant : sweep.brokenInvariants) {
    std::printf("  %5d x %s\n", invariant.second, invariant.first.c_str());
  }
  EXPECT_EQ(sweep.brokenRuns, 0);
  EXPECT_LT(elapsed, 5000u);
}

}  // namespace
