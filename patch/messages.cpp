/*
 * Holds the program's code page 936 texts as byte literals, and builds each failure message at
 * compile time by joining a patch or restore failure line to a cause line. Lines does the joining
 * into a std::array, so every combined text has static storage and its data() pointer can sit in
 * the two tables at the end. PatchFailedTexts and RestoreFailedTexts list their causes in the same
 * order, so one index picks the same cause in either table.
 */
#include "patch/messages.h"

#include <array>
#include <cstddef>

// The sources stay UTF-8; each literal is written as its code page 936 bytes.

// "  窗外下雨了，心情糟糕  ..."
const char MessageTitle[] =
    "  \xB4\xB0\xCD\xE2\xCF\xC2\xD3\xEA\xC1\xCB\xA3\xAC\xD0\xC4\xC7\xE9\xD4\xE3\xB8\xE2  ...";

// "请选择CF目录 务必正确选择"
const char FolderPrompt[] =
    "\xC7\xEB\xD1\xA1\xD4\xF1"
    "CF\xC4\xBF\xC2\xBC \xCE\xF1\xB1\xD8\xD5\xFD\xC8\xB7\xD1\xA1\xD4\xF1";

// "目录正确，可以进行补丁转换"
const char DirectoryOkText[] =
    "\xC4\xBF\xC2\xBC\xD5\xFD\xC8\xB7\xA3\xAC\xBF\xC9\xD2\xD4\xBD\xF8\xD0\xD0\xB2\xB9\xB6\xA1"
    "\xD7\xAA\xBB\xBB";

// "目录错误，请选择CF截图正确目录"
const char DirectoryWrongText[] =
    "\xC4\xBF\xC2\xBC\xB4\xED\xCE\xF3\xA3\xAC\xC7\xEB\xD1\xA1\xD4\xF1"
    "CF\xBD\xD8\xCD\xBC\xD5\xFD\xC8\xB7\xC4\xBF\xC2\xBC";

// "              加载补丁成功         "
const char PatchDoneText[] =
    "              \xBC\xD3\xD4\xD8\xB2\xB9\xB6\xA1\xB3\xC9\xB9\xA6         ";

// "              还原补丁成功         "
const char RestoreDoneText[] =
    "              \xBB\xB9\xD4\xAD\xB2\xB9\xB6\xA1\xB3\xC9\xB9\xA6         ";

// "加载补丁失败，System.dat无法写入"
constexpr char PatchFailedText[] =
    "\xBC\xD3\xD4\xD8\xB2\xB9\xB6\xA1\xCA\xA7\xB0\xDC\xA3\xACSystem.dat\xCE\xDE\xB7\xA8\xD0\xB4"
    "\xC8\xEB";

// "还原补丁失败，System.dat无法写入"
constexpr char RestoreFailedText[] =
    "\xBB\xB9\xD4\xAD\xB2\xB9\xB6\xA1\xCA\xA7\xB0\xDC\xA3\xACSystem.dat\xCE\xDE\xB7\xA8\xD0\xB4"
    "\xC8\xEB";

