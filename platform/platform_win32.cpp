// Windows implementation of the platform calls: the shell starts the companion, the kernel
// names the running executable.
#include "Platform.h"

#include <windows.h>
#include <shellapi.h>

namespace platform {

void StartProgram(const std::string& program, const std::string& parameters,
                  const std::vector<std::string>& /*arguments*/) {
  // The narrow form on purpose: the texts go to the shell as their bytes, unconverted.
  // The outcome is not wanted; a companion that cannot be started goes unnoticed.
  ShellExecuteA(nullptr, "open", program.c_str(), parameters.c_str(), nullptr, SW_SHOW);
}

unsigned long ExecutablePath(char* buffer, unsigned long size) {
  return GetModuleFileNameA(nullptr, buffer, size);
}

std::string NativeFilePath(const std::string& path) { return path; }

}  // namespace platform
