// orvanta-host: a host a maintainer can run by hand. It starts a plugin the way the Stream Deck
// application does (from an installed plugin folder or an executable, with the four option
// pairs), plays the host's side of the conversation over the host stand-in, and prints a
// readable transcript: what the host sent, what the plugin sent back, what the companion
// stand-in received, and how the plugin exited.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Bound.h"
#include "ChildProcess.h"
#include "CompanionRecords.h"
#include "HostEvents.h"
#include "HostStandIn.h"
#include "PluginLaunch.h"
#include "Processes.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char kUsage[] = R"(usage: orvanta-host [options] PLUGIN

Starts a plugin the way the Stream Deck application does and plays the host's side of the
conversation over a WebSocket on 127.0.0.1, printing what each side sends.

PLUGIN is an installed plugin folder (one holding manifest.json: the executable it names,
"CodePath", or under --wine "CodePathWin" where there is one, starts with the folder as its
working directory) or a plugin executable (started in the current directory).

Options:
  --demo           play a short session: a device connects, an action appears with its
                   settings, a message to the plugin (sendToPlugin) carries a new URL, the
                   key is pressed and released, the action disappears, the host closes the
                   connection
  --language L     the host's user-interface language, given in -info (default: en)
  --companion DIR  put DIR first on the plugin's PATH, where it finds orvanta.exe; with the
                   companion stand-in there (build/plugin/companion-standin), print every start
  --wine PATH      run the Windows executable under this Wine (e.g. /usr/lib/wine/wine64)
  --help           print this text

Without --demo, host events are read from standard input, one JSON text a line, and sent as
they come; end of input closes the connection. The exit status is 0 when the plugin exited
with status 0.
)";

struct Options {
  bool help = false;  // Print the usage and nothing else; what follows --help is not read.
  bool demo = false;
  std::string language = "en";
  fs::path companion;
  fs::path wine;
  fs::path plugin;
};

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

Options ReadOptions(int argc, char* argv[]) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 == argc) throw UsageError(name + " needs a value");
      return argv[++i];
    };
    if (name == "--help") {
      options.help = true;
      return options;
    }
    if (name == "--demo") {
      options.demo = true;
    } else if (name == "--language") {
      options.language = value();
    } else if (name == "--companion") {
      options.companion = fs::absolute(value());
    } else if (name == "--wine") {
      options.wine = value();
    } else if (name.size() > 1 && name[0] == '-') {
      throw UsageError("unknown option " + name);
    } else if (options.plugin.empty()) {
      options.plugin = name;
    } else {
      throw UsageError("one plugin at a time");
    }
  }
  if (options.plugin.empty()) throw UsageError("no plugin given");
  return options;
}

// How the plugin is started, and what the host tells it about itself.
struct Launch {
  fs::path executable;
  fs::path workingDirectory;
  std::string uuid = ORVANTA_PLUGIN_UUID;
  std::string version = ORVANTA_PROJECT_VERSION;
  bool windows = false;
};

Launch ResolveLaunch(const Options& options) {
  Launch launch;
  const fs::path target = fs::absolute(options.plugin);
  launch.executable = target;
  launch.windows = !options.wine.empty();
  launch.workingDirectory = fs::current_path();
  if (fs::is_directory(target)) {
    try {
      const ManifestLaunch manifest = ReadPluginManifest(target, launch.windows);
      launch.executable = manifest.executable;
      if (!manifest.uuid.empty()) launch.uuid = manifest.uuid;
      if (!manifest.version.empty()) launch.version = manifest.version;
    } catch (const WindowsExecutableError& error) {
      throw UsageError(std::string(error.what()) + "; run it with --wine PATH");
    } catch (const PluginFolderError& error) {
      throw UsageError(error.what());
    }
    launch.workingDirectory = target;
  }
  if (!fs::is_regular_file(launch.executable)) {
    throw UsageError("no such program: " + launch.executable.string());
  }
  return launch;
}

