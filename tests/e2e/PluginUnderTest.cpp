// The end-to-end harness: installing the package under test, starting its plugin, and the waits and
// verdicts on companion starts.
#include "PluginUnderTest.h"

#include <cstdlib>
#include <set>

#include "Holds.h"
#include "PluginLaunch.h"
#include "Processes.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The folder of the companion stand-in built for each executable.
const char* StandinFolder(Executable executable) {
  return executable == Executable::kWine ? ORVANTA_WINDOWS_STANDIN_DIR : ORVANTA_STANDIN_DIR;
}

}  // namespace

void PrintTo(Executable executable, std::ostream* out) {
  *out << (executable == Executable::kWine ? "Wine" : "Native");
}

std::string ExecutableName(const ::testing::TestParamInfo<Executable>& info) {
  return ::testing::PrintToString(info.param);
}

PluginProcessTest::PluginProcessTest(Executable executableToRun)
    : executable(executableToRun), wait(PluginBound(executableToRun == Executable::kWine)) {}

void PluginProcessTest::SetUp() {
  // Companions still running when the plugin exits (under Wine, every one at once) are handed
  // to this process, so a test can wait for all of them and then read complete records.
  AdoptOrphanedDescendants();
  try {
    package = PackageUnderTest();
    folder = InstallPackage(package, dir.Path() / "Plugins");
  } catch (const std::exception& error) {
    FAIL() << "the package under test cannot be installed: " << error.what();
  }
  executablePath = InstallPlugin(folder);
  ASSERT_FALSE(executablePath.empty()) << "no plugin to test";
  ASSERT_EQ(executablePath.extension() == ".exe", executable == Executable::kWine)
      << package << " holds " << executablePath.filename()
      << ", no executable of the kind this test runs";
}

void PluginProcessTest::TearDown() {
  plugin.reset();
  const auto left = EndDescendants(wait);
  EXPECT_TRUE(left.empty()) << "still running after the test: " << Named(left);
}

fs::path PluginProcessTest::InstallPlugin(const fs::path& copy) const {
  try {
    if (copy != folder) {
      fs::create_directories(copy.parent_path());
      fs::copy(folder, copy, fs::copy_options::recursive);
    }
    return ReadPluginManifest(copy, executable == Executable::kWine).executable;
  } catch (const std::exception& error) {
    ADD_FAILURE() << "the plugin as the package holds it cannot be started: " << error.what();
    return {};
  }
}

std::unique_ptr<ChildProcess> PluginProcessTest::StartProgram(
    const fs::path& program, const fs::path& workingDirectory,
    const std::vector<std::string>& arguments, bool companion) {
  PluginStart start;
  start.executable = program;
  start.workingDirectory = workingDirectory;
  start.keepOutput = true;
  // The stand-in's records folder is named either way, so that a start the plugin makes without a
  // companion to find would be recorded; only the search path that finds the stand-in is left out.
  start.companionRecords = Records();
  if (companion) start.companionFolder = StandinFolder(executable);
  if (executable == Executable::kWine) {
    start.wine = ORVANTA_WINE;
    start.winePrefix = ORVANTA_WINEPREFIX;
    // For a diagnosis only: Wine's own trace of the plugin's process, which Wine writes to the
    // plugin's standard error, so that the test fails on it and shows it (docs/testing.md).
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the tests set no variable while one is being read.
    if (const char* trace = std::getenv("ORVANTA_E2E_WINEDEBUG")) {
      start.environment.emplace_back("WINEDEBUG", trace);
    }
  }
  return std::make_unique<ChildProcess>(PluginStartOptions(start, arguments));
}

std::unique_ptr<ChildProcess> PluginProcessTest::Start(const std::vector<std::string>& arguments,
                                                       bool companion) {
  return StartProgram(executablePath, folder, arguments, companion);
}

std::unique_ptr<ChildProcess> PluginProcessTest::StartFor(std::uint16_t port,
                                                          const std::string& info) {
  return Start({"-port", std::to_string(port), "-pluginUUID", "UUID1", "-registerEvent",
                "registerPlugin", "-info", info});
}

void PluginProcessTest::ExpectEachToEndWith(int status,
                                            const std::vector<LaunchThatEnds>& launches) {
  for (const LaunchThatEnds& launch : launches) {
    SCOPED_TRACE(launch.why);
    auto started = Start(launch.arguments);
    EXPECT_EQ(started->WaitForExit(wait), status);
    EXPECT_EQ(started->Output(), "");
  }
  // A launch that connected before it ended is no longer connected, so the host's state cannot
  // tell; its count can, once a launch started after all of them has been accepted.
  plugin = Start({"-port", std::to_string(host.Port()), "-pluginUUID", "U", "-registerEvent",
                  "afterwards", "-info", LaunchInfo()});
  std::optional<std::string> message;
  do {
    message = host.NextMessage(wait);
  } while (message && *message != Registration("afterwards", "U"));
  ASSERT_TRUE(message.has_value()) << "the launch after them never registered";
  EXPECT_EQ(host.Accepted(), 1u) << "a launch that ended connected to the host first";
  EXPECT_TRUE(Holds(host.Close(wait)));
  ExpectCleanExit();
}