namespace {

// "System.dat正被其他程序占用，请先退出游戏再试"
constexpr char kInUse[] =
    "System.dat\xD5\xFD\xB1\xBB\xC6\xE4\xCB\xFB\xB3\xCC\xD0\xF2\xD5\xBC\xD3\xC3\xA3\xAC\xC7\xEB"
    "\xCF\xC8\xCD\xCB\xB3\xF6\xD3\xCE\xCF\xB7\xD4\xD9\xCA\xD4";

// "没有写入该目录的权限"
constexpr char kNoRights[] =
    "\xC3\xBB\xD3\xD0\xD0\xB4\xC8\xEB\xB8\xC3\xC4\xBF\xC2\xBC\xB5\xC4\xC8\xA8\xCF\xDE";

// "目录不存在"
constexpr char kNoDirectory[] = "\xC4\xBF\xC2\xBC\xB2\xBB\xB4\xE6\xD4\xDA";

// "System.dat是只读、隐藏或系统文件"
constexpr char kRefusedAttributes[] =
    "System.dat\xCA\xC7\xD6\xBB\xB6\xC1\xA1\xA2\xD2\xFE\xB2\xD8\xBB\xF2\xCF\xB5\xCD\xB3\xCE\xC4"
    "\xBC\xFE";

// "System.dat是一个文件夹"
constexpr char kFolder[] = "System.dat\xCA\xC7\xD2\xBB\xB8\xF6\xCE\xC4\xBC\xFE\xBC\xD0";

// "没有写入该目录的权限，要以管理员身份重试吗？"
constexpr char kRetryAsAdministrator[] =
    "\xC3\xBB\xD3\xD0\xD0\xB4\xC8\xEB\xB8\xC3\xC4\xBF\xC2\xBC\xB5\xC4\xC8\xA8\xCF\xDE\xA3\xAC"
    "\xD2\xAA\xD2\xD4\xB9\xDC\xC0\xED\xD4\xB1\xC9\xED\xB7\xDD\xD6\xD8\xCA\xD4\xC2\xF0\xA3\xBF";

// The first line, "\n", the second; made when the program is built.
template <std::size_t First, std::size_t Second>
constexpr std::array<char, First + Second> Lines(const char (&first)[First],
                                                 const char (&second)[Second]) {
  // Every element is written by the loops below; the empty braces are there because a constexpr
  // function's array must start initialized.
  std::array<char, First + Second> joined{};
  for (std::size_t i = 0; i + 1 < First; ++i) joined[i] = first[i];
  // The slot of first's terminating zero takes the newline, so the joined text needs no extra
  // byte: for "ab" (First 3) and "cd" (Second 3), the six chars are a, b, newline, c, d, zero.
  joined[First - 1] = '\n';
  // The copy includes second's own terminating zero, which is what makes data() a complete C
  // string.
  for (std::size_t i = 0; i < Second; ++i) joined[First + i] = second[i];
  return joined;
}

// Each array is a namespace-scope constant with static storage, which keeps the pointers stored in
// the tables below valid for the whole run.
constexpr auto kPatchInUse = Lines(PatchFailedText, kInUse);
constexpr auto kPatchNoRights = Lines(PatchFailedText, kNoRights);
constexpr auto kPatchNoDirectory = Lines(PatchFailedText, kNoDirectory);
constexpr auto kPatchRefusedAttributes = Lines(PatchFailedText, kRefusedAttributes);
constexpr auto kPatchFolder = Lines(PatchFailedText, kFolder);
constexpr auto kPatchRetry = Lines(PatchFailedText, kRetryAsAdministrator);

constexpr auto kRestoreInUse = Lines(RestoreFailedText, kInUse);
constexpr auto kRestoreNoRights = Lines(RestoreFailedText, kNoRights);
constexpr auto kRestoreNoDirectory = Lines(RestoreFailedText, kNoDirectory);
constexpr auto kRestoreRefusedAttributes = Lines(RestoreFailedText, kRefusedAttributes);
constexpr auto kRestoreFolder = Lines(RestoreFailedText, kFolder);
constexpr auto kRestoreRetry = Lines(RestoreFailedText, kRetryAsAdministrator);

}  // namespace

// Entry 0 is the failure line alone. The remaining entries add, in order, the lines for in use, no
// rights, no directory, refused attributes, folder and the administrator retry question.
const char* const PatchFailedTexts[FailureLineCount] = {PatchFailedText,
                                                        kPatchInUse.data(),
                                                        kPatchNoRights.data(),
                                                        kPatchNoDirectory.data(),
                                                        kPatchRefusedAttributes.data(),
                                                        kPatchFolder.data(),
                                                        kPatchRetry.data()};

// Same order as PatchFailedTexts, built from the restore failure line, so an index chosen for one
// table also fits this one.
const char* const RestoreFailedTexts[FailureLineCount] = {RestoreFailedText,
                                                          kRestoreInUse.data(),
                                                          kRestoreNoRights.data(),
                                                          kRestoreNoDirectory.data(),
                                                          kRestoreRefusedAttributes.data(),
                                                          kRestoreFolder.data(),
                                                          kRestoreRetry.data()};