// 32 hexadecimal digits, as the host makes its identifiers.
std::string FreshIdentifier() {
  static const char digits[] = "0123456789ABCDEF";
  std::random_device random;
  std::string identifier;
  for (int i = 0; i < 32; ++i) identifier += digits[random() % 16];
  return identifier;
}

const char kDevice[] = "5F1A3C0E7B2D49C8A6E4D2B0F8C6A4E2";

// The host's description of itself, as "-info" carries it.
std::string HostInfo(const Options& options, const Launch& launch) {
  const nlohmann::json device = {{"id", kDevice},
                                 {"name", "Stream Deck"},
                                 {"size", {{"columns", 5}, {"rows", 3}}},
                                 {"type", 0}};
  const nlohmann::json info = {
      {"application", HostApplication(options.language, launch.windows ? "windows" : "linux")},
      {"plugin", {{"uuid", launch.uuid}, {"version", launch.version}}},
      {"devicePixelRatio", 1},
      {"devices", nlohmann::json::array({device})},
  };
  return info.dump();
}

// `text` with control characters written as \xNN, so that every printed line stays one line.
std::string Readable(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string readable;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      readable += "\\x";
      readable += digits[byte >> 4];
      readable += digits[byte & 0xF];
    } else {
      readable += c;
    }
  }
  return readable;
}

// `argument` as a shell reads it back.
std::string ShellWord(const std::string& argument) {
  const bool plain = !argument.empty() && argument.find_first_not_of(
                                              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                              "0123456789_./:=+-") == std::string::npos;
  if (plain) return argument;
  std::string quoted = "'";
  for (const char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return Readable(quoted + "'");
}

// The transcript: prints what the plugin sent and what the companion stand-in recorded since
// the last look, each as a line of its own.
class Transcript {
 public:
  Transcript(MessageHost& hostStandIn, fs::path companionRecords)
      : host(hostStandIn), records(std::move(companionRecords)) {}

  void Print(const std::string& line) { out << line << std::endl; }

  void HostSent(const std::string& message) { Print("host   -> " + Readable(message)); }

  // Prints every message the plugin has sent, waiting up to `wait` for the first.
  void PluginMessages(HostStandIn::Duration wait = 0ms) {
    for (auto message = host.NextMessage(wait); message; message = host.NextMessage(0ms)) {
      Print("plugin -> " + Readable(*message));
    }
  }

  // Prints the companion starts recorded since the last call; gives their number.
  std::size_t CompanionStarts() {
    if (records.empty()) return 0;
    std::size_t count = 0;
    // In the order the companions ran; one that ran earlier may have recorded itself later.
    for (const CompanionLaunch& start : ReadCompanionRecords(records)) {
      if (!printed.emplace(start.clockNanoseconds, start.arguments).second) continue;
      std::string line = "companion started: orvanta.exe";
      for (const std::string& argument : start.arguments) line += " [" + argument + "]";
      Print(Readable(line + " (in " + start.workingDirectory + ")"));
      ++count;
    }
    return count;
  }

  // Prints the companion starts once every companion started so far has recorded itself:
  // once each has ended, within `bound`. So, after the plugin has handled everything sent
  // so far, or after it has exited, these are all the starts up to then.
  std::size_t SettledCompanionStarts(HostStandIn::Duration bound) {
    if (records.empty()) return 0;
    if (!WaitForCompanionsToEnd(bound)) {
      Print("(a companion was still running after " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(bound).count()) +
            " s; its start may be missing here)");
    }
    return CompanionStarts();
  }

 private:
  MessageHost& host;
  fs::path records;
  std::ostream& out = std::cout;
  // The starts printed so far, by when they ran and what they were given.
  std::set<std::pair<std::int64_t, std::vector<std::string>>> printed;
};

struct DemoStep {
  const char* note;
  std::string message;
  std::size_t companionStarts;
};

