// Stand-in for the companion program on Windows: records each start as one line of the log
// file named by ORVANTA_STANDIN_LOG (in the format of LaunchRecord.h), then exits. Beside the
// POSIX stand-in's fields it records the raw command line.
//
// It reads its command line as Unicode, as the companion does (GetCommandLineW, split by
// CommandLineToArgvW, the rules of the C runtime's wide argv), and records every text as
// UTF-8. So the log shows what a Unicode program receives, whatever the code page of the
// process that started it.
#include <windows.h>
// The headers below build on <windows.h>.
#include <shellapi.h>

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

}  // namespace

int main() {
  const std::string variable = standin::kLogVariable;  // ASCII: widened byte by byte.
  const std::wstring logPath = Environment(std::wstring(variable.begin(), variable.end()).c_str());
  if (logPath.empty()) return 2;

  const wchar_t* commandLine = GetCommandLineW();
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(commandLine, &argc);
  if (argv == nullptr) return 5;
  standin::LaunchRecord record;
  for (int i = 1; i < argc; ++i) record.arguments.push_back(Utf8(argv[i]));
  LocalFree(argv);
  record.commandLine = Utf8(commandLine);
  record.workingDirectory = Utf8(CurrentDirectory().c_str());
  const std::string line = standin::FormatLaunchRecord(record);

  // One append of the whole line, so concurrent starts never interleave.
  HANDLE log = CreateFileW(logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  const BOOL ok = WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(log);
  return ok != FALSE && written == line.size() ? 0 : 4;
}
