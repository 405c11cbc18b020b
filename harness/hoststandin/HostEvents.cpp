// Each message built as a JSON object and serialised by the library, as the host does.
#include "HostEvents.h"

namespace {

/// The action and the device the tests' events are about.
const char kAction[] = "com.orvanta.open";
const char kDevice[] = "D1";

/// The payload of an event about a key at the top left holding `settings`.
nlohmann::json KeyPayload(const nlohmann::json& settings) {
  return {{"settings", settings}, {"coordinates", {{"column", 0}, {"row", 0}}}};
}

}  // namespace

nlohmann::json KeySettings::Json() const {
  return {{"my_url", url}, {"my_browser", browser}, {"my_theme", theme}};
}

// Filled by position in the struct's order: url, browser, theme. All three are strings, so
// reordering the members would swap values without a compile error.
KeySettings Page(const std::string& url) { return {url, "firefox", "dark"}; }

std::string ActionEvent(const std::string& event, const std::string& action,
                        const std::string& context, const std::string& device,
                        const nlohmann::json& payload) {
  nlohmann::json message{
      {"event", event}, {"action", action}, {"context", context}, {"payload", payload}};
  // SendToPlugin relies on this test: it passes "" and gets a message without the member.
  if (!device.empty()) message["device"] = device;
  return message.dump();
}

std::string DeviceEvent(const std::string& event, const std::string& device,
                        const nlohmann::json& deviceInfo) {
  return nlohmann::json{{"event", event}, {"device", device}, {"deviceInfo", deviceInfo}}.dump();
}

std::string DeviceEvent(const std::string& event, const std::string& device) {
  return nlohmann::json{{"event", event}, {"device", device}}.dump();
}

std::string KeyEvent(const std::string& event, const std::string& context) {
  // The settings are an explicit empty object, because a default-constructed json would be written
  // as null. KeyUp therefore sends "settings":{} even when an earlier WillAppear for the same
  // context carried settings.
  return ActionEvent(event, kAction, context, kDevice, KeyPayload(nlohmann::json::object()));
}

std::string WillAppear(const std::string& context, const nlohmann::json& settings) {
  return ActionEvent("willAppear", kAction, context, kDevice, KeyPayload(settings));
}

std::string WillDisappear(const std::string& context) { return KeyEvent("willDisappear", context); }

std::string KeyDown(const std::string& context) { return KeyEvent("keyDown", context); }

std::string KeyUp(const std::string& context) { return KeyEvent("keyUp", context); }

// Hands `payload` over as it is, without the settings and coordinates that KeyPayload puts round
// those of key events.
std::string SendToPlugin(const std::string& context, const nlohmann::json& payload) {
  return ActionEvent("sendToPlugin", kAction, context, "", payload);
}

std::string DeviceDidConnect(const std::string& device) {
  // The nested pairs become {"size":{"columns":5,"rows":3},"type":0}, a grid of fifteen positions.
  return DeviceEvent("deviceDidConnect", device,
                     {{"type", 0}, {"size", {{"columns", 5}, {"rows", 3}}}});
}

std::string Registration(const std::string& event, const std::string& uuid) {
  // Both values must be valid UTF-8, or dump() throws instead of returning a text.
  return nlohmann::json{{"event", event}, {"uuid", uuid}}.dump();
}

nlohmann::json HostApplication(const std::string& language, const std::string& platform) {
  return {{"language", language}, {"platform", platform}, {"version", "7.6.0"}};
}

std::string LaunchInfo(const std::string& language) {
  // The outer braces hold a single pair, which still makes an object: "en" gives
  // {"application":{"language":"en","platform":"windows","version":"7.6.0"}}.
  return nlohmann::json{{"application", HostApplication(language, "windows")}}.dump();
}