std::vector<DemoStep> DemoSession(const Launch& launch) {
  const std::string action = launch.uuid + ".open";
  const std::string context = FreshIdentifier();
  const nlohmann::json coordinates = {{"column", 0}, {"row", 0}};
  const nlohmann::json keyPayload = {{"coordinates", coordinates},
                                     {"isInMultiAction", false},
                                     {"settings", nlohmann::json::object()},
                                     {"state", 0}};
  return {
      {"a device connects",
       DeviceEvent("deviceDidConnect", kDevice,
                   {{"name", "Stream Deck"}, {"type", 0}, {"size", {{"columns", 5}, {"rows", 3}}}}),
       1},
      {"an action appears with its settings",
       ActionEvent(
           "willAppear", action, context, kDevice,
           {{"coordinates", coordinates},
            {"isInMultiAction", false},
            {"settings", KeySettings{"https://orvanta.example/start", "firefox", "dark"}.Json()}}),
       1},
      {"a message to the plugin (sendToPlugin) carries a new URL",
       ActionEvent("sendToPlugin", action, context, "",
                   {{"my_url", "https://orvanta.example/news"}}),
       0},
      {"the key is pressed", ActionEvent("keyDown", action, context, kDevice, keyPayload), 0},
      {"the key is released", ActionEvent("keyUp", action, context, kDevice, keyPayload), 1},
      {"the action disappears",
       ActionEvent("willDisappear", action, context, kDevice,
                   {{"coordinates", coordinates}, {"settings", nlohmann::json::object()}}),
       0},
  };
}

class Session {
 public:
  Session(const Options& sessionOptions, Launch sessionLaunch)
      : options(sessionOptions),
        launch(std::move(sessionLaunch)),
        wait(PluginBound(launch.windows)),
        transcript(host, CompanionRecords()) {}

  int Run() {
    // The companions the plugin leaves running when it exits, and under Wine every one it
    // starts, become this process's own children, so that it can wait for each to record
    // itself.
    AdoptOrphanedDescendants();
    const std::string port = std::to_string(host.Port());
    const std::string uuid = FreshIdentifier();
    PluginStart how;
    how.executable = launch.executable;
    how.workingDirectory = launch.workingDirectory;
    how.keepOutput = true;
    how.wine = options.wine;
    // Under Wine, WINEPREFIX is the caller's own, if any.
    how.companionFolder = options.companion;
    how.companionRecords = CompanionRecords();
    const ChildProcess::Options start =
        PluginStartOptions(how, {"-port", port, "-pluginUUID", uuid, "-registerEvent",
                                 "registerPlugin", "-info", HostInfo(options, launch)});

    std::string command;
    for (const std::string& argument : start.argv) command += " " + ShellWord(argument);
    transcript.Print("host stand-in listening on 127.0.0.1:" + port);
    transcript.Print("host      starts" + command);
    transcript.Print("          in " + launch.workingDirectory.string());
    ChildProcess plugin(start);

    if (options.companion.empty()) {
      transcript.Print("(no --companion given: the companion's starts are not shown)");
    }
    if (!AwaitConnection(plugin)) return Finish(plugin);
    transcript.Print(
        "plugin    connects (User-Agent: " + Readable(host.HandshakeHeader("User-Agent")) + ")");
    transcript.PluginMessages(wait);
    if (options.demo) {
      PlayDemo();
    } else {
      RelayStandardInput(plugin);
    }
    return Finish(plugin);
  }

 private:
  // Where the companion stand-in records its starts; empty without --companion.
  [[nodiscard]] fs::path CompanionRecords() const {
    return options.companion.empty() ? fs::path() : scratch.Path() / "companion-records";
  }

