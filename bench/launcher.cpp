// Starts hdpatch.exe and the two baselines in rounds and measures what a user waits for and
// what the machine pays: the time until the window is up and painted (for hdpatch: skinned),
// until the program first waits for input, from a click on the patch button to the message
// box, and the peak working set. Prints one table: hdpatch against the baseline that replaces
// System.dat durably, as hdpatch does, with its targets, and against the plain write.
//   launcher.exe HDPATCH DURABLE_BASELINE PLAIN_BASELINE RUNS [OTHER_HDPATCH...]

#include "ui/main_window.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Program {
  const char* label;
  std::string path;
  const char* windowClass;
  // The colour of the patch button's left edge once the window is painted: the skin's
  // olive for hdpatch, learned from the first start for the baseline.
  COLORREF edge;
};

struct Sample {
  double upMs = 0, idleMs = 0, clickMs = 0;
  SIZE_T peakWorkingSet = 0;
};

double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

[[noreturn]] void Fail(const char* what, const Program& program) {
  std::fprintf(stderr, "bench: %s (%s, error %lu)\n", what, program.path.c_str(), GetLastError());
  std::exit(1);
}

// Looks among the windows of that class only: under Wine each question about another
// process's window is a wineserver round trip, and a poll that asked about every window on
// the desktop took the server from the program it waits for.
HWND VisibleWindow(DWORD process, const char* windowClass) {
  HWND window = nullptr;
  while ((window = FindWindowExA(nullptr, window, windowClass, nullptr)) != nullptr) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == process && IsWindowVisible(window)) return window;
  }
  return nullptr;
}

// The launcher's own window must keep answering for Wine to pass its input on.
void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

// Polls every millisecond; the poll is far cheaper than what it waits for.
template <typename Ready>
bool WaitFor(Ready ready, double timeoutMs) {
  const double start = Now();
  while (!ready()) {
    if (Now() - start > timeoutMs) return false;
    Pump();
    Sleep(1);
  }
  return true;
}

void PumpFor(double ms) {
  WaitFor([] { return false; }, ms);
}

