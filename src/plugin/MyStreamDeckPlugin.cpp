// The plugin's operations: the cache under its lock, each message read whole into a copy, each
// start through the launcher.
#include "MyStreamDeckPlugin.h"

#include <utility>

#include "CompanionCommand.h"
#include "ESDJson.h"
#include "Platform.h"

namespace {

// Overwrites each field whose member `source` carries. A member that is not a string throws
// the JSON library's type error, so callers must write into a copy.
void ReadSettings(const nlohmann::json& source, ActionSettings& settings) {
  const std::pair<std::string ActionSettings::*, const char*> fields[] = {
      {&ActionSettings::url, "my_url"},
      {&ActionSettings::theme, "my_theme"},
      {&ActionSettings::browser, "my_browser"},
  };
  for (const auto& [field, key] : fields) {
    if (const nlohmann::json* value = FindMember(source, key)) {
      settings.*field = value->get<std::string>();
    }
  }
}

void StartThroughPlatform(const std::string& parameters) {
  platform::StartProgram(kCompanionProgram, parameters);
}

}  // namespace

MyStreamDeckPlugin::MyStreamDeckPlugin() : MyStreamDeckPlugin(StartThroughPlatform) {}

MyStreamDeckPlugin::MyStreamDeckPlugin(CompanionLauncher startCompanion)
    : launcher(std::move(startCompanion)) {}

void MyStreamDeckPlugin::HandleKeyDown(const std::string& /*action*/,
                                       const std::string& /*context*/,
                                       const nlohmann::json& /*payload*/,
                                       const std::string& /*device*/) {}

void MyStreamDeckPlugin::HandleKeyUp(const std::string& /*action*/, const std::string& context,
                                     const nlohmann::json& /*payload*/,
                                     const std::string& /*device*/) {
  ActionSettings settings;
  {
    std::lock_guard<std::mutex> lock(settingsLock);
    const auto entry = settingsByContext.find(context);
    if (entry == settingsByContext.end()) return;
    settings = entry->second;
  }
  LaunchCompanion(CompanionCommand::Open(settings.url, settings.browser, settings.theme));
}

void MyStreamDeckPlugin::HandleWillAppear(const std::string& /*action*/, const std::string& context,
                                          const nlohmann::json& payload,
                                          const std::string& /*device*/) {
  {
    std::lock_guard<std::mutex> lock(settingsLock);
    ActionSettings settings;
    if (const nlohmann::json* stored = FindMember(payload, "settings")) {
      ReadSettings(*stored, settings);
    }
    // An instance that is already known keeps what it has.
    settingsByContext.emplace(context, std::move(settings));
  }
  LaunchCompanion(CompanionCommand::FirstBoot());
}

void MyStreamDeckPlugin::HandleWillDisappear(const std::string& /*action*/,
                                             const std::string& context,
                                             const nlohmann::json& /*payload*/,
                                             const std::string& /*device*/) {
  std::lock_guard<std::mutex> lock(settingsLock);
  settingsByContext.erase(context);
}

void MyStreamDeckPlugin::HandleDeviceDidConnect(const std::string& /*device*/,
                                                const nlohmann::json& /*deviceInfo*/) {
  LaunchCompanion(CompanionCommand::FirstBoot());
}

void MyStreamDeckPlugin::HandleDeviceDidDisconnect(const std::string& /*device*/) {}

void MyStreamDeckPlugin::HandleSendToPlugin(const std::string& /*action*/,
                                            const std::string& context,
                                            const nlohmann::json& payload,
                                            const std::string& /*device*/) {
  if (connectionManager == nullptr) return;
  std::lock_guard<std::mutex> lock(settingsLock);
  const auto entry = settingsByContext.find(context);
  if (entry == settingsByContext.end()) return;
  // All of the message's fields or none: read into a copy, write back only at the end.
  ActionSettings updated = entry->second;
  ReadSettings(payload, updated);
  entry->second = std::move(updated);
}

std::map<std::string, ActionSettings> MyStreamDeckPlugin::CachedSettings() {
  std::lock_guard<std::mutex> lock(settingsLock);
  return settingsByContext;
}

void MyStreamDeckPlugin::LaunchCompanion(const std::string& parameters) { launcher(parameters); }
