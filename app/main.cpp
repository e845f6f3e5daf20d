/*
 * Runs the write-only mode when the command line asks for it; otherwise it runs the windowed
 * program and then uninitializes OLE.
 */
#include "app/startup.h"

#include <ole2.h>
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int exitCode = 0;
  if (RunWriteOnlyMode(GetCommandLineW(), &exitCode)) return exitCode;
  exitCode = ProgramMain();
  OleUninitialize();
  return exitCode;
}
