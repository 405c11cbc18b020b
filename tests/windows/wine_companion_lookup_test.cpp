// End-to-end tests of the Windows plugin executable under Wine: the ways Windows finds the
// companion that the plugin starts by its bare name, `orvanta.exe`. Each case runs in a copy of
// the Wine tests' prefix, laid out so that the companion can be found one way only: in
// the plugin folder (the working folder the host gives the plugin), through its App Paths
// registration, or through a folder on the user's PATH as the registry holds it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Bound.h"
#include "ChildProcess.h"
#include "CompanionRecords.h"
#include "Holds.h"
#include "HostEvents.h"
#include "HostStandIn.h"
#include "PluginLaunch.h"
#include "Processes.h"
#include "TempDir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The bound of one program's start and of what the test waits for after it: the copy's Wine server
// and services are up before the first (SetUp).
const auto kWait = PluginBound(true);
// Starting a copy's server and services, which on a busy machine can take minutes.
const auto kServerWait = HangBound(300s);

// The Windows companion stand-in, which each case places where one way finds it.
const fs::path kStandin = fs::path(ORVANTA_WINDOWS_STANDIN_DIR) / "orvanta.exe";

// Where an installer puts the companion.
const char kInstalledFolder[] = "C:\\Program Files\\Orvanta";
const char kInstalledProgram[] = "C:\\Program Files\\Orvanta\\orvanta.exe";

enum class Way {
  kPluginFolder,  ///< In the plugin folder, which is the working folder.
  kAppPaths,      ///< Installed, and registered under App Paths as orvanta.exe.
  kUserPath,      ///< Installed, and its folder on the user's PATH.
  kNone,          ///< Installed, and neither registered nor on PATH.
};

const std::string kUrl = "https://orvanta.example/a b";

// The program a start names first on its command line, without quotes, as a path: a bare name
// (as Wine's shell gives a program it found in the working folder) in the working folder.
std::string ProgramOf(const CompanionLaunch& launch) {
  const std::string& line = launch.commandLine;
  const std::string program = !line.empty() && line[0] == '"'
                                  ? line.substr(1, line.find('"', 1) - 1)
                                  : line.substr(0, line.find_first_of(" \t"));
  if (program.find('\\') != std::string::npos) return program;
  return launch.workingDirectory + '\\' + program;
}

// The package under test (ORVANTA_PACKAGE_UNDER_TEST: the archive a user installs) installed as
// the host installs it, in <dir>/Plugins, run in a prefix of its own: a copy of the Wine tests',
// whose Wine server ends with the test. The companion stand-in is placed and made findable by
// Place().
class WineCompanionLookup : public ::testing::Test {
 protected:
  TempDir dir;
  MessageHost host;
  const fs::path prefix = dir.Path() / "prefix";
  fs::path pluginFolder;
  const fs::path log = dir.Path() / "records";

