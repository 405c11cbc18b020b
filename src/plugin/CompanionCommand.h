// The companion program's two command lines, in both of the forms the platforms take.
#pragma once

#include <string>
#include <vector>

/// The companion's file name, always given bare so the platform finds it.
inline const char kCompanionProgram[] = "orvanta.exe";

/// One start of the companion. `arguments` is what the companion must receive; `parameters` is
/// the same as one Windows command-line text, quoted so that the C runtime's parser gives
/// back exactly `arguments`.
struct CompanionCommand {
  std::vector<std::string> arguments;
  std::string parameters;

  /// The start when an action appears or a device connects: the bare word FIRSTBOOT.
  static CompanionCommand FirstBoot();
  /// The start on a key release: URL, browser and theme, each cut at its first NUL.
  static CompanionCommand Open(const std::string& url, const std::string& browser,
                               const std::string& theme);
};

/// Quotes one value by the Windows C runtime's command-line rules: wrapped in double quotes, a
/// double quote escaped with a backslash, and a run of backslashes doubled where it stands
/// before a double quote or before the closing quote. Other bytes pass unchanged.
std::string QuoteWindowsArgument(const std::string& value);