void PluginProcessTest::StartRegistered() {
  plugin = StartFor(host.Port());
  ASSERT_TRUE(host.WaitForConnection(wait)) << PluginState(host);
  ASSERT_TRUE(Holds(host.NextMessageIs(Registration("registerPlugin", "UUID1"), wait)));
}

std::string PluginProcessTest::PluginState(HostStandIn& server) const {
  if (plugin == nullptr) return "no plugin started";
  std::string state = "the host accepted " + std::to_string(server.Accepted()) + " connection(s); ";
  const std::optional<int> status = plugin->WaitForExit(std::chrono::milliseconds(0));
  state += plugin->Ended() ? "the plugin has exited, status " +
                                 (status ? std::to_string(*status) : std::string("none (a signal)"))
                           : std::string("the plugin is still running");
  state +=
      "; it wrote: \"" + plugin->Output() + "\"; others wrote: \"" + plugin->OthersOutput() + "\"";
  return state;
}

void PluginProcessTest::StartRegisteredRaw(HostStandIn::Duration pause) {
  plugin = StartFor(raw.Port());
  ASSERT_TRUE(raw.Accept(wait, pause)) << PluginState(raw);
  const auto registration = raw.ReadFrame(wait);
  ASSERT_TRUE(registration.has_value());
  EXPECT_EQ(registration->opcode, HostStandIn::kText);
  EXPECT_EQ(registration->payload, Registration("registerPlugin", "UUID1"));
}

void PluginProcessTest::SendRaw(const std::string& text) {
  ASSERT_TRUE(raw.Write(HostStandIn::EncodeFrame(HostStandIn::kText, text), wait));
}

std::vector<CompanionLaunch> PluginProcessTest::Launches(std::size_t count,
                                                         std::chrono::milliseconds idle) {
  return WaitForCompanionLaunches(Records(), count, idle == idle.zero() ? wait : idle);
}

namespace {

// A start as a reader of a failure sees it.
std::string Describe(const std::vector<std::string>& arguments) {
  std::string text = "orvanta.exe";
  for (const std::string& argument : arguments) text += " [" + argument + "]";
  return text;
}

}  // namespace

void PluginProcessTest::ExpectStarts(const std::vector<std::vector<std::string>>& expected) const {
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
  // Each start leaves a record of its own, so a missing one was never made: the plugin never
  // asked for it, or the shell did not start it. Under Wine, ORVANTA_E2E_WINEDEBUG tells which.
  for (const auto& start : missing) ADD_FAILURE() << "no start recorded for " << Describe(start);
  for (const auto& start : unexpected) ADD_FAILURE() << "a start not expected: " << Describe(start);
}

CompanionLaunch PluginProcessTest::SendAndAwaitLaunch(const std::string& event) {
  std::set<std::int64_t> before;
  for (const CompanionLaunch& launch : ReadCompanionRecords(Records())) {
    before.insert(launch.clockNanoseconds);
  }
  host.Send(event);
  // The plugin answers the ping once it has handled the event, and so has asked for every start
  // the event causes; once those companions have ended, each has recorded itself.
  host.Ping("handled");
  if (!host.WaitForPong(wait)) {
    ADD_FAILURE() << "the plugin did not handle " << event;
    return {};
  }
  if (!WaitForCompanionsToEnd(wait)) ADD_FAILURE() << "companions still running after " << event;
  std::vector<CompanionLaunch> started;
  for (CompanionLaunch& launch : ReadCompanionRecords(Records())) {
    if (before.count(launch.clockNanoseconds) == 0) started.push_back(std::move(launch));
  }
  if (started.size() == 1) return started.front();
  std::string got = started.empty() ? " none" : "";
  for (const CompanionLaunch& launch : started) got += "\n  " + Describe(launch.arguments);
  ADD_FAILURE() << "expected exactly one companion start for " << event << "; got" << got;
  return {};
}

void PluginProcessTest::AppearAndAwaitFirstBoot(
    const std::function<void(const std::string&)>& send) {
  send(WillAppear("C1", Page("https://orvanta.example/1").Json()));
  const auto launches = Launches(1);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].arguments, FirstBootArguments());
}

std::string PluginProcessTest::AsCompanionSees(const fs::path& path) const {
  return executable == Executable::kWine ? WinePath(path) : path.string();
}

void PluginProcessTest::ExpectCleanExit() {
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->WaitForExit(wait), 0);
  // What the plugin's own process wrote; what its companions wrote to the standard error they
  // share with it is shown, not judged.
  EXPECT_EQ(plugin->Output(), "") << "beside it, others wrote: " << plugin->OthersOutput();
  ASSERT_TRUE(WaitForCompanionsToEnd(wait)) << "companions still running";
}
