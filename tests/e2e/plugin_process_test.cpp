// End-to-end tests of the plugin executable, natively and under Wine: launch checks, the host
// protocol, the companion, and the host ending the session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <websocketpp/version.hpp>

#include "Holds.h"
#include "PluginUnderTest.h"

namespace {

using namespace std::chrono_literals;

TEST_P(EndToEndTest, BadLaunchesExitWithOneWithoutConnectingOrWriting) {
  const std::string port = std::to_string(host.Port());
  ExpectEachToEndWith(
      1,
      {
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
      });
}

TEST_P(EndToEndTest, PortsOutsideTheTcpRangeEndTheSessionAtOnceWithZero) {
  // Beside the edges, the two that a port cut to 16 bits would turn into the host's own port.
  const int hostPort = host.Port();
  std::vector<std::string> ports = {"65536",
                                    "-1",
                                    "99999999999999999999999",
                                    "-99999999999999999999",
                                    std::to_string(hostPort + 65536),
                                    std::to_string(hostPort - 65536)};
  std::vector<LaunchThatEnds> launches;
  for (const std::string& port : ports) {
    launches.push_back(
        {port.c_str(), {"-port", port, "-pluginUUID", "U", "-registerEvent", "E", "-info", kInfo}});
  }
  ExpectEachToEndWith(0, launches);
}

TEST_P(EndToEndTest, RegistersOnceWithTheExactBytesThenExitsZeroWhenTheHostCloses) {
  // Options in another order, a port with trailing text, values that need escaping or are not
  // ASCII, and launch information that is not JSON.
  plugin = Start({"-info", "not json", "-registerEvent", "reg\"ister\\", "-port",
                  std::to_string(host.Port()) + "x", "-pluginUUID", "uu\xc3\xa9id"});
  ASSERT_TRUE(host.WaitForConnection(wait));
  EXPECT_TRUE(Holds(host.NextMessageIs(
      std::string("{\"event\":\"reg\\\"ister\\\\\",\"uuid\":\"uu\xc3\xa9id\"}"), wait)));
  // websocketpp's own User-Agent, which names the release the plugin was built with.
  EXPECT_EQ(host.HandshakeHeader("User-Agent"),
            "WebSocket++/" + std::to_string(websocketpp::major_version) + "." +
                std::to_string(websocketpp::minor_version) + "." +
                std::to_string(websocketpp::patch_version));
  // The endpoint as the host gave it: the numeric loopback address with the port, never a name
  // that a resolver could send elsewhere.
  EXPECT_EQ(host.HandshakeHeader("Host"), "127.0.0.1:" + std::to_string(host.Port()));

  EXPECT_TRUE(Holds(host.Close(wait)));
  ExpectCleanExit();
  EXPECT_TRUE(Holds(host.NothingMoreSent(wait))) << "the plugin sends nothing but its registration";
}

TEST_P(EndToEndTest, StartsTheCompanionForAppearanceDeviceAndKeyRelease) {
  ASSERT_NO_FATAL_FAILURE(StartRegistered());

  const CompanionLaunch appeared = SendAndAwaitLaunch(WillAppear(
      "C1", R"({"my_url":"https://example.org","my_browser":"firefox","my_theme":"dark"})"));
  EXPECT_EQ(appeared.arguments, kFirstBoot);
  EXPECT_EQ(appeared.workingDirectory, AsCompanionSees(folder)) << "the plugin's own";

  const CompanionLaunch connected = SendAndAwaitLaunch(
      R"({"event":"deviceDidConnect","device":"D2","deviceInfo":{"type":0,"size":{"columns":5,"rows":3}}})");
  EXPECT_EQ(connected.arguments, kFirstBoot);

  host.Send(
      R"({"event":"sendToPlugin","action":"com.orvanta.open","context":"C1","payload":{"my_url":"https://orvanta.example/next"}})");
  host.Send(
      R"({"event":"keyDown","action":"com.orvanta.open","context":"C1","device":"D1","payload":{}})");
  const CompanionLaunch released = SendAndAwaitLaunch(KeyUp("C1"));
  EXPECT_EQ(released.arguments,
            (std::vector<std::string>{"https://orvanta.example/next", "firefox", "dark"}));

  host.Send(R"({"event":"willDisappear","context":"C1","payload":{}})");
  host.Send(KeyUp("C1"));
  host.Send(R"({"event":"deviceDidDisconnect","device":"D2"})");
  host.Send(R"({"event":"deviceDidConnect"})");

  EXPECT_TRUE(Holds(host.Close(wait)));
  ExpectCleanExit();
  // Every companion has recorded itself. Of the last four messages, only the device's
  // connection started one, with FIRSTBOOT: a key release after disappearance starts nothing.
  ExpectStarts({kFirstBoot, kFirstBoot, Open("https://orvanta.example/next"), kFirstBoot});
}

TEST_P(EndToEndTest, SettingsReachTheCompanionAsExactlyThreeArgumentsWhateverTheyHold) {
  ASSERT_NO_FATAL_FAILURE(StartRegistered());
  const struct {
    const char* why;
    const char* settingsJson;
    std::vector<std::string> expected;
  } cases[] = {
      {"never filled in", "{}", {"", "", ""}},
      {"quotes and spaces",
       R"({"my_url":"a\" \"b","my_browser":"c d","my_theme":"\""})",
       {"a\" \"b", "c d", "\""}},
      {"backslashes before quotes in the middle of a value",
       R"({"my_url":"a\\\"b c","my_browser":"x\\\\\"y","my_theme":"\\\"mid\\\"dle"})",
       {"a\\\"b c", "x\\\\\"y", "\\\"mid\\\"dle"}},
      {"trailing backslashes",
       R"({"my_url":"C:\\dir\\","my_browser":"\\\\","my_theme":"x\\\""})",
       {"C:\\dir\\", "\\\\", "x\\\""}},
      {"cut at NUL",
       R"({"my_url":"ab\u0000cd","my_browser":"\u0000","my_theme":"t"})",
       {"ab", "", "t"}},
      {"non-ASCII and shell characters",
       R"({"my_url":"héllo 日本","my_browser":"$(id);`x`|&","my_theme":"*"})",
       {"h\xc3\xa9llo \xe6\x97\xa5\xe6\x9c\xac", "$(id);`x`|&", "*"}},
      {"accents and CJK as escapes",
       R"({"my_url":"https://example.org/h\u00e9llo","my_browser":"\u65e5\u672c","my_theme":"caf\u00e9 dark"})",
       {"https://example.org/h\xc3\xa9llo", "\xe6\x97\xa5\xe6\x9c\xac", "caf\xc3\xa9 dark"}},
      {"emoji (outside the Basic Multilingual Plane)",
       R"({"my_url":"\ud83d\ude00","my_browser":"a\ud83d\ude00b","my_theme":"\ud83d\ude00 \ud83d\ude00"})",
       {"\xf0\x9f\x98\x80",
        "a\xf0\x9f\x98\x80"
        "b",
        "\xf0\x9f\x98\x80 \xf0\x9f\x98\x80"}},
      {"non-ASCII beside quotes and trailing backslashes",
       R"({"my_url":"\u00e9\\","my_browser":"\u65e5\"\u672c","my_theme":"\"caf\u00e9\\\""})",
       {"\xc3\xa9\\", "\xe6\x97\xa5\"\xe6\x9c\xac", "\"caf\xc3\xa9\\\""}},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string context = "CTX" + std::to_string(index++);
    EXPECT_EQ(SendAndAwaitLaunch(WillAppear(context, c.settingsJson)).arguments, kFirstBoot);
    EXPECT_EQ(SendAndAwaitLaunch(KeyUp(context)).arguments, c.expected);
  }
  EXPECT_TRUE(Holds(host.Close(wait)));
  ExpectCleanExit();
}

