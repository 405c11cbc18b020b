// The Microsoft C runtime's splitting of a command line into arguments: how a Windows program
// reads the text it was started with, and so what POSIX starts pass as the argument vector.
#pragma once

#include <string>
#include <vector>

namespace platform {

/// Splits the argument text that follows the program name into argv[1], argv[2], ... by the
/// rules of the Microsoft C runtime (Visual Studio 2008 and later): spaces and tabs separate
/// arguments outside quotes; 2n backslashes before a double quote give n backslashes and the
/// quote opens or closes quoting; 2n+1 backslashes before it give n backslashes and a literal
/// quote; other backslashes are literal; inside quotes, two double quotes give a literal one.
std::vector<std::string> SplitWindowsArguments(const std::string& text);

}  // namespace platform
