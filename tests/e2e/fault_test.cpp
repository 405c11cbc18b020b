// Fault and load tests of the plugin executable, natively and under Wine: connections cut
// mid-frame, messages at and over the size limit, fragmented messages around pings, deeply
// nested JSON, a burst of events, and a host that trickles its bytes. Most play the byte-level
// host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Holds.h"
#include "PluginUnderTest.h"

namespace {

using namespace std::chrono_literals;

// The largest message the WebSocket client accepts, in bytes.
constexpr std::size_t kLargestMessage = 32000000;

// `message` with white space added after it up to `size` bytes: the same event, that long.
std::string PaddedTo(std::string message, std::size_t size) {
  message.resize(size, ' ');
  return message;
}

TEST_P(EndToEndTest, AConnectionCutInTheMiddleOfAFrameEndsTheSessionWithZero) {
  // Long enough for a 16-bit extended length, so the cut can fall inside it.
  const std::string frame =
      HostStandIn::EncodeFrame(HostStandIn::kText, PaddedTo(KeyUp("C1"), 300));
  const struct {
    const char* where;
    std::size_t bytesSent;
  } cases[] = {
      {"inside the first header byte pair", 1},
      {"inside the extended length", 3},
      {"inside the payload", frame.size() / 2},
      {"one byte short of the end", frame.size() - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    std::filesystem::remove_all(Records());
    ASSERT_NO_FATAL_FAILURE(StartRegisteredRaw());
    ASSERT_NO_FATAL_FAILURE(AppearAndAwaitFirstBoot([&](const std::string& m) { SendRaw(m); }));

    ASSERT_TRUE(raw.Write(frame.substr(0, c.bytesSent), wait));
    ASSERT_TRUE(raw.Drop());
    ExpectCleanExit();
    SCOPED_TRACE("a cut frame is never handled");
    ExpectStarts({FirstBootArguments()});
  }
}

TEST_P(EndToEndTest, AMessageOverTheSizeLimitEndsTheSessionWithZero) {
  ASSERT_NO_FATAL_FAILURE(StartRegistered());
  ASSERT_NO_FATAL_FAILURE(AppearAndAwaitFirstBoot([&](const std::string& m) { host.Send(m); }));

  host.Send(PaddedTo(KeyUp("C1"), kLargestMessage + 1));
  EXPECT_TRUE(host.WaitForDisconnect(wait));
  ExpectCleanExit();
  SCOPED_TRACE("the message over the limit is not handled");
  ExpectStarts({FirstBootArguments()});
}

TEST_P(EndToEndTest, FragmentsThatAddUpToMoreThanTheSizeLimitEndTheSessionWithZero) {
  ASSERT_NO_FATAL_FAILURE(StartRegisteredRaw());
  ASSERT_NO_FATAL_FAILURE(AppearAndAwaitFirstBoot([&](const std::string& m) { SendRaw(m); }));

  const std::string message = PaddedTo(KeyUp("C1"), kLargestMessage + 1);
  const std::size_t half = message.size() / 2;
  ASSERT_TRUE(raw.Write(
      HostStandIn::EncodeFrame(HostStandIn::kText, message.substr(0, half), false), wait));
  // The second fragment's header alone shows the message is too long.
  ASSERT_TRUE(raw.Write(
      HostStandIn::EncodeHeader(HostStandIn::kContinuation, message.size() - half), wait));
  std::optional<HostStandIn::Frame> frame;
  do {
    frame = raw.ReadFrame(wait);
  } while (frame && frame->opcode != HostStandIn::kClose);
  ASSERT_TRUE(frame.has_value()) << "the plugin closes the connection";
  EXPECT_EQ(frame->payload.substr(0, 2), std::string("\x03\xf1", 2)) << "status 1009, too big";
  ASSERT_TRUE(raw.Drop());
  ExpectCleanExit();
  ExpectStarts({FirstBootArguments()});
}

TEST_P(EndToEndTest, AMessageOfExactlyTheSizeLimitIsHandledAndTheSessionGoesOn) {
  ASSERT_NO_FATAL_FAILURE(StartRegistered());
  ASSERT_NO_FATAL_FAILURE(AppearAndAwaitFirstBoot([&](const std::string& m) { host.Send(m); }));

  host.Send(PaddedTo(KeyUp("C1"), kLargestMessage));
  const auto launches = Launches(2);
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[1].arguments, Page("https://orvanta.example/1").CompanionArguments());

  host.Send(KeyUp("C1"));
  EXPECT_EQ(Launches(3).size(), 3u);
  EXPECT_TRUE(Holds(host.Close(wait)));
  ExpectCleanExit();
  ExpectStarts({FirstBootArguments(), Page("https://orvanta.example/1").CompanionArguments(),
                Page("https://orvanta.example/1").CompanionArguments()});
}

TEST_P(EndToEndTest, AFragmentedMessageWithPingsBetweenItsFragmentsIsHandled) {
  ASSERT_NO_FATAL_FAILURE(StartRegisteredRaw());
  ASSERT_NO_FATAL_FAILURE(AppearAndAwaitFirstBoot([&](const std::string& m) { SendRaw(m); }));

  const std::string message = KeyUp("C1");
  const std::size_t third = message.size() / 3;
  std::string bytes = HostStandIn::EncodeFrame(HostStandIn::kText, message.substr(0, third), false);
  bytes += HostStandIn::EncodeFrame(HostStandIn::kPing, "one");
  bytes +=
      HostStandIn::EncodeFrame(HostStandIn::kContinuation, message.substr(third, third), false);
  bytes += HostStandIn::EncodeFrame(HostStandIn::kPing, "two");
  bytes += HostStandIn::EncodeFrame(HostStandIn::kContinuation, message.substr(2 * third));
  ASSERT_TRUE(raw.Write(bytes, wait));

  for (const char* payload : {"one", "two"}) {
    const auto pong = raw.ReadFrame(wait);
    ASSERT_TRUE(pong.has_value());
    EXPECT_EQ(pong->opcode, HostStandIn::kPong);
    EXPECT_EQ(pong->payload, payload);
  }
  const auto launches = Launches(2);
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[1].arguments, Page("https://orvanta.example/1").CompanionArguments());

