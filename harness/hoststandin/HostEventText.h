// The host's messages, as the host sends them: every message the tests, the benchmarks and
// orvanta-host send is made here, as JSON, so that no caller joins JSON texts by hand.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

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

/// The "application" object of the host's launch information ("-info"): its user-interface
/// language, its platform ("windows", or "linux" for the native build) and its version, that of
/// a host of today, which takes the plugin's manifest.
nlohmann::json HostApplication(const std::string& language, const std::string& platform);

/// The settings the plugin's action keeps: the page, the browser and the theme.
nlohmann::json ActionSettings(const std::string& url, const std::string& browser,
                              const std::string& theme);
