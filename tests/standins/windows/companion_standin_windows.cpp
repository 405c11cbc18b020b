// Stand-in for the companion program on Windows: records each start as one line of the log
// file named by ORVANTA_STANDIN_LOG, then exits. Same format as the POSIX stand-in, plus the
// raw command line; fields are hex-encoded so any bytes survive:
//   start cwd=<hex> arg=<hex> arg=<hex> ... cmdline=<hex>
// The arguments are argv as the C runtime parsed the command line.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

void AppendHex(std::string& line, const char* key, const char* value) {
  static const char digits[] = "0123456789abcdef";
  line += ' ';
  line += key;
  line += '=';
  for (const char* c = value; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    line += digits[byte >> 4];
    line += digits[byte & 0xF];
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  const char* logPath = std::getenv("ORVANTA_STANDIN_LOG");
  if (logPath == nullptr) return 2;

  char cwd[MAX_PATH + 1] = {};
  const DWORD cwdLength = GetCurrentDirectoryA(sizeof cwd, cwd);
  if (cwdLength == 0 || cwdLength >= sizeof cwd) cwd[0] = '\0';

  std::string line = "start";
  AppendHex(line, "cwd", cwd);
  for (int i = 1; i < argc; ++i) AppendHex(line, "arg", argv[i]);
  AppendHex(line, "cmdline", GetCommandLineA());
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
