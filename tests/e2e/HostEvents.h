// The host's messages and the companion's arguments that the end-to-end tests share, on either
// executable and in the Wine-only tests.
#pragma once

#include <string>
#include <vector>

#include "HostEventText.h"

/// Launch information naming English, as the host sends it.
inline const std::string kInfo = R"({"application":{"language":"en","platform":"windows"}})";
/// The companion's arguments when the plugin starts it without settings.
inline const std::vector<std::string> kFirstBoot = {"FIRSTBOOT"};
/// The action the tests' events are about.
inline const std::string kAction = "com.orvanta.open";

/// A key release of `context`, as the host sends it.
inline std::string KeyUp(const std::string& context) {
  return ActionEvent(
      "keyUp", kAction, context, "D1",
      {{"settings", nlohmann::json::object()}, {"coordinates", {{"column", 0}, {"row", 0}}}});
}

/// An appearance of `context` holding `settings` (a JSON text of an object).
inline std::string WillAppear(const std::string& context, const std::string& settings) {
  return ActionEvent("willAppear", kAction, context, "D1",
                     {{"settings", nlohmann::json::parse(settings)}});
}

/// Settings with `url`, browser "firefox" and theme "dark", and the companion's arguments when
/// a key release opens them.
inline std::string SettingsFor(const std::string& url) {
  return ActionSettings(url, "firefox", "dark").dump();
}
inline std::vector<std::string> Open(const std::string& url) { return {url, "firefox", "dark"}; }