  void SetUp() override {
    ASSERT_TRUE(fs::is_directory(ORVANTA_WINEPREFIX))
        << "no Wine prefix: WineServer.Start makes it";
    // The companions a Wine program starts are handed over to this process, so that the case
    // in which none may start can wait for every one that did.
    AdoptOrphanedDescendants();
    fs::copy(ORVANTA_WINEPREFIX, prefix,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    try {
      pluginFolder = InstallPackage(PackageUnderTest(), dir.Path() / "Plugins");
    } catch (const PluginFolderError& error) {
      FAIL() << "the package under test cannot be installed: " << error.what();
    }
    // Wine's own start-up, paid here once, so that no wait of the test includes it.
    const std::optional<int> started = WineServer("start")->WaitForExit(kServerWait);
    ASSERT_EQ(started, 0) << "the copy's Wine server did not start: "
                          << (started ? "its start ended with status " + std::to_string(*started)
                                      : "its start had not ended after " +
                                            std::to_string(kServerWait.count()) + " ms");
  }

  void TearDown() override {
    // Ends every program of the prefix and its server, and waits for the server to be gone
    // before the prefix is removed. Whatever that leaves, a failed case's server or services
    // among it, is ended too, so that nothing of the test outlives it.
    WineServer("stop")->WaitForExit(kServerWait);
    const auto left = EndDescendants(kWait);
    EXPECT_TRUE(left.empty()) << "still running after the test: " << Named(left);
  }

  // Starts or stops the copy's Wine server and its services (`step`: "start" or "stop").
  std::unique_ptr<ChildProcess> WineServer(const char* step) const {
    ChildProcess::Options options;
    options.argv = {"/bin/sh", ORVANTA_WINE_SERVER_SCRIPT, step, ORVANTA_WINE};
    options.environment = WineEnvironment();
    options.environment.push_back({"WINEPREFIX", prefix.string()});
    return std::make_unique<ChildProcess>(options);
  }

  // Puts the companion stand-in where `way` finds it, and nowhere else; gives its Windows path.
  std::string Place(Way way) {
    if (way == Way::kPluginFolder) {
      fs::copy_file(kStandin, pluginFolder / "orvanta.exe");
      return WinePath(pluginFolder / "orvanta.exe");
    }
    const fs::path installed = prefix / "drive_c" / "Program Files" / "Orvanta";
    fs::create_directories(installed);
    fs::copy_file(kStandin, installed / "orvanta.exe");
    if (way == Way::kAppPaths) {
      RegAdd({"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\orvanta.exe", "/ve",
              "/d", kInstalledProgram});
    } else if (way == Way::kUserPath) {
      // Where Windows keeps the user's part of PATH, which it appends to the system's for every
      // program started afterwards; Wine does the same.
      RegAdd({"HKCU\\Environment", "/v", "PATH", "/t", "REG_EXPAND_SZ", "/d", kInstalledFolder});
    }
    return kInstalledProgram;
  }

  void RegAdd(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"reg", "add"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    command.push_back("/f");
    auto reg = StartWine(command, dir.Path());
    EXPECT_EQ(reg->WaitForExit(kWait), 0) << reg->Output();
  }

  // Starts `arguments` under Wine in the prefix, keeping its output.
  std::unique_ptr<ChildProcess> StartWine(const std::vector<std::string>& arguments,
                                          const fs::path& workingDirectory) {
    ChildProcess::Options options;
    options.argv = {ORVANTA_WINE};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.workingDirectory = workingDirectory;
    options.keepOutput = true;
    options.environment = WineEnvironment();
    options.environment.push_back({"WINEPREFIX", prefix.string()});
    options.environment.push_back({standin::kRecordsVariable, WinePath(log)});
    return std::make_unique<ChildProcess>(options);
  }

  // Starts the plugin as the host does, in its folder, and checks its registration. Nothing on
  // its search path finds the companion: only the way the case placed it.
  std::unique_ptr<ChildProcess> StartPlugin() {
    PluginStart start;
    start.executable = ReadPluginManifest(pluginFolder, true).executable;
    start.workingDirectory = pluginFolder;
    start.wine = ORVANTA_WINE;
    start.winePrefix = prefix;
    start.companionRecords = log;
    start.keepOutput = true;
    auto plugin = std::make_unique<ChildProcess>(
        PluginStartOptions(start, {"-port", std::to_string(host.Port()), "-pluginUUID", "UUID1",
                                   "-registerEvent", "registerPlugin", "-info", LaunchInfo()}));
    EXPECT_TRUE(host.WaitForConnection(kWait)) << plugin->Output();
    EXPECT_TRUE(Holds(host.NextMessageIs(Registration("registerPlugin", "UUID1"), kWait)));
    return plugin;
  }

  // Closes the connection; the plugin has then acted on every event sent before.
  void CloseAndExpectExitZero(ChildProcess& plugin) {
    EXPECT_TRUE(Holds(host.Close(kWait)));
    EXPECT_EQ(plugin.WaitForExit(kWait), 0) << plugin.Output();
  }
};

struct FindableWay {
  const char* name;
  Way way;
};

void PrintTo(const FindableWay& way, std::ostream* out) { *out << way.name; }

class WineCompanionLookupTest : public WineCompanionLookup,
                                public ::testing::WithParamInterface<FindableWay> {};

TEST_P(WineCompanionLookupTest, KeyReleaseStartsTheCompanionFoundThisWayWithTheSettings) {
  const std::string companion = Place(GetParam().way);
  auto plugin = StartPlugin();

  host.Send(WillAppear("C1", Page(kUrl).Json()));
  auto launches = WaitForCompanionLaunches(log, 1, kWait);
  ASSERT_EQ(launches.size(), 1u) << "the companion is not found";
  EXPECT_EQ(launches[0].arguments, FirstBootArguments());

  host.Send(KeyUp("C1"));
  launches = WaitForCompanionLaunches(log, 2, kWait);
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[1].arguments, Page(kUrl).CompanionArguments());
  for (const CompanionLaunch& launch : launches) {
    EXPECT_EQ(ProgramOf(launch), companion) << launch.commandLine;
    EXPECT_EQ(launch.workingDirectory, WinePath(pluginFolder));
  }

  CloseAndExpectExitZero(*plugin);
  ASSERT_TRUE(WaitForCompanionsToEnd(kWait));
  EXPECT_EQ(ReadCompanionRecords(log).size(), 2u) << "one start each, and no other";
}

INSTANTIATE_TEST_SUITE_P(Ways, WineCompanionLookupTest,
                         ::testing::Values(FindableWay{"PluginFolder", Way::kPluginFolder},
                                           FindableWay{"AppPaths", Way::kAppPaths},
                                           FindableWay{"UserPath", Way::kUserPath}),
                         [](const ::testing::TestParamInfo<FindableWay>& instance) {
                           return std::string(instance.param.name);
                         });

// The cases above each give one way alone: a companion installed but neither registered nor on
// PATH is found by no other way, so nothing starts it.
using WineCompanionNotFoundTest = WineCompanionLookup;

TEST_F(WineCompanionNotFoundTest, AnInstalledCompanionNeitherRegisteredNorOnPathIsNeverStarted) {
  Place(Way::kNone);
  auto plugin = StartPlugin();
  host.Send(WillAppear("C1", Page(kUrl).Json()));
  host.Send(KeyUp("C1"));
  host.Send(DeviceDidConnect("D2"));
  CloseAndExpectExitZero(*plugin);
  ASSERT_TRUE(WaitForCompanionsToEnd(kWait));
  EXPECT_TRUE(ReadCompanionRecords(log).empty());
}

}  // namespace
