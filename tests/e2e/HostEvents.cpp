// The host's messages the end-to-end tests share.
#include "HostEvents.h"

#include <nlohmann/json.hpp>

#include "HostEventText.h"

namespace {

/// The action the tests' events are about.
const char kAction[] = "com.orvanta.open";

}  // namespace

std::string KeyUp(const std::string& context) {
  return ActionEvent(
      "keyUp", kAction, context, "D1",
      {{"settings", nlohmann::json::object()}, {"coordinates", {{"column", 0}, {"row", 0}}}});
}

std::string WillAppear(const std::string& context, const std::string& settings) {
  return ActionEvent("willAppear", kAction, context, "D1",
                     {{"settings", nlohmann::json::parse(settings)}});
}

std::string SettingsFor(const std::string& url) {
  return ActionSettings(url, "firefox", "dark").dump();
}
