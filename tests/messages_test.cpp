/*
 * Checks the message texts: each byte string must equal the conversion of its UTF-8 text to code
 * page 936, with its expected byte count. Each failure-message table must also hold, at NoLine,
 * the one-line failure text alone. MessageBoxType adds the task-modal flag 0x2000 to a style,
 * unless the style already asks for a system-modal box.
 */
#include "patch/messages.h"
#include "patch/platform.h"
#include "patch/text.h"

#include "tests/support/message_box_watcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct LiteralCase {
  const char* name;
  const char* literal;
  std::string utf8;  // the text as the program's users read it
  // Byte count of the code page 936 literal, without its NUL; each Chinese character takes two
  // bytes.
  std::size_t length;
};

// gtest prints a failing parameter with this, so a case shows its name rather than its raw bytes.
void PrintTo(const LiteralCase& c, std::ostream* os) {
  *os << c.name;
}

class LiteralTest : public testing::TestWithParam<LiteralCase> {};

// The bytes come from an independent conversion of the UTF-8 text to code page 936.
TEST_P(LiteralTest, IsTheCodePage936TextWithItsLength) {
  const LiteralCase& c = GetParam();
  // On failure, the literal is also shown decoded back to UTF-8, so the two texts can be read side
  // by side.
  EXPECT_EQ(std::string(c.literal), AnsiFromUtf8(c.utf8)) << Utf8FromAnsi(c.literal);
  // For MessageTitle: 2 spaces, 10 two-byte characters, 2 spaces and 3 dots give 2+20+2+3 = 27.
  EXPECT_EQ(std::strlen(c.literal), c.length);
}

// The last argument names each instance after its case, so a failure points at the message by
// name.
INSTANTIATE_TEST_SUITE_P(
    Messages, LiteralTest,
    testing::Values(
        LiteralCase{"MessageTitle", MessageTitle, "  窗外下雨了，心情糟糕  ...", 27},
        LiteralCase{"FolderPrompt", FolderPrompt, "请选择CF目录 务必正确选择", 25},
        LiteralCase{"DirectoryOkText", DirectoryOkText, "目录正确，可以进行补丁转换", 26},
        LiteralCase{"DirectoryWrongText", DirectoryWrongText, "目录错误，请选择CF截图正确目录", 30},
        LiteralCase{"PatchDoneText", PatchDoneText, "              加载补丁成功         ", 35},
        LiteralCase{"RestoreDoneText", RestoreDoneText, "              还原补丁成功         ", 35},
        LiteralCase{"PatchFailedText", PatchFailedText, "加载补丁失败，System.dat无法写入", 32},
        LiteralCase{"RestoreFailedText", RestoreFailedText, "还原补丁失败，System.dat无法写入", 32},
        LiteralCase{
            "PatchInUse", PatchFailedTexts[InUseLine],
            "加载补丁失败，System.dat无法写入\nSystem.dat正被其他程序占用，请先退出游戏再试", 77},
        LiteralCase{"PatchNoRights", PatchFailedTexts[NoRightsLine],
                    "加载补丁失败，System.dat无法写入\n没有写入该目录的权限", 53},
        LiteralCase{"PatchNoDirectory", PatchFailedTexts[NoDirectoryLine],
                    "加载补丁失败，System.dat无法写入\n目录不存在", 43},
        LiteralCase{"PatchRefusedAttributes", PatchFailedTexts[RefusedAttributesLine],
                    "加载补丁失败，System.dat无法写入\nSystem.dat是只读、隐藏或系统文件", 65},
        LiteralCase{"PatchFolder", PatchFailedTexts[FolderLine],
                    "加载补丁失败，System.dat无法写入\nSystem.dat是一个文件夹", 55},
        LiteralCase{
            "PatchRetryAsAdministrator", PatchFailedTexts[RetryAsAdministratorLine],
            "加载补丁失败，System.dat无法写入\n没有写入该目录的权限，要以管理员身份重试吗？", 77},
        LiteralCase{
            "RestoreInUse", RestoreFailedTexts[InUseLine],
            "还原补丁失败，System.dat无法写入\nSystem.dat正被其他程序占用，请先退出游戏再试", 77},
        LiteralCase{"RestoreNoRights", RestoreFailedTexts[NoRightsLine],
                    "还原补丁失败，System.dat无法写入\n没有写入该目录的权限", 53},
        LiteralCase{"RestoreNoDirectory", RestoreFailedTexts[NoDirectoryLine],
                    "还原补丁失败，System.dat无法写入\n目录不存在", 43},
        LiteralCase{"RestoreRefusedAttributes", RestoreFailedTexts[RefusedAttributesLine],
                    "还原补丁失败，System.dat无法写入\nSystem.dat是只读、隐藏或系统文件", 65},
        LiteralCase{"RestoreFolder", RestoreFailedTexts[FolderLine],
                    "还原补丁失败，System.dat无法写入\nSystem.dat是一个文件夹", 55},
        LiteralCase{
            "RestoreRetryAsAdministrator", RestoreFailedTexts[RetryAsAdministratorLine],
            "还原补丁失败，System.dat无法写入\n没有写入该目录的权限，要以管理员身份重试吗？", 77}),
    [](const testing::TestParamInfo<LiteralCase>& info) { return info.param.name; });

TEST(Literals, UseTheFullWidthCommaAndAsciiSpaces) {
  // The literal must contain this two-byte sequence and must contain no ASCII comma.
  EXPECT_NE(std::string(MessageTitle).find("\xA3\xAC"), std::string::npos);
  EXPECT_EQ(std::string(MessageTitle).find(','), std::string::npos);
  // PatchDoneText is 14 spaces, 12 bytes of text and 9 spaces (35 bytes): the first non-space is
  // at 14 and the last at 25, and 35 - 25 = 10.
  EXPECT_EQ(std::string(PatchDoneText).find_first_not_of(' '), 14u);
  EXPECT_EQ(std::string(PatchDoneText).size() - std::string(PatchDoneText).find_last_not_of(' '),
            10u);
}

TEST(FailedTexts, NoLineIsTheFirstLineAlone) {
  // NoLine selects no second line, so the table's entry must be the one-line text itself.
  EXPECT_EQ(PatchFailedTexts[NoLine], PatchFailedText);
  EXPECT_EQ(RestoreFailedTexts[NoLine], RestoreFailedText);
}

TEST(MessageBoxType, AddsTaskModalUnlessSystemModal) {
  // 0x2000 is the task-modal flag; 0x40, 0x10 and 0x14 (0x10 plus the Yes/No buttons 0x04) come
  // from the styles.
  EXPECT_EQ(MessageBoxType(PlainStyle), 0x2000u);
  EXPECT_EQ(MessageBoxType(InformationStyle), 0x2040u);
  EXPECT_EQ(MessageBoxType(ErrorStyle), 0x2010u);
  EXPECT_EQ(MessageBoxType(QuestionStyle), 0x2014u);
  // With the system-modal flag 0x1000 present, no 0x2000 is added.
  EXPECT_EQ(MessageBoxType(MB_SYSTEMMODAL | MB_ICONERROR), 0x1010u);
}

}  // namespace
