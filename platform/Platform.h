// The plugin's few calls into the operating system, one implementation file per platform.
#pragma once

#include <string>

namespace platform {

/// Starts the companion program `program` (a bare file name, found the platform's way) as an
/// independent process in the current directory and returns at once. Failure is ignored.
/// `parameters` is the command-line text that follows the program name, as Windows passes it:
/// Windows hands it to the shell as it is; POSIX passes the arguments that the Microsoft C
/// runtime reads from it (SplitWindowsArguments), so the program gets the same arguments on both.
void StartProgram(const std::string& program, const std::string& parameters);

/// Writes the running executable's full path into `buffer` of `size` bytes, truncating a path
/// that does not fit, and returns the number of characters written, 0 on failure.
unsigned long ExecutablePath(char* buffer, unsigned long size);

/// The path to hand to the file system for a path built the Windows way (backslashes).
std::string NativeFilePath(const std::string& path);

}  // namespace platform
