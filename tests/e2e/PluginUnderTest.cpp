// The end-to-end tests' plugin, natively or under Wine.
#include "PluginUnderTest.h"

#include <cstdlib>
#include <set>

#include "Bound.h"
#include "Holds.h"
#include "Processes.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// What the tests start for each executable, as the build named them.
struct Built {
  const char* plugin;      // the executable, which the tests copy into a plugin folder
  const char* standinDir;  // the folder of the companion stand-in built for it
  const char* manifest;    // the manifest whose CodePath names it
};

Built BuiltFor(Executable executable) {
  if (executable == Executable::kWine) {
    return {ORVANTA_E2E_WINE_PLUGIN, ORVANTA_E2E_WINE_STANDIN_DIR, ORVANTA_E2E_WINE_MANIFEST};
  }
  return {ORVANTA_E2E_NATIVE_PLUGIN, ORVANTA_E2E_NATIVE_STANDIN_DIR, ORVANTA_E2E_NATIVE_MANIFEST};
}

}  // namespace

std::vector<Executable> ExecutablesOfThisProgram() {
  std::vector<Executable> executables{Executable::kNative};
  if (*ORVANTA_E2E_WINE_PLUGIN != '\0') executables.push_back(Executable::kWine);
  return executables;
}

void PrintTo(Executable executable, std::ostream* out) {
  *out << (executable == Executable::kWine ? "Wine" : "Native");
}

std::string ExecutableName(const ::testing::TestParamInfo<Executable>& info) {
  return ::testing::PrintToString(info.param);
}

PluginTest::PluginTest(Executable executableToRun)
    : executable(executableToRun),
      // Wine's first start of a prefix takes seconds, and any start many times a native one's,
      // the more so on a busy machine.
      wait(HangBound(executableToRun == Executable::kWine ? 60s : 10s)),
      folder(dir.Path() / PluginFolderName()) {}

void PluginTest::SetUp() {
  const Built built = BuiltFor(executable);
  ASSERT_NE(*built.plugin, '\0') << "this test program was built without that executable";
  ASSERT_TRUE(fs::is_regular_file(built.plugin))
      << "no executable to test at " << built.plugin << ": build it first";
  // Companions still running when the plugin exits (under Wine, every one at once) are handed
  // to this process, so a test can wait for all of them and then read complete records.
  AdoptOrphanedDescendants();
  InstallPlugin(folder);
}

std::string PluginTest::PluginFolderName() { return ORVANTA_PLUGIN_UUID ".sdPlugin"; }

fs::path PluginTest::InstallPlugin(const fs::path& pluginFolder) const {
  fs::create_directories(pluginFolder / "bin");
  const Built built = BuiltFor(executable);
  fs::copy_file(built.manifest, pluginFolder / "manifest.json");
  for (const auto& entry : fs::directory_iterator(ORVANTA_E2E_LANGUAGES)) {
    if (entry.path().extension() == ".json") {
      fs::copy_file(entry.path(), pluginFolder / entry.path().filename());
    }
  }
  const fs::path program = pluginFolder / "bin" / fs::path(built.plugin).filename();
  fs::copy_file(built.plugin, program);
  return program;
}

std::unique_ptr<ChildProcess> PluginTest::StartProgram(const fs::path& program,
                                                       const fs::path& workingDirectory,
                                                       const std::vector<std::string>& arguments,
                                                       bool companion) {
  const Built built = BuiltFor(executable);
  ChildProcess::Options options;
  options.workingDirectory = workingDirectory;
  options.outputDirectory = dir.Path();
  // The stand-in's records folder is named either way, so that a start the plugin makes without a
  // companion to find would be recorded; only the search path that finds the stand-in is left out.
  if (executable == Executable::kWine) {
    // The shell finds the companion on the search path that WINEPATH extends, as an installed
    // companion is found, never in the plugin folder.
    options.argv = {ORVANTA_WINE64, program.string()};
    options.environment = WineEnvironment();
    // For a diagnosis only: Wine's own trace of the plugin's process, which Wine writes to the
    // plugin's standard error, so that the test fails on it and shows it (docs/testing.md).
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the tests set no variable while one is being read.
    if (const char* trace = std::getenv("ORVANTA_E2E_WINEDEBUG")) {
      options.environment.push_back({"WINEDEBUG", trace});
    }
    options.environment.push_back({"WINEPREFIX", ORVANTA_WINEPREFIX});
    options.environment.push_back({"WINEPATH", companion ? WinePath(built.standinDir) : ""});
    options.environment.push_back({standin::kRecordsVariable, WinePath(Records())});
  } else {
    // Without the companion, PATH is this process's own, without the stand-in's folder.
    options.argv = {program.string()};
    options.environment =
        companion ? CompanionEnvironment(built.standinDir, Records())
                  : decltype(options.environment){{standin::kRecordsVariable, Records().string()}};
  }
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  return std::make_unique<ChildProcess>(options);
}

