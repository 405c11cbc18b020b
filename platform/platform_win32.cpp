// Windows implementation of the platform calls: the shell starts the companion, the kernel
// names the running executable.
//
// Text: the plugin's manifest sets the process's ANSI code page to UTF-8, so the narrow calls
// here take and give the UTF-8 text the rest of the plugin holds (on Windows before 10 version
// 1903, the system's ANSI code page instead).
#include "Platform.h"

#include <windows.h>
// The headers below build on <windows.h>.
#include <objbase.h>
#include <shellapi.h>

namespace platform {

void StartProgram(const std::string& program, const std::string& parameters) {
  // The shell may hand the start to shell extensions, which are COM objects: it wants COM set
  // up on the calling thread, apartment-threaded, without OLE1's DDE. Done once, on the first
  // start; that is the plugin's one thread, the only caller. Never undone: the process keeps
  // it until it exits. A failure leaves the shell to do without, as it can.
  static const HRESULT comInitialised =
      CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  static_cast<void>(comInitialised);

  // The narrow form on purpose: the shell reads the texts through the process's code page,
  // UTF-8, so a companion that reads its command line as Unicode gets them exactly.
  // The outcome is not wanted; a companion that cannot be started goes unnoticed.
  ShellExecuteA(nullptr, "open", program.c_str(), parameters.c_str(), nullptr, SW_SHOW);
}

unsigned long ExecutablePath(char* buffer, unsigned long size) {
  return GetModuleFileNameA(nullptr, buffer, size);
}

std::string NativeFilePath(const std::string& path) { return path; }

}  // namespace platform
