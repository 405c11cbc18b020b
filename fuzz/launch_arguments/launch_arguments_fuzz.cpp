// Fuzz target: the host's launch arguments. The input's NUL bytes separate the arguments that
// follow the program name; the launch read from them is checked against the pairs themselves.
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ESDJson.h"
#include "FuzzSupport.h"
#include "HostMessages.h"
#include "LaunchArguments.h"

namespace {

using fuzz::Require;

// The C library's reading of a decimal number, held to the int range.
int SaturatedStrtol(const std::string& text) {
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// The language named by the launch information, read here without the code under test.
std::string ExpectedLanguage(const std::string& info) {
  const nlohmann::json parsed = fuzz::ParseAccepted(info);
  if (!parsed.is_object()) return "en";
  const auto application = parsed.find("application");
  if (application == parsed.end() || !application->is_object()) return "en";
  const auto language = application->find("language");
  if (language == application->end() || !language->is_string()) return "en";
  return language->get<std::string>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> arguments = fuzz::Split(fuzz::AsText(data, size), '\0');
  std::vector<const char*> argv = {"orvanta-plugin"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  const int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);

  for (const std::string& argument : arguments) {
    Require(ParsePort(argument.c_str()) == SaturatedStrtol(argument),
            "the port is read as atoi reads it, held to the int range");
  }

  const auto launch = ReadLaunchArguments(argc, argv.data());
  if (argc != 9) {
    Require(!launch, "anything but eight arguments is a bad launch");
    return 0;
  }

  // The pairs as given; a later pair with the same name wins, unknown names are skipped.
  const char* port = nullptr;
  std::string uuid;
  std::string event;
  std::string info;
  for (int i = 1; i < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "-port") port = argv[i + 1];
    if (name == "-pluginUUID") uuid = argv[i + 1];
    if (name == "-registerEvent") event = argv[i + 1];
    if (name == "-info") info = argv[i + 1];
  }
  const int portValue = port == nullptr ? 0 : SaturatedStrtol(port);
  const bool complete = portValue != 0 && !uuid.empty() && !event.empty() && !info.empty();

  if (launch) {
    Require(complete, "a good launch has a port other than 0 and three non-empty values");
    Require(launch->port == portValue && launch->pluginUUID == uuid &&
                launch->registerEvent == event && launch->info == info,
            "a good launch holds the last value given for each name");
    const nlohmann::json registration =
        nlohmann::json::parse(RegistrationMessage(event, uuid), nullptr, false);
    Require(registration == nlohmann::json{{"event", event}, {"uuid", uuid}},
            "a good launch's registration carries its event and UUID");
    Require(ReadLanguage(info) == ExpectedLanguage(info),
            "the language is the information's application language, or en");
  } else if (complete) {
    // The one other reason to refuse a complete launch: values the registration cannot carry.
    bool serialisable = true;
    try {
      RegistrationMessage(event, uuid);
    } catch (const nlohmann::json::exception&) {
      serialisable = false;
    }
    Require(!serialisable, "a complete launch is refused only for text that is not UTF-8");
  }
  return 0;
}