TEST_P(EndToEndTest, MessagesItCannotUseAreDroppedAndTheSessionGoesOn) {
  ASSERT_NO_FATAL_FAILURE(StartRegistered());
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
  host.Send(
      R"({"event":"sendToPlugin","context":"C1","payload":{"my_url":"changed","my_browser":5}})");
  host.Send(
      R"({"event":"sendToPlugin","context":"C1","payload":{"settings":{"my_url":"nested"}}})");
  host.Ping("are you there");

  // Only members the message holds matter: the action, device and payload may be missing.
  host.Send(R"({"event":"keyUp","context":"C1"})");

  EXPECT_TRUE(Holds(host.Close(wait)));
  ExpectCleanExit();
  EXPECT_TRUE(host.WaitForPong(0ms)) << "the ping is answered";
  EXPECT_TRUE(Holds(host.NothingMoreSent(wait)));
  // Only the last key release starts the companion.
  ExpectStarts({kFirstBoot, {"u", "b", "t"}});
}

TEST_P(EndToEndTest, AnAbruptDisconnectEndsTheProcessWithZero) {
  ASSERT_NO_FATAL_FAILURE(StartRegistered());
  ASSERT_TRUE(host.Drop());
  ExpectCleanExit();
}

TEST_P(EndToEndTest, NothingListeningEndsTheProcessWithZero) {
  ASSERT_TRUE(host.StopListening());
  plugin = StartFor(host.Port());
  ExpectCleanExit();
}

TEST_P(EndToEndTest, AMissingCompanionChangesNothingElse) {
  plugin = Start({"-port", std::to_string(host.Port()), "-pluginUUID", "U", "-registerEvent", "E",
                  "-info", kInfo},
                 false);
  ASSERT_TRUE(host.WaitForConnection(wait));
  EXPECT_TRUE(Holds(host.NextMessageIs(R"({"event":"E","uuid":"U"})", wait)));
  host.Send(WillAppear("C1", "{}"));
  host.Send(KeyUp("C1"));
  host.Send(R"({"event":"deviceDidConnect"})");
  host.Ping("after the starts");
  ASSERT_TRUE(host.WaitForPong(wait)) << "the plugin handles every message";
  EXPECT_TRUE(Holds(host.Close(wait)));
  ExpectCleanExit();
  EXPECT_FALSE(std::filesystem::exists(Records()));
}

INSTANTIATE_TEST_SUITE_P(, EndToEndTest, ::testing::Values(Executable::kNative, Executable::kWine),
                         ExecutableName);

}  // namespace
