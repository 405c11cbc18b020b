// A short session between the plugin and the host stand-in, printed as a readable transcript:
// what the host sent, what the plugin sent back, what the companion stand-in received.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "FakeHost.h"
#include "PluginProcess.h"

namespace {

using namespace std::chrono_literals;

std::string Quoted(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += " [" + argument + "]";
  return text;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Absolute, since the plugin runs in a folder of its own.
  const std::string pluginPath =
      std::filesystem::absolute(argc > 1 ? argv[1] : ORVANTA_PLUGIN_PATH).string();
  // Declared before `host` and `plugin`, so it is destroyed after both.
  TempDir dir;
  const auto log = dir.Path() / "companion.log";
  FakeHost host;

  // The host's constructor has already begun listening, so the plugin can connect as soon as it
  // starts.
  const std::string port = std::to_string(host.Port());
  const std::string info = R"({"application":{"language":"en","platform":"windows","version":"6.4.0"}})";
  ChildProcess::Options options;
  options.argv = {pluginPath, "-port", port, "-pluginUUID", "7A1C2D3E4F",
                  "-registerEvent", "registerPlugin", "-info", info};
  options.workingDirectory = dir.Path();
  options.outputDirectory = dir.Path();
  const char* path = std::getenv("PATH");
  options.environment = {{"PATH", std::string(ORVANTA_STANDIN_DIR) + ":" + (path ? path : "")},
                         {"ORVANTA_STANDIN_LOG", log.string()}};

  std::cout << "Host stand-in listening on 127.0.0.1:" << port << "\n";
  std::cout << "host      starts " << pluginPath << " -port " << port
            << " -pluginUUID 7A1C2D3E4F -registerEvent registerPlugin -info '" << info << "'\n";
  ChildProcess plugin(options);

  if (!host.WaitForConnection(10s)) {
    std::cout << "the plugin did not connect\n";
    return 1;
  }
  std::cout << "plugin    connects (User-Agent: " << host.UserAgent() << ")\n";
  if (auto registration = host.NextMessage(10s)) std::cout << "plugin -> " << *registration << "\n";

  // Starts printed so far. If each step brings what it expects, this becomes 1, 2, 2, 2, 3, 3, so
  // the key release waits for 2 + 1 = 3 records.
  std::size_t seen = 0;
  // `launches` sets how many new starts to wait for; a shortfall or surplus is printed as found
  // and fails nothing.
  auto send = [&](const std::string& note, const std::string& message, std::size_t launches) {
    std::cout << "\n# " << note << "\nhost   -> " << message << "\n";
    host.Send(message);
    host.Flush();
    const auto recorded = WaitForCompanionLaunches(log, seen + launches, launches ? 10s : 300ms);
    for (std::size_t i = seen; i < recorded.size(); ++i) {
      std::cout << "companion started: orvanta.exe" << Quoted(recorded[i].arguments) << "\n";
    }
    if (recorded.size() == seen) std::cout << "(companion not started)\n";
    seen = recorded.size();
  };

  send("a device connects", R"({"event":"deviceDidConnect","device":"DEV1","deviceInfo":{"name":"Stream Deck","type":0,"size":{"columns":5,"rows":3}}})", 1);
  send("an action appears with its settings", R"({"event":"willAppear","action":"com.orvanta.open","context":"CTX1","device":"DEV1","payload":{"settings":{"my_url":"https://orvanta.example/start","my_browser":"firefox","my_theme":"dark"},"coordinates":{"column":0,"row":0}}})", 1);
  send("the settings page changes the URL", R"({"event":"sendToPlugin","action":"com.orvanta.open","context":"CTX1","payload":{"my_url":"https://orvanta.example/news"}})", 0);
  send("the key is pressed", R"({"event":"keyDown","action":"com.orvanta.open","context":"CTX1","device":"DEV1","payload":{"settings":{}}})", 0);
  send("the key is released", R"({"event":"keyUp","action":"com.orvanta.open","context":"CTX1","device":"DEV1","payload":{"settings":{}}})", 1);
  send("the action disappears", R"({"event":"willDisappear","action":"com.orvanta.open","context":"CTX1","device":"DEV1","payload":{}})", 0);

  std::cout << "\n# the host closes the connection\n";
  host.Close();
  const auto status = plugin.WaitForExit(10s);
  const std::string output = plugin.Output();
  std::cout << "plugin exited with status " << (status ? std::to_string(*status) : "none (killed)")
            << (output.empty() ? ", having written nothing" : ", having written: " + output) << "\n";
  // An empty status compares unequal to 0, so a plugin that did not exit in time also gives 1.
  return status == 0 ? 0 : 1;
}
