// Stand-in for the companion program on Windows: records each start as one line of the log
// file named by ORVANTA_STANDIN_LOG (in the format of LaunchRecord.h), then exits. Beside the
// POSIX stand-in's fields it records the raw command line.
//
// It reads its command line as Unicode, as the companion does (GetCommandLineW, split by
// CommandLineToArgvW, the rules of the C runtime's wide argv), and records every text as
// UTF-8. So the log shows what a Unicode program receives, whatever the code page of the
// process that started it.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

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
  const std::wstring logPath = Environment(L"ORVANTA_STANDIN_LOG");
  if (logPath.empty()) return 2;

  const wchar_t* commandLine = GetCommandLineW();
  int argc = 0;
  wchar_t** argvW = CommandLineToArgvW(commandLine, &argc);
  if (argvW == nullptr) return 5;
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(Utf8(argvW[i]));
  LocalFree(argvW);
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());

  std::string line = standin::LaunchRecord(Utf8(CurrentDirectory().c_str()).c_str(), argc,
                                           argv.data());
  standin::AppendField(line, "cmdline", Utf8(commandLine).c_str());
  line += '\n';

  // One append of the whole line, so concurrent starts never interleave.
  const HANDLE log = CreateFileW(logPath.c_str(), FILE_APPEND_DATA,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  const BOOL ok = WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(log);
  return ok && written == line.size() ? 0 : 4;
}
