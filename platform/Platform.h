// The plugin's few calls into the operating system, one implementation file per platform.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

/// Starts the companion program `program` (a bare file name, found the platform's way) as an
/// independent process in the current directory and returns at once. Failure is ignored.
/// Windows passes `parameters` as the command-line text; POSIX passes `arguments` as the
/// argument vector after the program name. Both describe the same command.
void StartProgram(const std::string& program, const std::string& parameters,
                  const std::vector<std::string>& arguments);

/// Writes the running executable's full path into `buffer` of `size` bytes, truncating a path
/// that does not fit, and returns the number of characters written, 0 on failure.
unsigned long ExecutablePath(char* buffer, unsigned long size);

/// The path to hand to the file system for a path built the Windows way (backslashes).
std::string NativeFilePath(const std::string& path);

}  // namespace platform
