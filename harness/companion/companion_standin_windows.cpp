// Stand-in for the companion program on Windows: records each start in a file of its own in the
// records folder that ORVANTA_STANDIN_RECORDS names (in the format of LaunchRecord.h), then
// exits. Beside the POSIX stand-in's fields it records the raw command line.
//
// It reads its command line as Unicode, as the companion does (GetCommandLineW, split by
// CommandLineToArgvW, the rules of the C runtime's wide argv), and records every text as
// UTF-8. So the log shows what a Unicode program receives, whatever the code page of the
// process that started it.
#include <windows.h>
// The headers below build on <windows.h>.
#include <shellapi.h>

#include <cstdint>
#include <string>

#include "LaunchRecord.h"

namespace {

std::string Utf8(const wchar_t* text) {
  const int length = lstrlenW(text);
  if (length == 0) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string result(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
  return result;
}

std::wstring CurrentDirectory() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return {};
  std::wstring directory(size, L'\0');
  const DWORD length = GetCurrentDirectoryW(size, directory.data());
  directory.resize(length < size ? length : 0);
  return directory;
}

std::wstring Environment(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  value.resize(length < size ? length : 0);
  return value;
}

std::wstring Wide(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// The performance counter in nanoseconds: one clock for every process of the machine.
std::int64_t ClockNanoseconds() {
  LARGE_INTEGER counter{};
  LARGE_INTEGER frequency{};
  if (QueryPerformanceCounter(&counter) == FALSE ||
      QueryPerformanceFrequency(&frequency) == FALSE || frequency.QuadPart <= 0) {
    return 0;
  }
  const std::int64_t perSecond = frequency.QuadPart;
  return counter.QuadPart / perSecond * 1000000000LL +
         counter.QuadPart % perSecond * 1000000000LL / perSecond;
}

}  // namespace

int main() {
  const std::int64_t entered = ClockNanoseconds();
  // The variable's name is ASCII: widened byte by byte.
  const std::wstring folder = Environment(Wide(standin::kRecordsVariable).c_str());
  if (folder.empty()) return 2;

  const wchar_t* commandLine = GetCommandLineW();
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(commandLine, &argc);
  if (argv == nullptr) return 5;
  standin::LaunchRecord record;
  for (int i = 1; i < argc; ++i) record.arguments.push_back(Utf8(argv[i]));
  LocalFree(argv);
  record.commandLine = Utf8(commandLine);
  record.workingDirectory = Utf8(CurrentDirectory().c_str());
  record.clockNanoseconds = entered;
  const std::string line = standin::FormatLaunchRecord(record);

  if (CreateDirectoryW(folder.c_str(), nullptr) == FALSE &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    return 3;
  }
  HANDLE file = INVALID_HANDLE_VALUE;
  for (unsigned attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
    const std::wstring path =
        folder + L"\\" + Wide(standin::RecordFileName(GetCurrentProcessId(), attempt));
    file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return 3;
  }
  DWORD written = 0;
  const BOOL ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
  return ok != FALSE && written == line.size() ? 0 : 4;
}