  EXPECT_TRUE(raw.Close(wait)) << "the plugin answers the close";
  ExpectCleanExit();
  ExpectStarts({FirstBootArguments(), Page("https://orvanta.example/1").CompanionArguments()});
}

TEST_P(EndToEndTest, ADeeplyNestedMessageIsHandledLikeAnyOther) {
  ASSERT_NO_FATAL_FAILURE(StartRegisteredRaw());
  ASSERT_NO_FATAL_FAILURE(AppearAndAwaitFirstBoot([&](const std::string& m) { SendRaw(m); }));

  // A key release whose payload holds a million arrays nested inside one another (2 MB).
  const std::size_t depth = 1000000;
  SendRaw(R"({"event":"keyUp","context":"C1","payload":{"deep":)" + std::string(depth, '[') +
          std::string(depth, ']') + "}}");
  SendRaw(KeyUp("C1"));
  const auto launches = Launches(3);
  ASSERT_EQ(launches.size(), 3u);
  EXPECT_EQ(launches[1].arguments, Page("https://orvanta.example/1").CompanionArguments());
  EXPECT_EQ(launches[2].arguments, Page("https://orvanta.example/1").CompanionArguments());

  EXPECT_TRUE(raw.Close(wait)) << "the plugin answers the close";
  ExpectCleanExit();
  ExpectStarts({FirstBootArguments(), Page("https://orvanta.example/1").CompanionArguments(),
                Page("https://orvanta.example/1").CompanionArguments()});
}

