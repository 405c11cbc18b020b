// End-to-end tests of the Windows plugin executable under Wine: launch checks, registration,
// and the companion's command lines as the Windows shell and C runtime deliver them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "CompanionLog.h"
#include "HostStandIn.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Generous: the first start of a Wine prefix takes seconds.
constexpr auto kWait = 30s;

const std::string kInfo = R"({"application":{"language":"en","platform":"windows"}})";
const std::vector<std::string> kFirstBoot = {"FIRSTBOOT"};

// The part of a Windows command line after the program name and the one space the shell puts
// between the two; the whole line when it does not have that shape.
std::string ParametersOf(const std::string& commandLine) {
  std::size_t end = 0;
  if (!commandLine.empty() && commandLine[0] == '"') {
    end = commandLine.find('"', 1);
    end = end == std::string::npos ? commandLine.size() : end + 1;
  } else {
    end = commandLine.find_first_of(" \t");
    if (end == std::string::npos) end = commandLine.size();
  }
  if (end >= commandLine.size() || commandLine[end] != ' ') return commandLine;
  return commandLine.substr(end + 1);
}

// The plugin runs under Wine in a fresh folder that holds the Windows companion stand-in,
// which the shell finds there as orvanta.exe.
class WinePluginTest : public ::testing::Test {
 protected:
  TempDir dir;
  HostStandIn host;

  void SetUp() override {
    ASSERT_TRUE(fs::exists(ORVANTA_WINDOWS_PLUGIN)) << "build the windows preset first";
    fs::copy_file(ORVANTA_WINDOWS_STANDIN, dir.Path() / "orvanta.exe");
  }

  fs::path Log() const { return dir.Path() / "launches.log"; }

  std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& arguments) {
    ChildProcess::Options options;
    options.argv = {ORVANTA_WINE64, ORVANTA_WINDOWS_PLUGIN};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.workingDirectory = dir.Path();
    options.outputDirectory = dir.Path();
    options.environment = {{"WINEPREFIX", ORVANTA_WINEPREFIX},
                           {"WINEDEBUG", "-all"},
                           {"WINEDLLOVERRIDES", "mscoree,mshtml="},
                           {"ORVANTA_STANDIN_LOG", WinePath(Log())}};
    return std::make_unique<ChildProcess>(options);
  }

  // Starts the plugin against the host and checks its registration.
  std::unique_ptr<ChildProcess> StartRegistered() {
    auto plugin = Start({"-port", std::to_string(host.Port()), "-pluginUUID", "UUID1",
                         "-registerEvent", "registerPlugin", "-info", kInfo});
    EXPECT_TRUE(host.WaitForConnection(kWait));
    EXPECT_EQ(host.NextMessage(kWait), R"({"event":"registerPlugin","uuid":"UUID1"})");
    return plugin;
  }

  // Sends `event` and waits for the one companion start it causes.
  CompanionLaunch SendAndAwaitLaunch(const std::string& event) {
    const std::size_t before = ReadCompanionLog(Log()).size();
    host.Send(event);
    const auto launches = WaitForCompanionLaunches(Log(), before + 1, kWait);
    if (launches.size() != before + 1) {
      ADD_FAILURE() << "expected exactly one companion start for " << event;
      return {};
    }
    return launches.back();
  }

  void CloseAndExpectExitZero(ChildProcess& plugin) {
    host.Close();
    EXPECT_EQ(plugin.WaitForExit(kWait), 0);
  }
};

std::string WillAppear(const std::string& context, const std::string& settings) {
  return R"({"event":"willAppear","action":"com.orvanta.open","context":")" + context +
         R"(","device":"D1","payload":{"settings":)" + settings + "}}";
}

std::string KeyUp(const std::string& context) {
  return R"({"event":"keyUp","action":"com.orvanta.open","context":")" + context +
         R"(","device":"D1","payload":{"settings":{}}})";
}

