// Reading the launch: the pairs two by two, the port as atoi reads it but saturated, the language
// from the information's JSON.
#include "LaunchArguments.h"

#include <climits>
#include <cstring>

#include "ESDJson.h"
#include "HostMessages.h"

int ParsePort(const char* text) {
  const char* c = text;
  while (*c == ' ' || (*c >= '\t' && *c <= '\r')) ++c;
  const bool negative = *c == '-';
  if (*c == '-' || *c == '+') ++c;
  // Accumulate towards the sign's side of the range and stop there.
  long long value = 0;
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  for (; *c >= '0' && *c <= '9'; ++c) {
    value = value * 10 + (*c - '0');
    if (value >= limit) {
      value = limit;
      while (*c >= '0' && *c <= '9') ++c;
      break;
    }
  }
  return static_cast<int>(negative ? -value : value);
}

std::optional<LaunchArguments> ReadLaunchArguments(int argc, const char* const argv[]) {
  if (argc != 9) return std::nullopt;

  LaunchArguments launch;
  for (int i = 1; i + 1 < argc; i += 2) {
    const char* name = argv[i];
    const char* value = argv[i + 1];
    if (std::strcmp(name, "-port") == 0) {
      launch.port = ParsePort(value);
    } else if (std::strcmp(name, "-pluginUUID") == 0) {
      launch.pluginUUID = value;
    } else if (std::strcmp(name, "-registerEvent") == 0) {
      launch.registerEvent = value;
    } else if (std::strcmp(name, "-info") == 0) {
      launch.info = value;
    }
  }

  if (launch.port == 0 || launch.pluginUUID.empty() || launch.registerEvent.empty() ||
      launch.info.empty()) {
    return std::nullopt;
  }
  // A value the registration cannot serialise would otherwise end the session mid-way.
  try {
    RegistrationMessage(launch.registerEvent, launch.pluginUUID);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  return launch;
}

std::string ReadLanguage(const std::string& info) {
  std::string language = "en";
  try {
    const nlohmann::json parsed = nlohmann::json::parse(info);
    if (const nlohmann::json* application = FindObjectMember(parsed, "application")) {
      language = GetStringMember(*application, "language", language);
    }
  } catch (...) {
    // Launch information we cannot read leaves the default language.
  }
  return language;
}
