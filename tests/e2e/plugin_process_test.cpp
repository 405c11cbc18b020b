// End-to-end tests of the plugin executable: launch checks, the host protocol and the companion.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <websocketpp/version.hpp>

#include "Bound.h"
#include "ChildProcess.h"
#include "CompanionLog.h"
#include "HostStandIn.h"
#include "Processes.h"
#include "TempDir.h"

namespace {

using namespace std::chrono_literals;

const auto kWait = HangBound(10s);

const std::string kInfo = R"({"application":{"language":"en","platform":"windows"}})";

class PluginProcessTest : public ::testing::Test {
 protected:
  TempDir dir;
  HostStandIn host;

  void SetUp() override {
    // Companions still running when the plugin exits are handed to this process, so a test can
    // wait for all of them and then read a complete log.
    AdoptOrphanedDescendants();
  }

  std::filesystem::path Log() const { return dir.Path() / "launches.log"; }

  std::unique_ptr<ChildProcess> Start(std::vector<std::string> arguments,
                                      const std::string& plugin = ORVANTA_PLUGIN_PATH) {
    ChildProcess::Options options;
    options.argv = {plugin};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.workingDirectory = dir.Path();
    options.outputDirectory = dir.Path();
    options.environment = CompanionEnvironment(ORVANTA_STANDIN_DIR, Log());
    return std::make_unique<ChildProcess>(options);
  }

  std::unique_ptr<ChildProcess> StartFor(const std::string& port, const std::string& uuid = "UUID1",
                                         const std::string& event = "registerPlugin",
                                         const std::string& info = kInfo) {
    return Start({"-port", port, "-pluginUUID", uuid, "-registerEvent", event, "-info", info});
  }

  // Starts the plugin against the host and consumes its registration.
  std::unique_ptr<ChildProcess> StartRegistered() {
    auto plugin = StartFor(std::to_string(host.Port()));
    EXPECT_TRUE(host.WaitForConnection(kWait));
    EXPECT_EQ(host.NextMessage(kWait), R"({"event":"registerPlugin","uuid":"UUID1"})");
    return plugin;
  }

  std::vector<CompanionLaunch> Launches(std::size_t count) {
    return WaitForCompanionLaunches(Log(), count, kWait);
  }

  // Sends `event` and waits for the one companion start it causes.
  CompanionLaunch SendAndAwaitLaunch(const std::string& event) {
    const std::size_t before = ReadCompanionLog(Log()).size();
    host.Send(event);
    const auto launches = Launches(before + 1);
    if (launches.size() != before + 1) {
      ADD_FAILURE() << "expected exactly one companion start for " << event;
      return {};
    }
    return launches.back();
  }
};

std::string KeyUp(const std::string& context) {
  return R"({"event":"keyUp","action":"com.orvanta.open","context":")" + context +
         R"(","device":"D1","payload":{"settings":{},"coordinates":{"column":0,"row":0}}})";
}

std::string WillAppear(const std::string& context, const std::string& settings) {
  return R"({"event":"willAppear","action":"com.orvanta.open","context":")" + context +
         R"(","device":"D1","payload":{"settings":)" + settings + "}}";
}

const std::vector<std::string> kFirstBoot = {"FIRSTBOOT"};

