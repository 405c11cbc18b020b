// The companion program's two command lines.
#pragma once

#include <string>

/// The companion's file name, always given bare so the platform finds it.
inline const char kCompanionProgram[] = "orvanta.exe";

/// The companion's command lines: the text that follows the program name, as Windows passes it.
/// The platform hands it on as it is (Windows) or as the arguments read from it (POSIX).
namespace CompanionCommand {

/// The start when an action appears or a device connects: the bare word FIRSTBOOT.
std::string FirstBoot();

/// The start on a key release: URL, browser and theme in that order, each cut at its first NUL,
/// quoted by QuoteWindowsArgument and preceded by a space, so that the C runtime's splitting
/// gives back exactly the three values.
std::string Open(const std::string& url, const std::string& browser, const std::string& theme);

}  // namespace CompanionCommand

/// Quotes one value by the Windows C runtime's command-line rules: wrapped in double quotes, a
/// double quote escaped with a backslash, and a run of backslashes doubled where it stands
/// before a double quote or before the closing quote. Other bytes pass unchanged.
std::string QuoteWindowsArgument(const std::string& value);
