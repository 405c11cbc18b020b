// Stand-in for the companion program on Windows: records each start as one line of the log
// file named by ORVANTA_STANDIN_LOG (in the format of LaunchRecord.h), then exits. Beside the
// POSIX stand-in's fields it records the raw command line.
// The arguments are argv as the C runtime parsed the command line.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "LaunchRecord.h"

int main(int argc, char* argv[]) {
  const char* logPath = std::getenv("ORVANTA_STANDIN_LOG");
  if (logPath == nullptr) return 2;

  char cwd[MAX_PATH + 1] = {};
  const DWORD cwdLength = GetCurrentDirectoryA(sizeof cwd, cwd);
  if (cwdLength == 0 || cwdLength >= sizeof cwd) cwd[0] = '\0';

  std::string line = standin::LaunchRecord(cwd, argc, argv);
  standin::AppendField(line, "cmdline", GetCommandLineA());
  line += '\n';

  // One append of the whole line, so concurrent starts never interleave.
  const HANDLE log = CreateFileA(logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  const BOOL ok = WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(log);
  return ok && written == line.size() ? 0 : 4;
}