void SendMouse(DWORD flags, POINT at) {
  INPUT input = {};
  input.type = INPUT_MOUSE;
  input.mi.dx = MulDiv(at.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
  input.mi.dy = MulDiv(at.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  input.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &input, sizeof input);
}

// The left edge of a button at mid-height, as the screen shows it.
COLORREF EdgeOf(HWND button) {
  RECT rect;
  if (!GetWindowRect(button, &rect)) return CLR_INVALID;
  HDC screen = GetDC(nullptr);
  const COLORREF edge = GetPixel(screen, rect.left, (rect.top + rect.bottom) / 2);
  ReleaseDC(nullptr, screen);
  return edge;
}

Sample Measure(Program& program, const std::string& directory) {
  Sample sample;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  std::string command = "\"" + program.path + "\"";
  const double start = Now();
  if (!CreateProcessA(program.path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    Fail("cannot start", program);
  }
  HWND window = nullptr;
  if (!WaitFor(
          [&] {
            window = VisibleWindow(process.dwProcessId, program.windowClass);
            return window && (program.edge == CLR_INVALID ||
                              EdgeOf(GetDlgItem(window, PatchButtonId)) == program.edge);
          },
          20000)) {
    Fail("no window came up", program);
  }
  sample.upMs = Now() - start;
  WaitForInputIdle(process.hProcess, 20000);
  sample.idleMs = Now() - start;
  if (program.edge == CLR_INVALID) {
    PumpFor(500);
    program.edge = EdgeOf(GetDlgItem(window, PatchButtonId));
  }

  // A System.dat is there, as in a player's game folder, so the click replaces it; its one
  // byte tells it from the 91 the click writes.
  const std::string settings = directory + "\\System.dat";
  HANDLE old = CreateFileA(settings.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  if (old == INVALID_HANDLE_VALUE || !WriteFile(old, "0", 1, &written, nullptr)) {
    Fail("cannot make the System.dat to replace", program);
  }
  CloseHandle(old);
  SetDlgItemTextA(window, DirectoryBoxId, directory.c_str());
  RECT button;
  GetWindowRect(GetDlgItem(window, PatchButtonId), &button);
  const POINT centre = {(button.left + button.right) / 2, (button.top + button.bottom) / 2};
  // Now and then Wine drops a click that comes right after a window is shown: the time runs
  // from the click that opened the box.
  HWND box = nullptr;
  for (int attempt = 0; attempt < 3 && !box; ++attempt) {
    SendMouse(MOUSEEVENTF_MOVE, centre);
    PumpFor(50);
    SendMouse(MOUSEEVENTF_LEFTDOWN, centre);
    PumpFor(50);
    const double click = Now();
    SendMouse(MOUSEEVENTF_LEFTUP, centre);
    if (WaitFor([&] { return (box = VisibleWindow(process.dwProcessId, "#32770")) != nullptr; },
                3000)) {
      sample.clickMs = Now() - click;
    }
  }
  if (!box) Fail("no message box after three clicks", program);

  PostMessageA(box, WM_COMMAND, IDOK, 0);
  WaitFor([&] { return !IsWindow(box); }, 5000);
  PROCESS_MEMORY_COUNTERS memory = {};
  memory.cb = sizeof memory;
  if (GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory)) {
    sample.peakWorkingSet = memory.PeakWorkingSetSize;
  }
  PostMessageA(window, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    Fail("did not close", program);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(settings.c_str(), GetFileExInfoStandard, &data) ||
      data.nFileSizeLow != 91) {
    Fail("the click wrote no 91-byte System.dat", program);
  }
  DeleteFileA(settings.c_str());
  return sample;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <typename Field>
double MedianOf(const std::vector<Sample>& samples, Field field) {
  std::vector<double> values;
  for (const Sample& sample : samples) values.push_back(static_cast<double>(sample.*field));
  return Median(values);
}

// The median of the rounds' ratios: each of our times against the other program's in the
// same round, so what the machine does from round to round divides out.
double PairedRatio(const std::vector<Sample>& ours, const std::vector<Sample>& theirs,
                   double Sample::*time) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i) {
    if (theirs[i].*time > 0) ratios.push_back(ours[i].*time / (theirs[i].*time));
  }
  return ratios.empty() ? 0 : Median(ratios);
}

double FileKiB(const char* path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return 0;
  return data.nFileSizeLow / 1024.0;
}

// The processor a program file is for, from its PE header.
const char* MachineOf(const char* path) {
  HANDLE file =
      CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "?";
  IMAGE_DOS_HEADER dos = {};
  IMAGE_FILE_HEADER header = {};
  DWORD read = 0, signature = 0;
  ReadFile(file, &dos, sizeof dos, &read, nullptr);
  SetFilePointer(file, dos.e_lfanew, nullptr, FILE_BEGIN);
  ReadFile(file, &signature, sizeof signature, &read, nullptr);
  ReadFile(file, &header, sizeof header, &read, nullptr);
  CloseHandle(file);
  switch (header.Machine) {
    case IMAGE_FILE_MACHINE_AMD64:
      return "x86-64";
    case IMAGE_FILE_MACHINE_I386:
      return "x86";
  }
  return "?";
}

// SendInput reaches other programs only from a process that has a window of its own.
HWND OwnWindow() {
  return CreateWindowExA(WS_EX_TOOLWINDOW, "STATIC", "bench", WS_POPUP | WS_VISIBLE, 0, 0, 1, 1,
                         nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(
        stderr,
        "usage: launcher HDPATCH DURABLE_BASELINE PLAIN_BASELINE RUNS [OTHER_HDPATCH...]\n");
    return 2;
  }
  Program hdpatch{"hdpatch", argv[1], "hdpatch.ShellWindow", RGB(55, 98, 6)};
  Program durable{"durable baseline", argv[2], "hdpatch.Baseline", CLR_INVALID};
  Program plain{"plain baseline", argv[3], "hdpatch.Baseline", CLR_INVALID};
  const int runs = std::max(1, std::atoi(argv[4]));
  OwnWindow();

  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string directory = std::string(temp) + "hdpatch-bench";
  CreateDirectoryA(directory.c_str(), nullptr);

  // One start of each first, so none pays for a cold cache in the figures; it also shows
  // what the baselines' button looks like painted.
  Program* const programs[] = {&hdpatch, &durable, &plain};
  for (Program* program : programs) Measure(*program, directory);
  std::fprintf(stderr, "bench: the baselines' painted button edge is #%06lX\n",
               static_cast<unsigned long>(durable.edge));
  std::vector<Sample> samples[3];
  for (int run = 0; run < runs; ++run) {
    // A round starts each program once, alternated, and which goes first turns round.
    for (int i = 0; i < 3; ++i) {
      const int which = (run + i) % 3;
      samples[which].push_back(Measure(*programs[which], directory));
    }
  }
  RemoveDirectoryA(directory.c_str());

  struct Row {
    const char* name;
    double Sample::*time;  // or the peak working set, when null
    double target;         // against the durable baseline; 0: none
    bool paired;           // ratios of the rounds rather than of the medians
  };
  // A click is short, so it feels most of whatever else the machine does at that moment.
  const Row rows[] = {
      {"start-up: window up (ms)", &Sample::upMs, 1.15, false},
      {"start-up: first idle (ms)", &Sample::idleMs, 0, false},
      {"click to message box (ms)", &Sample::clickMs, 1.1, true},
      {"peak working set (KiB)", nullptr, 1.3, false},
  };
  auto median = [&](int which, const Row& row) {
    return row.time ? MedianOf(samples[which], row.time)
                    : MedianOf(samples[which], &Sample::peakWorkingSet) / 1024;
  };
  std::printf(
      "| measure, median of %d runs | hdpatch | durable baseline | ratio | target "
      "| plain baseline | ratio to plain |\n",
      runs);
  std::printf("|---|---:|---:|---:|---|---:|---:|\n");
  bool met = true;
  auto ratio = [&](int which, const Row& row) {
    if (row.paired) return PairedRatio(samples[0], samples[which], row.time);
    const double theirs = median(which, row);
    return theirs > 0 ? median(0, row) / theirs : 0;
  };
  for (const Row& row : rows) {
    const double ours = median(0, row), floor = median(1, row), plainWrite = median(2, row);
    const double toFloor = ratio(1, row), toPlain = ratio(2, row);
    const bool ok = row.target == 0 || toFloor <= row.target;
    met = met && ok;
    char target[32] = "-";
    if (row.target > 0)
      std::snprintf(target, sizeof target, "<= %.2f%s", row.target, ok ? "" : " MISSED");
    std::printf("| %s | %.1f | %.1f | %.2f | %s | %.1f | %.2f |\n", row.name, ours, floor, toFloor,
                target, plainWrite, toPlain);
  }
  for (int i = 1; i < argc; ++i) {
    if (i >= 2 && i <= 4) continue;
    const double size = FileKiB(argv[i]);
    const bool ok = size > 0 && size < 300;
    met = met && ok;
    std::printf("| hdpatch.exe %s, file size (KiB) | %.1f | | | < 300%s | | |\n",
                MachineOf(argv[i]), size, ok ? "" : " MISSED");
  }
  std::printf(
      "\nThe click's ratios: the median of the %d rounds' ratios, each of hdpatch's clicks "
      "against the baseline's in the same round.\n",
      runs);
  return met ? 0 : 3;
}
