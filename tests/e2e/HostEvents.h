// The host's messages and the companion's arguments that the end-to-end tests share, on either
// executable and in the Wine-only tests.
#pragma once

#include <string>
#include <vector>

/// Launch information naming English, as the host sends it.
inline const std::string kInfo = R"({"application":{"language":"en","platform":"windows"}})";
/// The companion's arguments when the plugin starts it without settings.
inline const std::vector<std::string> kFirstBoot = {"FIRSTBOOT"};

/// A key release of `context`, as the host sends it.
inline std::string KeyUp(const std::string& context) {
  return R"({"event":"keyUp","action":"com.orvanta.open","context":")" + context +
         R"(","device":"D1","payload":{"settings":{},"coordinates":{"column":0,"row":0}}})";
}

/// An appearance of `context` holding `settings` (a JSON object).
inline std::string WillAppear(const std::string& context, const std::string& settings) {
  return R"({"event":"willAppear","action":"com.orvanta.open","context":")" + context +
         R"(","device":"D1","payload":{"settings":)" + settings + "}}";
}

/// Settings with `url`, browser "firefox" and theme "dark", and the companion's arguments when
/// a key release opens them.
inline std::string SettingsFor(const std::string& url) {
  return R"({"my_url":")" + url + R"(","my_browser":"firefox","my_theme":"dark"})";
}
inline std::vector<std::string> Open(const std::string& url) { return {url, "firefox", "dark"}; }
