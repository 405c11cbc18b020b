// The host's launch arguments: reading and checking them, and the language they name.
#pragma once

#include <optional>
#include <string>

/// The values of a good launch.
struct LaunchArguments {
  int port = 0;
  std::string pluginUUID;
  std::string registerEvent;
  std::string info;
};

/// Reads the four name/value pairs. Empty for a bad launch: not exactly eight arguments, a
/// port of 0, an empty value, or a plugin UUID or register event the registration cannot
/// carry (text that is not UTF-8).
std::optional<LaunchArguments> ReadLaunchArguments(int argc, const char* const argv[]);

/// The port as atoi reads it (leading white space, one sign, digits up to the first other
/// character, 0 for none), but saturated at the int range instead of overflowing.
int ParsePort(const char* text);

/// The host's user-interface language from the launch information: its "application"
/// object's "language" string, or "en" when the text is not JSON or lacks either.
std::string ReadLanguage(const std::string& info);