TEST_F(WinePluginTest, BadLaunchesExitWithOneWithoutConnecting) {
  const std::string port = std::to_string(host.Port());
  const struct {
    const char* why;
    std::vector<std::string> arguments;
  } cases[] = {
      {"no arguments", {}},
      {"port 0", {"-port", "0", "-pluginUUID", "U", "-registerEvent", "E", "-info", kInfo}},
      {"empty info", {"-port", port, "-pluginUUID", "U", "-registerEvent", "E", "-info", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Start(c.arguments)->WaitForExit(kWait), 1);
  }
  EXPECT_FALSE(host.WaitForConnection(0ms));
}

TEST_F(WinePluginTest, RegistersWithTheExactBytesThenExitsZeroWhenTheHostCloses) {
  // Options out of order and values that JSON must escape. (Non-ASCII values are left to the
  // native tests: Wine passes Linux arguments through the ANSI code page, which no Windows
  // host does.)
  auto plugin = Start({"-info", kInfo, "-registerEvent", "reg\"ister\\", "-port",
                       std::to_string(host.Port()), "-pluginUUID", "uu id"});
  ASSERT_TRUE(host.WaitForConnection(kWait));
  EXPECT_EQ(host.NextMessage(kWait), "{\"event\":\"reg\\\"ister\\\\\",\"uuid\":\"uu id\"}");
  CloseAndExpectExitZero(*plugin);
  EXPECT_EQ(host.NextMessage(0ms), std::nullopt) << "the plugin sends nothing but its registration";
}

TEST_F(WinePluginTest, StartsTheCompanionInItsWorkingFolderWithFirstBoot) {
  auto plugin = StartRegistered();

  const CompanionLaunch appeared = SendAndAwaitLaunch(WillAppear("C1", "{}"));
  EXPECT_EQ(appeared.arguments, kFirstBoot);
  EXPECT_EQ(ParametersOf(appeared.commandLine), "FIRSTBOOT") << appeared.commandLine;
  EXPECT_EQ(appeared.workingDirectory, WinePath(dir.Path()));

  const CompanionLaunch connected = SendAndAwaitLaunch(
      R"({"event":"deviceDidConnect","device":"D2","deviceInfo":{"type":0}})");
  EXPECT_EQ(connected.arguments, kFirstBoot);
  EXPECT_EQ(ParametersOf(connected.commandLine), "FIRSTBOOT") << connected.commandLine;

  CloseAndExpectExitZero(*plugin);
}

TEST_F(WinePluginTest, KeyReleaseSendsTheQuotedUrlBrowserAndThemeAsTheCommandLine) {
  auto plugin = StartRegistered();
  SendAndAwaitLaunch(WillAppear("C1", R"({"my_url":"x","my_theme":"z","my_browser":"y"})"));

  const CompanionLaunch released = SendAndAwaitLaunch(KeyUp("C1"));
  EXPECT_EQ(ParametersOf(released.commandLine), R"( "x" "y" "z")") << released.commandLine;
  EXPECT_EQ(released.arguments, (std::vector<std::string>{"x", "y", "z"}));

  CloseAndExpectExitZero(*plugin);
}

TEST_F(WinePluginTest, HardSettingsReachTheCompanionAsExactlyThreeArguments) {
  auto plugin = StartRegistered();
  const struct {
    const char* why;
    const char* settingsJson;
    std::vector<std::string> expected;
  } cases[] = {
      {"never filled in", "{}", {"", "", ""}},
      {"double quotes and spaces", R"({"my_url":"a\" \"b","my_browser":"c d","my_theme":"\""})",
       {"a\" \"b", "c d", "\""}},
      {"trailing backslashes", R"({"my_url":"C:\\dir\\","my_browser":"\\\\","my_theme":"x\\\""})",
       {"C:\\dir\\", "\\\\", "x\\\""}},
      {"non-ASCII UTF-8", R"({"my_url":"https://example.org/h\u00e9llo","my_browser":"\u65e5\u672c","my_theme":"caf\u00e9 dark"})",
       {"https://example.org/h\xc3\xa9llo", "\xe6\x97\xa5\xe6\x9c\xac", "caf\xc3\xa9 dark"}},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string context = "CTX" + std::to_string(index++);
    SendAndAwaitLaunch(WillAppear(context, c.settingsJson));
    EXPECT_EQ(SendAndAwaitLaunch(KeyUp(context)).arguments, c.expected);
  }

  CloseAndExpectExitZero(*plugin);
}

}  // namespace
