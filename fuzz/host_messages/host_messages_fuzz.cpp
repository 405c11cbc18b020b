// Fuzz target: host messages, one per line of the input, decoded and dispatched to a real plugin
// as the connection manager does it, with the plugin's cache and companion starts checked after
// every message. A session of several messages lets the cache build up and change.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ESDConnectionManager.h"
#include "FuzzSupport.h"
#include "HostMessages.h"
#include "MyStreamDeckPlugin.h"
#include "WindowsCommandLine.h"

// Found by argument-dependent lookup, so the cache maps compare with ==.
static bool operator==(const ActionSettings& a, const ActionSettings& b) {
  return a.url == b.url && a.theme == b.theme && a.browser == b.browser;
}

namespace {

using fuzz::Require;
using Cache = std::map<std::string, ActionSettings>;

// The event name and context as the host meant them, read here without the code under test.
struct Peeked {
  bool isJson = false;
  std::string event;
  std::string context;
};

Peeked Peek(const std::string& text) {
  Peeked peeked;
  const nlohmann::json message = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) return peeked;
  peeked.isJson = true;
  if (!message.is_object()) return peeked;
  for (auto [name, field] : {std::pair{"event", &peeked.event}, {"context", &peeked.context}}) {
    const auto member = message.find(name);
    if (member != message.end() && member->is_string()) *field = member->get<std::string>();
  }
  return peeked;
}

std::string UpToFirstNul(const std::string& value) { return std::string(value.c_str()); }

// Checks one message's effect on the cache and the companion starts it caused.
void CheckMessage(const Peeked& message, bool threw, const Cache& before, const Cache& after,
                  const std::vector<std::string>& launches, const std::set<std::string>& live) {
  const std::string& event = message.event;
  const std::string& context = message.context;

  Require(!threw || !message.isJson || event == "willAppear" || event == "sendToPlugin",
          "only text that is not JSON or a setting that is not a string throws");

  for (const auto& entry : after) {
    Require(live.count(entry.first) == 1, "the cache holds only contexts that appeared and stayed");
  }

  // Every other context's entry is untouched; this context's changes only as its event allows.
  Cache othersBefore = before;
  Cache othersAfter = after;
  othersBefore.erase(context);
  othersAfter.erase(context);
  Require(othersBefore == othersAfter, "a message changes no other context's entry");
  const auto was = before.find(context);
  const auto is = after.find(context);
  const bool wasCached = was != before.end();
  const bool isCached = is != after.end();
  if (event == "willDisappear") {
    Require(!isCached, "a disappearance removes the entry");
  } else if (event == "willAppear") {
    Require(!wasCached || (isCached && is->second == was->second),
            "a second appearance keeps the cached settings");
    Require(!threw || wasCached == isCached, "a failed appearance caches nothing");
  } else if (event == "sendToPlugin") {
    Require(wasCached == isCached, "a sendToPlugin message never adds or removes an entry");
    Require(!threw || !wasCached || is->second == was->second,
            "a failed sendToPlugin message changes no field");
  } else {
    Require(wasCached == isCached && (!wasCached || is->second == was->second),
            "other events leave the entry alone");
  }

  if (event == "keyUp") {
    Require(launches.size() == (wasCached ? 1u : 0u),
            "a key release starts the companion once exactly when its context is cached");
    if (wasCached) {
      const ActionSettings& settings = was->second;
      Require(
          platform::SplitWindowsArguments(launches[0]) ==
              std::vector<std::string>{UpToFirstNul(settings.url), UpToFirstNul(settings.browser),
                                       UpToFirstNul(settings.theme)},
          "a key release passes exactly the cached URL, browser and theme in that order");
    }
  } else if (event == "willAppear") {
    Require(launches.size() == (threw ? 0u : 1u),
            "an appearance starts FIRSTBOOT unless it failed");
    Require(threw || isCached, "a successful appearance leaves the context cached");
  } else if (event == "deviceDidConnect") {
    Require(launches.size() == 1, "a device connection starts FIRSTBOOT once");
  } else {
    Require(launches.empty(), "no other event starts the companion");
  }
  for (const std::string& launch : launches) {
    Require(event == "keyUp" || launch == "FIRSTBOOT", "FIRSTBOOT is passed alone");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // sendToPlugin messages count only once the plugin is linked; nothing is sent through it.
  static ESDConnectionManager manager(1, "UUID", "registerPlugin", nullptr);

  std::vector<std::string> launches;
  MyStreamDeckPlugin plugin(
      [&launches](const std::string& parameters) { launches.push_back(parameters); });
  plugin.SetConnectionManager(&manager);

  std::set<std::string> live;  // Contexts that appeared and have not disappeared since.
  for (const std::string& text : fuzz::Split(fuzz::AsText(data, size), '\n')) {
    const Peeked message = Peek(text);
    const Cache before = plugin.CachedSettings();
    launches.clear();
    bool threw = false;
    // The connection manager's own guard around each message.
    try {
      DispatchHostMessage(text, plugin);
    } catch (...) {
      threw = true;
    }
    if (message.event == "willAppear") live.insert(message.context);
    if (message.event == "willDisappear") live.erase(message.context);
    CheckMessage(message, threw, before, plugin.CachedSettings(), launches, live);
  }
  return 0;
}
