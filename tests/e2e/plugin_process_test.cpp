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

// What the executable's own argument vector holds: how each launch is refused is the unit
// table's (LaunchArgumentsTest); here, that the executable refuses it with 1 before any
// connection.
TEST_P(EndToEndTest, LaunchesWithoutFourPairsExitWithOneWithoutConnectingOrWriting) {
  const std::string port = std::to_string(host.Port());
  ExpectEachToEndWith(
      1,
      {
          {"no arguments", {}},
          {"seven arguments", {"-port", port, "-pluginUUID", "U", "-registerEvent", "E", "-info"}},
          {"nine arguments",
           {"-port", port, "-pluginUUID", "U", "-registerEvent", "E", "-info", LaunchInfo(), "x"}},
      });
}

TEST_P(EndToEndTest, APortOutsideTheTcpRangeEndsTheSessionAtOnceWithZero) {
  // The port that one cut to 16 bits would turn into the host's own: a plugin that made that
  // mistake would connect and register. The other ports outside the range are the unit
  // tables' (ConnectionManagerTest, LaunchArgumentsTest).
  const std::string port = std::to_string(host.Port() + 65536);
  ExpectEachToEndWith(
      0, {{port.c_str(),
           {"-port", port, "-pluginUUID", "U", "-registerEvent", "E", "-info", LaunchInfo()}}});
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

  const CompanionLaunch appeared =
      SendAndAwaitLaunch(WillAppear("C1", Page("https://example.org").Json()));
  EXPECT_EQ(appeared.arguments, FirstBootArguments());
  EXPECT_EQ(appeared.workingDirectory, AsCompanionSees(folder)) << "the plugin's own";

  const CompanionLaunch connected = SendAndAwaitLaunch(DeviceDidConnect("D2"));
  EXPECT_EQ(connected.arguments, FirstBootArguments());

  host.Send(SendToPlugin("C1", {{"my_url", "https://orvanta.example/next"}}));
  host.Send(KeyDown("C1"));
  const CompanionLaunch released = SendAndAwaitLaunch(KeyUp("C1"));
  EXPECT_EQ(released.arguments, Page("https://orvanta.example/next").CompanionArguments());

  host.Send(WillDisappear("C1"));
  host.Send(KeyUp("C1"));
  host.Send(DeviceEvent("deviceDidDisconnect", "D2"));
  host.Send(DeviceDidConnect("D3"));

  EXPECT_TRUE(Holds(host.Close(wait)));
  ExpectCleanExit();
  // Every companion has recorded itself. Of the last four messages, only the device's
  // connection started one, with FIRSTBOOT: a key release after disappearance starts nothing.
  ExpectStarts({FirstBootArguments(), FirstBootArguments(),
                Page("https://orvanta.example/next").CompanionArguments(), FirstBootArguments()});
}

// What only the process shows: a failure to decode a text, or to read a setting, is absorbed in
// the executable as built (its exceptions and their unwinding), a frame of another kind is
// dropped and a ping answered by its WebSocket endpoint. Which messages the decoder and the
// plugin drop is the unit tables' (DispatchTest, PluginTest).
TEST_P(EndToEndTest, MessagesItCannotUseAreDroppedAndTheSessionGoesOn) {
  ASSERT_NO_FATAL_FAILURE(StartRegistered());
  const KeySettings settings{"u", "b", "t"};
  host.Send(WillAppear("C1", settings.Json()));
  ASSERT_EQ(Launches(1).size(), 1u);

  host.Send("not json");
  host.SendBinary(KeyUp("C1"));
  host.Send(WillAppear("C2", {{"my_theme", 3}}));
  host.Ping("are you there");
  host.Send(KeyUp("C1"));

  EXPECT_TRUE(Holds(host.Close(wait)));
  ExpectCleanExit();
  EXPECT_TRUE(host.WaitForPong(0ms)) << "the ping is answered";
  EXPECT_TRUE(Holds(host.NothingMoreSent(wait)));
  // Only the last key release starts the companion.
  ExpectStarts({FirstBootArguments(), settings.CompanionArguments()});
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
                  "-info", LaunchInfo()},
                 false);
  ASSERT_TRUE(host.WaitForConnection(wait));
  EXPECT_TRUE(Holds(host.NextMessageIs(Registration("E", "U"), wait)));
  host.Send(WillAppear("C1", nlohmann::json::object()));
  host.Send(KeyUp("C1"));
  host.Send(DeviceDidConnect("D2"));
  host.Ping("after the starts");
  ASSERT_TRUE(host.WaitForPong(wait)) << "the plugin handles every message";
  EXPECT_TRUE(Holds(host.Close(wait)));
  ExpectCleanExit();
  EXPECT_FALSE(std::filesystem::exists(Records()));
}

INSTANTIATE_TEST_SUITE_P(, EndToEndTest, ::testing::Values(Executable::kNative, Executable::kWine),
                         ExecutableName);

}  // namespace