  bool AwaitConnection(ChildProcess& plugin) {
    const auto deadline = Clock::now() + wait;
    while (!host.WaitForConnection(20ms)) {
      plugin.WaitForExit(0ms);
      if (plugin.Ended()) return false;
      if (Clock::now() >= deadline) {
        transcript.Print(
            "the plugin did not connect within " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count()) + " s");
        return false;
      }
    }
    return true;
  }

  // Waits until the plugin has handled everything sent so far: it answers a ping only then.
  void AwaitHandled() {
    host.Ping("handled");
    host.WaitForPong(wait);
  }

  void PlayDemo() {
    for (const DemoStep& step : DemoSession(launch)) {
      transcript.Print(std::string("\n# ") + step.note);
      transcript.HostSent(step.message);
      host.Send(step.message);
      AwaitHandled();
      transcript.PluginMessages();
      // The plugin has handled the step, and so has started every companion it causes.
      const std::size_t started = transcript.SettledCompanionStarts(wait);
      if (options.companion.empty()) continue;
      if (started == 0) transcript.Print("(companion not started)");
      if (started != step.companionStarts) {
        transcript.Print("(the demo expects " + std::to_string(step.companionStarts) +
                         (step.companionStarts == 1 ? " companion start" : " companion starts") +
                         " here)");
      }
    }
    transcript.Print("\n# the host closes the connection");
  }

  void RelayStandardInput(ChildProcess& plugin) {
    struct Input {
      std::mutex lock;
      std::deque<std::string> lines;
      bool ended = false;
    };
    const auto input = std::make_shared<Input>();
    // Detached, and sharing only `input`: a read from a terminal cannot be called off, and the
    // plugin may end first.
    std::thread([input] {
      std::string line;
      while (std::getline(std::cin, line)) {
        std::lock_guard<std::mutex> lock(input->lock);
        input->lines.push_back(line);
      }
      std::lock_guard<std::mutex> lock(input->lock);
      input->ended = true;
    }).detach();

    for (;;) {
      bool ended = false;
      std::deque<std::string> batch;
      {
        std::lock_guard<std::mutex> lock(input->lock);
        ended = input->ended;
        batch.swap(input->lines);
      }
      for (std::string& line : batch) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        transcript.HostSent(line);
        host.Send(line);
      }
      transcript.PluginMessages(20ms);
      transcript.CompanionStarts();
      plugin.WaitForExit(0ms);
      if (plugin.Ended()) return;
      if (ended && batch.empty()) break;
    }
    AwaitHandled();
    transcript.PluginMessages();
    transcript.SettledCompanionStarts(wait);
    transcript.Print("\n# end of input: the host closes the connection");
  }

  int Finish(ChildProcess& plugin) {
    if (!plugin.Ended()) {
      host.Close();
      plugin.WaitForExit(wait);
    }
    transcript.PluginMessages();
    // Once the plugin has exited, the companions it left running are this process's to wait for.
    transcript.SettledCompanionStarts(wait);
    ReportExit(plugin);
    return plugin.WaitForExit(0ms) == 0 ? 0 : 1;
  }

  void ReportExit(ChildProcess& plugin) {
    const std::optional<int> status = plugin.WaitForExit(0ms);
    const std::string output = plugin.Output();
    std::string line = "plugin exited with status ";
    if (status) {
      line += std::to_string(*status);
    } else {
      line += plugin.Ended() ? "none (ended by a signal)" : "none (still running; killed)";
    }
    line += output.empty() ? ", having written nothing" : ", having written: " + Readable(output);
    transcript.Print(line);
  }

  const Options& options;
  const Launch launch;
  const HostStandIn::Duration wait;
  TempDir scratch;
  MessageHost host;
  Transcript transcript;
};

}  // namespace

int main(int argc, char* argv[]) {
  try {
    const Options options = ReadOptions(argc, argv);
    if (options.help) {
      std::cout << kUsage;
      return 0;
    }
    Session session(options, ResolveLaunch(options));
    return session.Run();
  } catch (const UsageError& error) {
    std::cerr << "orvanta-host: " << error.what()
              << "\n(orvanta-host --help tells how to run it)\n";
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "orvanta-host: " << error.what() << "\n";
    return 1;
  }
}
