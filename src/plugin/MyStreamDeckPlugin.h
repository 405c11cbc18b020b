// The companion launcher plugin: caches each action's settings and starts the companion.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "ESDBasePlugin.h"

/// The settings of an action instance, as the host sends them.
struct ActionSettings {
  std::string url;
  std::string theme;
  std::string browser;
};

/// Starts the companion with a command line of CompanionCommand; the plugin never looks at the
/// outcome.
using CompanionLauncher = std::function<void(const std::string& parameters)>;

/// Launches the companion with FIRSTBOOT when an action appears or a device connects, and with
/// the action's URL, browser and theme when its key is released.
class MyStreamDeckPlugin : public ESDBasePlugin {
 public:
  /// Starts the companion through the platform.
  MyStreamDeckPlugin();
  /// Starts the companion through `startCompanion` instead (tests, tools).
  explicit MyStreamDeckPlugin(CompanionLauncher startCompanion);

  void HandleKeyDown(const std::string& action, const std::string& context,
                     const nlohmann::json& payload, const std::string& device) override;
  void HandleKeyUp(const std::string& action, const std::string& context,
                   const nlohmann::json& payload, const std::string& device) override;
  void HandleWillAppear(const std::string& action, const std::string& context,
                        const nlohmann::json& payload, const std::string& device) override;
  void HandleWillDisappear(const std::string& action, const std::string& context,
                           const nlohmann::json& payload, const std::string& device) override;
  void HandleDeviceDidConnect(const std::string& device, const nlohmann::json& deviceInfo) override;
  void HandleDeviceDidDisconnect(const std::string& device) override;
  void HandleSendToPlugin(const std::string& action, const std::string& context,
                          const nlohmann::json& payload, const std::string& device) override;

  /// A copy of the cache, taken under the lock (tests and checks).
  std::map<std::string, ActionSettings> CachedSettings();

 private:
  void LaunchCompanion(const std::string& parameters);

  std::map<std::string, ActionSettings> settingsByContext;
  std::mutex settingsLock;
  CompanionLauncher launcher;
};