TEST_P(EndToEndTest, DeeplyNestedLaunchInformationLeavesTheSessionAsUsual) {
  // A recursive copy of its "application" object would exhaust the stack. As deep as the
  // platform lets one argument be: 128 KiB on Linux; on Windows the whole command line holds
  // at most 32767 characters.
  const std::size_t depth = executable == Executable::kWine ? 16000 : 60000;
  plugin = StartFor(raw.Port(), R"({"application":{"language":"en","deep":)" +
                                    std::string(depth, '[') + std::string(depth, ']') + "}}");
  ASSERT_TRUE(raw.Accept(wait));
  const auto registration = raw.ReadFrame(wait);
  ASSERT_TRUE(registration.has_value());
  EXPECT_EQ(registration->payload, Registration("registerPlugin", "UUID1"));
  EXPECT_TRUE(raw.Close(wait)) << "the plugin answers the close";
  ExpectCleanExit();
}

TEST_P(EndToEndTest, ABurstOfEventsStartsTheCompanionOncePerKeyReleaseOfACachedAction) {
  constexpr std::size_t kEvents = 10000;
  constexpr std::size_t kCached = 100;  // Each released once in the burst, at every 100th event.
  ASSERT_NO_FATAL_FAILURE(StartRegisteredRaw());
  std::string appearances;
  // Each appearance starts the companion once, with FIRSTBOOT.
  std::vector<std::vector<std::string>> expected(kCached, FirstBootArguments());
  for (std::size_t i = 0; i < kCached; ++i) {
    appearances += HostStandIn::EncodeFrame(
        HostStandIn::kText,
        WillAppear("C" + std::to_string(i), Page("u" + std::to_string(i)).Json()));
  }
  ASSERT_TRUE(raw.Write(appearances, wait));
  Launches(kCached);

  // Everything else in the burst must start nothing: key presses, releases of unknown or
  // differently written contexts, a release sent as binary, settings for unknown contexts,
  // device disconnections, events the plugin does not know, and text that is not JSON.
  const std::vector<std::string> fillers = {
      KeyDown("C1"),
      KeyUp("unknown"),
      KeyUp("c1"),
      SendToPlugin("unknown", {{"my_url", "x"}}),
      DeviceEvent("deviceDidDisconnect", "D1"),
      KeyEvent("titleParametersDidChange", "C1"),
      "not json",
  };
  std::string burst;
  for (std::size_t i = 0; i < kEvents; ++i) {
    if (i % (kEvents / kCached) == 0) {
      const std::size_t context = i / (kEvents / kCached);
      burst += HostStandIn::EncodeFrame(HostStandIn::kText, KeyUp("C" + std::to_string(context)));
      expected.push_back(Page("u" + std::to_string(context)).CompanionArguments());
    } else if (i % 50 == 1) {
      burst += HostStandIn::EncodeFrame(HostStandIn::kBinary, KeyUp("C0"));
    } else {
      burst += HostStandIn::EncodeFrame(HostStandIn::kText, fillers[i % fillers.size()]);
    }
  }
  ASSERT_TRUE(raw.Write(burst, wait));
  // However slowly the starts come, the wait goes on while they come; a start that never comes
  // ends it one bound after the last that did, and is named below.
  Launches(expected.size());
  EXPECT_TRUE(raw.Close(wait)) << "the plugin answers the close";
  ExpectCleanExit();

  // Exactly these, each once: a FIRSTBOOT per appearance and an open per cached release; none
  // lost, none repeated, none added.
  ExpectStarts(expected);
}

TEST_P(EndToEndTest, AHostThatTricklesItsBytesOneByOneIsHandled) {
  ASSERT_NO_FATAL_FAILURE(StartRegisteredRaw(1ms));
  ASSERT_TRUE(raw.Trickle(
      HostStandIn::EncodeFrame(HostStandIn::kText, WillAppear("C1", Page("slow").Json())), 1ms));
  ASSERT_TRUE(raw.Trickle(HostStandIn::EncodeFrame(HostStandIn::kText, KeyUp("C1")), 1ms));
  EXPECT_EQ(Launches(2).size(), 2u);

  EXPECT_TRUE(raw.Close(wait)) << "the plugin answers the close";
  ExpectCleanExit();
  ExpectStarts({FirstBootArguments(), Page("slow").CompanionArguments()});
}

}  // namespace
