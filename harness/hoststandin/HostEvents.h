// The host's messages, as the host sends them, and the registration the host expects back. Every
// message the tests, the benchmarks and orvanta-host send as the host is made here, as JSON, so
// no caller joins JSON texts by hand. Tests write a message out only for bytes no host sends:
// texts that are not JSON, members of the wrong kind, misspelt event names.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

/// The settings a key keeps, and the order in which the companion takes them.
struct KeySettings {
  std::string url;
  std::string browser;
  std::string theme;

  /// As the action's settings object carries them.
  [[nodiscard]] nlohmann::json Json() const;
  /// The companion's arguments when a key release opens them.
  [[nodiscard]] std::vector<std::string> CompanionArguments() const {
    return {url, browser, theme};
  }
};

/// The page `url` in the browser and theme the tests use: "firefox", "dark".
KeySettings Page(const std::string& url);

/// The companion's arguments when the plugin starts it without settings.
inline std::vector<std::string> FirstBootArguments() { return {"FIRSTBOOT"}; }

/// An event about an action instance ("keyUp", "willAppear", "sendToPlugin", ...); `device` is
/// left out when empty, as from sendToPlugin.
std::string ActionEvent(const std::string& event, const std::string& action,
                        const std::string& context, const std::string& device,
                        const nlohmann::json& payload);

/// An event about a device ("deviceDidConnect", "deviceDidDisconnect"), with its description or
/// without one.
std::string DeviceEvent(const std::string& event, const std::string& device,
                        const nlohmann::json& deviceInfo);
std::string DeviceEvent(const std::string& event, const std::string& device);

/// The events the tests send about one key of the test action, on device "D1": any `event` by
/// name, and the ones the plugin knows.
std::string KeyEvent(const std::string& event, const std::string& context);
std::string WillAppear(const std::string& context, const nlohmann::json& settings);
std::string WillDisappear(const std::string& context);
std::string KeyDown(const std::string& context);
std::string KeyUp(const std::string& context);
/// What a settings page would send: `payload` is the message it posts.
std::string SendToPlugin(const std::string& context, const nlohmann::json& payload);
/// A keypad device connecting, with its description.
std::string DeviceDidConnect(const std::string& device);

/// The registration the plugin sends: its registration event with its UUID.
std::string Registration(const std::string& event, const std::string& uuid);

/// The "application" object of the host's launch information ("-info"): its user-interface
/// language, its platform ("windows", or "linux" for the native build) and its version, that of
/// a host of today, which takes the plugin's manifest.
nlohmann::json HostApplication(const std::string& language, const std::string& platform);

/// The launch information ("-info") of a host of today on Windows, in `language`.
std::string LaunchInfo(const std::string& language = "en");
