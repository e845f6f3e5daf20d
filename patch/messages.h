#pragma once

// Every text the patch commands show, in code page 936.

#include <windows.h>

extern const char MessageTitle[];
extern const char FolderPrompt[];
extern const char DirectoryOkText[];
extern const char DirectoryWrongText[];
extern const char PatchDoneText[];
extern const char RestoreDoneText[];
extern const char PatchFailedText[];
extern const char RestoreFailedText[];

// A failed write's texts, indexed by the line that says why: the first line, "\n" and that
// line. NoLine is the first line alone, for a cause the player cannot act on.
enum FailureLine : int {
  NoLine,
  InUseLine,
  NoRightsLine,
  NoDirectoryLine,
  RefusedAttributesLine,
  FolderLine,
  RetryAsAdministratorLine,  // no rights, and the offer to try again elevated
  FailureLineCount,
};
extern const char* const PatchFailedTexts[FailureLineCount];
extern const char* const RestoreFailedTexts[FailureLineCount];

// Values of MessageBoxA's uType as the commands choose them; ShowMessage adds MB_TASKMODAL.
enum MessageStyle : UINT {
  PlainStyle = MB_OK,
  InformationStyle = MB_ICONINFORMATION,
  ErrorStyle = MB_ICONERROR,
  QuestionStyle = MB_YESNO | MB_ICONERROR,
};

struct Message {
  const char* text;
  MessageStyle style;
};
