// The benchmark session, built from the host message maker: appearances, settings and key presses
// in a fixed, seeded order.
#include "Workload.h"

#include <nlohmann/json.hpp>

#include "HostEvents.h"

namespace workload {
namespace {

// Host messages are generated as JSON text, with every varying value computed from a number `n`,
// so equal inputs give equal sessions. KeyEvent and SettingsFromPage build the parts that vary,
// the `Known` functions fix the context, and SteadyEvents mixes them into a stream. Action and
// device identifiers are shared so that the messages belong to one session.
const char kAction[] = "com.orvanta.launcher.open";
const char kDevice[] = "5F1A3C0E7B2D49C8A6E4D2B0F8C6A4E2";

// The known key's settings. Made on first use: the micro-benchmarks' messages are made before
// main, in another translation unit.
const nlohmann::json& Settings() {
  static const nlohmann::json settings =
      KeySettings{"https://portal.orvanta.example/dashboard", "firefox", "dark"}.Json();
  return settings;
}

}  // namespace

std::string UnknownContext(std::size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string context = "E0C1A2B3D4F5061728394A5B6C7D";
  // Four digits follow the 28-character prefix, highest first: n = 300 ends in 012C. Only the low
  // 16 bits count, so contexts repeat from n = 65536.
  for (int shift = 12; shift >= 0; shift -= 4) context += digits[(n >> shift) & 0xF];
  return context;
}

std::string KeyEvent(const char* event, const std::string& context, std::size_t n) {
  return ActionEvent(event, kAction, context, kDevice,
                     {{"coordinates", {{"column", n % 8}, {"row", n % 4}}},
                      {"isInMultiAction", false},
                      {"settings", Settings()},
                      {"state", 0}});
}

std::string SettingsFromPage(const std::string& context, std::size_t n) {
  static const char* const themes[] = {"dark", "light", "contrast"};
  static const char* const browsers[] = {"firefox", "chromium", "edge"};
  // Browser and theme change together: n = 5 gives reports/5, "edge" and "contrast".
  nlohmann::json payload =
      KeySettings{"https://portal.orvanta.example/reports/" + std::to_string(n % 1000) +
                      "?view=weekly&team=operations",
                  browsers[n % 3], themes[n % 3]}
          .Json();
  payload["sdpi_collection"] = {{"checked", false}, {"key", "my_theme"}, {"value", themes[n % 3]}};
  return ActionEvent("sendToPlugin", kAction, context, "", payload);
}

std::string DeviceDidConnect() {
  return DeviceEvent(
      "deviceDidConnect", kDevice,
      {{"name", "Stream Deck"}, {"size", {{"columns", 5}, {"rows", 3}}}, {"type", 0}});
}

std::string DeviceDidDisconnect() { return DeviceEvent("deviceDidDisconnect", kDevice); }

// A namespace-level const is private to its source file by default; the extern declaration in the
// header is what lets other files link to it.
const char kKnownContext[] = "9A3F5C7E1B2D4F6081A3C5E7092B4D6F";

std::string WillAppearKnown() {
  return ActionEvent("willAppear", kAction, kKnownContext, kDevice,
                     {{"coordinates", {{"column", 0}, {"row", 0}}},
                      {"isInMultiAction", false},
                      {"settings", Settings()}});
}

std::string KeyDownKnown() { return KeyEvent("keyDown", kKnownContext, 0); }
std::string KeyUpKnown() { return KeyEvent("keyUp", kKnownContext, 0); }

std::vector<std::string> SteadyEvents(std::size_t count) {
  std::vector<std::string> events;
  events.reserve(count);
  for (std::size_t n = 0; n < count; ++n) {
    // Ten events make one round: three key presses, two unknown releases, two known and two
    // unknown page messages, and one disconnection.
    switch (n % 10) {
      case 0:
      case 1:
      case 2:
        events.push_back(KeyEvent("keyDown", kKnownContext, n));
        break;
      case 3:
      case 4:
        // Unknown contexts come from a pool of 997: n = 1003 falls in this case and uses number 6,
        // so its context ends in 0006.
        events.push_back(KeyEvent("keyUp", UnknownContext(n % 997), n));
        break;
      case 5:
      case 6:
        events.push_back(SettingsFromPage(kKnownContext, n));
        break;
      case 7:
      case 8:
        events.push_back(SettingsFromPage(UnknownContext(n % 997), n));
        break;
      default:
        events.push_back(DeviceDidDisconnect());
        break;
    }
  }
  return events;
}

}  // namespace workload
