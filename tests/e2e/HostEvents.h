// The host's messages and the companion's arguments that the end-to-end tests share, on either
// executable and in the Wine-only tests. Made in HostEvents.cpp, once for every test program.
#pragma once

#include <string>
#include <vector>

/// Launch information naming English, as the host sends it.
inline const std::string kInfo = R"({"application":{"language":"en","platform":"windows"}})";
/// The companion's arguments when the plugin starts it without settings.
inline const std::vector<std::string> kFirstBoot = {"FIRSTBOOT"};

/// A key release of `context`, as the host sends it.
std::string KeyUp(const std::string& context);

/// An appearance of `context` holding `settings` (a JSON text of an object).
std::string WillAppear(const std::string& context, const std::string& settings);

/// Settings with `url`, browser "firefox" and theme "dark", and the companion's arguments when
/// a key release opens them.
std::string SettingsFor(const std::string& url);
inline std::vector<std::string> Open(const std::string& url) { return {url, "firefox", "dark"}; }
