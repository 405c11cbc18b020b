// The host's messages.
#include "HostEventText.h"

#include <nlohmann/json.hpp>

std::string ActionEvent(const std::string& event, const std::string& action,
                        const std::string& context, const std::string& device,
                        const nlohmann::json& payload) {
  nlohmann::json message{
      {"event", event}, {"action", action}, {"context", context}, {"payload", payload}};
  // The member is added only for a non-empty device, so an empty one gives a message with no
  // "device" key at all, not one holding "".
  if (!device.empty()) message["device"] = device;
  // dump() writes compact JSON with the keys in sorted order, and throws if a string is not valid
  // UTF-8.
  return message.dump();
}

std::string DeviceEvent(const std::string& event, const std::string& device,
                        const nlohmann::json& deviceInfo) {
  return nlohmann::json{{"event", event}, {"device", device}, {"deviceInfo", deviceInfo}}.dump();
}

std::string DeviceEvent(const std::string& event, const std::string& device) {
  return nlohmann::json{{"event", event}, {"device", device}}.dump();
}

nlohmann::json HostApplication(const std::string& language, const std::string& platform) {
  // Each inner pair starts with a string, so the library builds an object here, not an array of
  // arrays.
  return {{"language", language}, {"platform", platform}, {"version", "7.6.0"}};
}

nlohmann::json ActionSettings(const std::string& url, const std::string& browser,
                              const std::string& theme) {
  return {{"my_url", url}, {"my_browser", browser}, {"my_theme", theme}};
}