std::unique_ptr<ChildProcess> PluginTest::Start(const std::vector<std::string>& arguments,
                                                bool companion) {
  return StartProgram(folder / "bin" / fs::path(BuiltFor(executable).plugin).filename(), folder,
                      arguments, companion);
}

std::unique_ptr<ChildProcess> PluginTest::StartFor(std::uint16_t port, const std::string& info) {
  return Start({"-port", std::to_string(port), "-pluginUUID", "UUID1", "-registerEvent",
                "registerPlugin", "-info", info});
}

void PluginTest::ExpectEachToEndWith(int status, const std::vector<LaunchThatEnds>& launches) {
  for (const LaunchThatEnds& launch : launches) {
    SCOPED_TRACE(launch.why);
    auto started = Start(launch.arguments);
    EXPECT_EQ(started->WaitForExit(wait), status);
    EXPECT_EQ(started->Output(), "");
  }
  // A launch that connected before it ended is no longer connected, so the host's state cannot
  // tell; its count can, once a launch started after all of them has been accepted.
  plugin = Start({"-port", std::to_string(host.Port()), "-pluginUUID", "U", "-registerEvent",
                  "afterwards", "-info", kInfo});
  std::optional<std::string> message;
  do {
    message = host.NextMessage(wait);
  } while (message && *message != R"({"event":"afterwards","uuid":"U"})");
  ASSERT_TRUE(message.has_value()) << "the launch after them never registered";
  EXPECT_EQ(host.Accepted(), 1u) << "a launch that ended connected to the host first";
  EXPECT_TRUE(Holds(host.Close(wait)));
  ExpectCleanExit();
}

void PluginTest::StartRegistered() {
  plugin = StartFor(host.Port());
  ASSERT_TRUE(host.WaitForConnection(wait));
  ASSERT_TRUE(Holds(host.NextMessageIs(R"({"event":"registerPlugin","uuid":"UUID1"})", wait)));
}

void PluginTest::StartRegisteredRaw(HostStandIn::Duration pause) {
  plugin = StartFor(raw.Port());
  ASSERT_TRUE(raw.Accept(wait, pause));
  const auto registration = raw.ReadFrame(wait);
  ASSERT_TRUE(registration.has_value());
  EXPECT_EQ(registration->opcode, HostStandIn::kText);
  EXPECT_EQ(registration->payload, R"({"event":"registerPlugin","uuid":"UUID1"})");
}

void PluginTest::SendRaw(const std::string& text) {
  ASSERT_TRUE(raw.Write(HostStandIn::EncodeFrame(HostStandIn::kText, text), wait));
}

std::vector<CompanionLaunch> PluginTest::Launches(std::size_t count,
                                                  std::chrono::milliseconds idle) {
  return WaitForCompanionLaunches(Records(), count, idle == idle.zero() ? wait : idle);
}

void PluginTest::ExpectStarts(const std::vector<std::vector<std::string>>& expected) const {
  std::multiset<std::vector<std::string>> missing(expected.begin(), expected.end());
  std::vector<std::vector<std::string>> unexpected;
  for (const CompanionLaunch& launch : ReadCompanionRecords(Records())) {
    const auto found = missing.find(launch.arguments);
    if (found != missing.end()) {
      missing.erase(found);
    } else {
      unexpected.push_back(launch.arguments);
    }
  }
  const auto describe = [](const std::vector<std::string>& arguments) {
    std::string text = "orvanta.exe";
    for (const std::string& argument : arguments) text += " [" + argument + "]";
    return text;
  };
  // Each start leaves a record of its own, so a missing one was never made: the plugin never
  // asked for it, or the shell did not start it. Under Wine, ORVANTA_E2E_WINEDEBUG tells which.
  for (const auto& start : missing) ADD_FAILURE() << "no start recorded for " << describe(start);
  for (const auto& start : unexpected) ADD_FAILURE() << "a start not expected: " << describe(start);
}

CompanionLaunch PluginTest::SendAndAwaitLaunch(const std::string& event) {
  const std::size_t before = ReadCompanionRecords(Records()).size();
  host.Send(event);
  const auto launches = Launches(before + 1);
  if (launches.size() != before + 1) {
    ADD_FAILURE() << "expected exactly one companion start for " << event;
    return {};
  }
  return launches.back();
}

void PluginTest::AppearAndAwaitFirstBoot(const std::function<void(const std::string&)>& send) {
  send(WillAppear("C1", SettingsFor("https://orvanta.example/1")));
  const auto launches = Launches(1);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].arguments, kFirstBoot);
}

std::string PluginTest::AsCompanionSees(const fs::path& path) const {
  return executable == Executable::kWine ? WinePath(path) : path.string();
}

void PluginTest::ExpectCleanExit() {
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->WaitForExit(wait), 0);
  EXPECT_EQ(plugin->Output(), "");
  ASSERT_TRUE(WaitForCompanionsToEnd(wait)) << "companions still running";
}
