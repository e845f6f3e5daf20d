#pragma once

// The life of the process: prepare it, build MainWindow, run the loop.

// The write-only mode, for a command line whose first argument after the program is /write:
// yields true, and the mode's exit code in exitCode. Exactly /write, an image's name ("patch"
// or "restore") and a plain directory (ReadWriteCommandLine) writes <directory>\System.dat
// with the writer, replacing that name alone: 0 when written, the cause's code otherwise.
// Anything else writes nothing and exits with kMalformedCommandLineExitCode. No OLE, no
// window, no box.
bool RunWriteOnlyMode(const wchar_t* commandLine, int* exitCode);

// Yields the exit code that the quit message carries, 0 once MainWindow has been closed.
int ProgramMain();

// From here on, a DLL that the process loads by name (the shell's and OLE's included) comes
// from System32 only, never from the program's folder or the current directory. Where the
// platform cannot do that, nothing changes.
void LimitDllSearchToSystem32();

// Cuts a program file's path to its directory before the last backslash; a drive root keeps
// its backslash.
void CutToProgramDirectory(wchar_t* path);