TEST_F(PluginProcessTest, BadLaunchesExitWithOneWithoutConnectingOrWriting) {
  const std::string port = std::to_string(host.Port());
  const struct {
    const char* why;
    std::vector<std::string> arguments;
  } cases[] = {
      {"no arguments", {}},
      {"seven arguments", {"-port", port, "-pluginUUID", "U", "-registerEvent", "E", "-info"}},
      {"nine arguments",
       {"-port", port, "-pluginUUID", "U", "-registerEvent", "E", "-info", kInfo, "x"}},
      {"option name in other case",
       {"-Port", port, "-pluginUUID", "U", "-registerEvent", "E", "-info", kInfo}},
      {"port 0", {"-port", "0", "-pluginUUID", "U", "-registerEvent", "E", "-info", kInfo}},
      {"port without digits",
       {"-port", "abc", "-pluginUUID", "U", "-registerEvent", "E", "-info", kInfo}},
      {"empty port", {"-port", "", "-pluginUUID", "U", "-registerEvent", "E", "-info", kInfo}},
      {"empty info", {"-port", port, "-pluginUUID", "U", "-registerEvent", "E", "-info", ""}},
      {"repeated name, one missing",
       {"-port", port, "-pluginUUID", "U", "-pluginUUID", "V", "-info", kInfo}},
      {"UUID not UTF-8",
       {"-port", port, "-pluginUUID", "U\xff", "-registerEvent", "E", "-info", kInfo}},
      {"event not UTF-8",
       {"-port", port, "-pluginUUID", "U", "-registerEvent", "\xc3(", "-info", kInfo}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto plugin = Start(c.arguments);
    EXPECT_EQ(plugin->WaitForExit(kWait), 1);
    EXPECT_EQ(plugin->Output(), "");
  }
  EXPECT_FALSE(host.WaitForConnection(0ms));
}

TEST_F(PluginProcessTest, PortsOutsideTheTcpRangeEndTheSessionAtOnceWithZero) {
  for (const char* port : {"65536", "-1", "99999999999999999999999", "-99999999999999999999"}) {
    SCOPED_TRACE(port);
    auto plugin = StartFor(port);
    EXPECT_EQ(plugin->WaitForExit(kWait), 0);
    EXPECT_EQ(plugin->Output(), "");
  }
  EXPECT_FALSE(host.WaitForConnection(0ms));
}

TEST_F(PluginProcessTest, RegistersOnceWithTheExactBytesThenExitsZeroWhenTheHostCloses) {
  // Options in another order, a port with trailing text, values that need escaping, and
  // launch information that is not JSON.
  auto plugin = Start({"-info", "not json", "-registerEvent", "reg\"ister\\", "-port",
                       std::to_string(host.Port()) + "x", "-pluginUUID", "uu\xc3\xa9id"});
  ASSERT_TRUE(host.WaitForConnection(kWait));
  EXPECT_EQ(host.NextMessage(kWait), "{\"event\":\"reg\\\"ister\\\\\",\"uuid\":\"uu\xc3\xa9id\"}");
  // websocketpp's own User-Agent, which names the release the plugin was built with.
  EXPECT_EQ(host.UserAgent(), "WebSocket++/" + std::to_string(websocketpp::major_version) + "." +
                                  std::to_string(websocketpp::minor_version) + "." +
                                  std::to_string(websocketpp::patch_version));

  host.Close();
  EXPECT_EQ(plugin->WaitForExit(kWait), 0);
  EXPECT_EQ(plugin->Output(), "");
  // Once the connection is over, everything the plugin sent has been read.
  ASSERT_TRUE(host.WaitForDisconnect(kWait));
  EXPECT_EQ(host.NextMessage(0ms), std::nullopt) << "the plugin sends nothing but its registration";
}

TEST_F(PluginProcessTest, StartsTheCompanionForAppearanceDeviceAndKeyRelease) {
  auto plugin = StartRegistered();

  const CompanionLaunch appeared = SendAndAwaitLaunch(
      WillAppear("C1", R"({"my_url":"https://example.org","my_browser":"firefox","my_theme":"dark"})"));
  EXPECT_EQ(appeared.arguments, kFirstBoot);
  EXPECT_EQ(std::filesystem::path(appeared.workingDirectory), dir.Path());

  const CompanionLaunch connected = SendAndAwaitLaunch(
      R"({"event":"deviceDidConnect","device":"D2","deviceInfo":{"type":0,"size":{"columns":5,"rows":3}}})");
  EXPECT_EQ(connected.arguments, kFirstBoot);

  host.Send(R"({"event":"sendToPlugin","action":"com.orvanta.open","context":"C1","payload":{"my_url":"https://orvanta.example/next"}})");
  host.Send(R"({"event":"keyDown","action":"com.orvanta.open","context":"C1","device":"D1","payload":{}})");
  const CompanionLaunch released = SendAndAwaitLaunch(KeyUp("C1"));
  EXPECT_EQ(released.arguments,
            (std::vector<std::string>{"https://orvanta.example/next", "firefox", "dark"}));

  host.Send(R"({"event":"willDisappear","context":"C1","payload":{}})");
  host.Send(KeyUp("C1"));
  host.Send(R"({"event":"deviceDidDisconnect","device":"D2"})");
  host.Send(R"({"event":"deviceDidConnect"})");

  host.Close();
  EXPECT_EQ(plugin->WaitForExit(kWait), 0);
  EXPECT_EQ(plugin->Output(), "");
  // Every companion has recorded itself: the last three messages started one, with FIRSTBOOT.
  ASSERT_TRUE(WaitForCompanionsToEnd(kWait));
  const auto launches = ReadCompanionLog(Log());
  ASSERT_EQ(launches.size(), 4u) << "a key release after disappearance starts nothing";
  EXPECT_EQ(launches[3].arguments, kFirstBoot);
}

TEST_F(PluginProcessTest, SettingsReachTheCompanionAsExactlyThreeArgumentsWhateverTheyHold) {
  auto plugin = StartRegistered();
  const struct {
    const char* why;
    const char* settingsJson;
    std::vector<std::string> expected;
  } cases[] = {
      {"never filled in", "{}", {"", "", ""}},
      {"quotes and spaces", R"({"my_url":"a\" \"b","my_browser":"c d","my_theme":"\""})",
       {"a\" \"b", "c d", "\""}},
      {"trailing backslashes", R"({"my_url":"C:\\dir\\","my_browser":"\\\\","my_theme":"x\\\""})",
       {"C:\\dir\\", "\\\\", "x\\\""}},
      {"cut at NUL", R"({"my_url":"ab\u0000cd","my_browser":"\u0000","my_theme":"t"})",
       {"ab", "", "t"}},
      {"non-ASCII and shell characters", R"({"my_url":"héllo 日本","my_browser":"$(id);`x`|&","my_theme":"*"})",
       {"h\xc3\xa9llo \xe6\x97\xa5\xe6\x9c\xac", "$(id);`x`|&", "*"}},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string context = "CTX" + std::to_string(index++);
    EXPECT_EQ(SendAndAwaitLaunch(WillAppear(context, c.settingsJson)).arguments, kFirstBoot);
    EXPECT_EQ(SendAndAwaitLaunch(KeyUp(context)).arguments, c.expected);
  }
}

