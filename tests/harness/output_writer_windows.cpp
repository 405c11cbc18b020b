// The Windows build of output_writer_posix.cpp's program, for the tests that run it under Wine:
// the same arguments, written with WriteFile to the standard handles. "start" starts the
// program again with CreateProcessW, as the plugin's shell starts the companion, and waits for
// that process to end.
#include <windows.h>
// The headers below build on <windows.h>.
#include <shellapi.h>

#include <string>

namespace {

bool WriteAll(DWORD which, const std::string& bytes) {
  const HANDLE handle = GetStdHandle(which);
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD wrote = 0;
    const DWORD size = static_cast<DWORD>(bytes.size() - done);
    if (WriteFile(handle, bytes.data() + done, size, &wrote, nullptr) == FALSE || wrote == 0) {
      return false;
    }
    done += wrote;
  }
  return true;
}

// The arguments are ASCII: narrowed character by character.
std::string Narrow(const std::wstring& text) { return {text.begin(), text.end()}; }

// Starts this program with `arguments`, each in double quotes (none may hold one), and gives
// its exit status once it has ended.
int StartAndWait(const std::wstring& arguments) {
  std::wstring program(MAX_PATH, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, program.data(), MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 1;
  program.resize(length);
  std::wstring commandLine = L"\"" + program + L"\"" + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                     nullptr, &startup, &started) == FALSE) {
    return 1;
  }
  WaitForSingleObject(started.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(started.hProcess, &status);
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return static_cast<int>(status);
}

int Run(wchar_t** item, wchar_t** end) {
  for (; item != end; ++item) {
    const std::string text = Narrow(*item);
    bool written = false;
    if (text.rfind("out:", 0) == 0) {
      written = WriteAll(STD_OUTPUT_HANDLE, text.substr(4));
    } else if (text.rfind("err:", 0) == 0) {
      written = WriteAll(STD_ERROR_HANDLE, text.substr(4));
    } else if (text.rfind("line:", 0) == 0) {
      written = WriteAll(STD_ERROR_HANDLE, text.substr(5) + "\n");
    } else if (text.rfind("bulk:", 0) == 0) {
      written = WriteAll(STD_OUTPUT_HANDLE, std::string(std::stoul(text.substr(5)), 'x'));
    } else if (text == "start") {
      std::wstring arguments;
      for (wchar_t** rest = item + 1; rest != end; ++rest) {
        const std::wstring argument = *rest;
        if (argument.find(L'"') != std::wstring::npos) return 1;
        arguments += L" \"" + argument + L"\"";
      }
      return StartAndWait(arguments);
    }
    if (!written) return 1;
  }
  return 0;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr) return 1;
  const int status = Run(argv + 1, argv + argc);
  LocalFree(argv);
  return status;
}