TEST_F(PluginProcessTest, MessagesItCannotUseAreDroppedAndTheSessionGoesOn) {
  auto plugin = StartRegistered();
  host.Send(WillAppear("C1", R"({"my_url":"u","my_browser":"b","my_theme":"t"})"));
  ASSERT_EQ(Launches(1).size(), 1u);

  host.Send("not json");
  host.SendBinary(KeyUp("C1"));
  host.Send(KeyUp("C1") + " trailing");
  host.Send(R"([{"event":"keyUp","context":"C1"}])");
  host.Send("42");
  host.Send(R"("keyUp")");
  host.Send(R"({"event":7,"context":"C1"})");
  host.Send(R"({"event":"KeyUp","context":"C1"})");
  host.Send(R"({"event":"keyUp ","context":"C1"})");
  host.Send(R"({"event":"keyUp","context":"unknown"})");
  host.Send(R"({"event":"willAppear","context":"C2","payload":{"settings":{"my_theme":3}}})");
  host.Send(R"({"event":"sendToPlugin","context":"C1","payload":{"my_url":"changed","my_browser":5}})");
  host.Send(R"({"event":"sendToPlugin","context":"C1","payload":{"settings":{"my_url":"nested"}}})");
  host.Ping("are you there");

  // Only members the message holds matter: the action, device and payload may be missing.
  host.Send(R"({"event":"keyUp","context":"C1"})");

  host.Close();
  EXPECT_EQ(plugin->WaitForExit(kWait), 0);
  EXPECT_EQ(plugin->Output(), "");
  ASSERT_TRUE(host.WaitForDisconnect(kWait));
  EXPECT_TRUE(host.WaitForPong(0ms)) << "the ping is answered";
  EXPECT_EQ(host.NextMessage(0ms), std::nullopt);
  ASSERT_TRUE(WaitForCompanionsToEnd(kWait));
  const auto launches = ReadCompanionLog(Log());
  ASSERT_EQ(launches.size(), 2u) << "only the last key release starts the companion";
  EXPECT_EQ(launches[1].arguments, (std::vector<std::string>{"u", "b", "t"}));
}

TEST_F(PluginProcessTest, AnAbruptDisconnectEndsTheProcessWithZero) {
  auto plugin = StartRegistered();
  host.Drop();
  EXPECT_EQ(plugin->WaitForExit(kWait), 0);
  EXPECT_EQ(plugin->Output(), "");
}

TEST_F(PluginProcessTest, NothingListeningEndsTheProcessWithZero) {
  host.StopListening();
  auto plugin = StartFor(std::to_string(host.Port()));
  EXPECT_EQ(plugin->WaitForExit(kWait), 0);
  EXPECT_EQ(plugin->Output(), "");
}

TEST_F(PluginProcessTest, RunsNormallyFromAPluginFolderWithOrWithoutItsLanguageFile) {
  namespace fs = std::filesystem;
  const fs::path folder = dir.Path() / "com.orvanta.test.sdPlugin";
  fs::create_directories(folder / "bin");
  const fs::path plugin = folder / "bin" / "orvanta-plugin";
  fs::copy_file(ORVANTA_PLUGIN_PATH, plugin);
  std::ofstream(folder / "de.json") << R"({"Localization":{"Open":"\u00d6ffnen"}})";
  std::ofstream(folder / "fr.json") << R"({"Localization":{"Open":"Ouvrir"}} trailing)";
  std::ofstream(dir.Path() / "secret.json") << R"({"Localization":{}})";

  for (const char* language : {"de", "fr", "ja", "", "../secret", "..\\\\secret"}) {
    SCOPED_TRACE(language);
    const std::size_t before = ReadCompanionLog(Log()).size();
    auto running = Start({"-port", std::to_string(host.Port()), "-pluginUUID", "U", "-registerEvent",
                          "E", "-info",
                          std::string(R"({"application":{"language":")") + language + "\"}}"},
                         plugin.string());
    ASSERT_TRUE(host.WaitForConnection(kWait));
    EXPECT_EQ(host.NextMessage(kWait), R"({"event":"E","uuid":"U"})");
    host.Send(R"({"event":"deviceDidConnect"})");
    EXPECT_EQ(Launches(before + 1).size(), before + 1);
    host.Close();
    EXPECT_EQ(running->WaitForExit(kWait), 0);
    EXPECT_EQ(running->Output(), "");
    ASSERT_TRUE(host.WaitForDisconnect(kWait));
  }
}

TEST_F(PluginProcessTest, AMissingCompanionChangesNothingElse) {
  ChildProcess::Options options;
  options.argv = {ORVANTA_PLUGIN_PATH, "-port", std::to_string(host.Port()), "-pluginUUID", "U",
                  "-registerEvent", "E", "-info", kInfo};
  options.workingDirectory = dir.Path();
  options.outputDirectory = dir.Path();
  options.environment = {{"PATH", "/nonexistent"}};
  ChildProcess plugin(options);
  ASSERT_TRUE(host.WaitForConnection(kWait));
  EXPECT_EQ(host.NextMessage(kWait), R"({"event":"E","uuid":"U"})");
  host.Send(WillAppear("C1", "{}"));
  host.Send(KeyUp("C1"));
  host.Send(R"({"event":"deviceDidConnect"})");
  host.Flush();
  host.Close();
  EXPECT_EQ(plugin.WaitForExit(kWait), 0);
  EXPECT_EQ(plugin.Output(), "");
}

}  // namespace
