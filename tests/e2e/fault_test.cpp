// Fault and load tests of the plugin executable: connections cut mid-frame, messages at and over
// the size limit, fragmented messages around pings, deeply nested JSON, a burst of events, and a
// host that trickles its bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Bound.h"
#include "ChildProcess.h"
#include "CompanionLog.h"
#include "HostStandIn.h"
#include "Processes.h"
#include "TempDir.h"

namespace {

using namespace std::chrono_literals;

const auto kWait = HangBound(10s);
// The largest message the WebSocket client accepts, in bytes.
constexpr std::size_t kLargestMessage = 32000000;

const std::string kRegistration = R"({"event":"registerPlugin","uuid":"UUID1"})";

std::string WillAppear(const std::string& context, const std::string& url) {
  return R"({"event":"willAppear","context":")" + context +
         R"(","payload":{"settings":{"my_url":")" + url +
         R"(","my_browser":"firefox","my_theme":"dark"}}})";
}

std::string KeyUp(const std::string& context) {
  return R"({"event":"keyUp","action":"com.orvanta.open","context":")" + context +
         R"(","device":"D1","payload":{"settings":{}}})";
}

// `message` with white space added after it up to `size` bytes: the same event, that long.
std::string PaddedTo(std::string message, std::size_t size) {
  message.resize(size, ' ');
  return message;
}

std::vector<std::string> Open(const std::string& url) { return {url, "firefox", "dark"}; }

const std::vector<std::string> kFirstBoot = {"FIRSTBOOT"};

using ArgumentLists = std::vector<std::vector<std::string>>;

ArgumentLists Sorted(ArgumentLists lists) {
  std::sort(lists.begin(), lists.end());
  return lists;
}

class FaultTest : public ::testing::Test {
 protected:
  TempDir dir;
  HostStandIn host{HostStandIn::Mode::kRaw};
  std::unique_ptr<ChildProcess> plugin;
  std::string info = R"({"application":{"language":"en"}})";

  void SetUp() override {
    // Companions still running when the plugin exits are handed to this process, so a test can
    // wait for all of them and then read a complete log.
    AdoptOrphanedDescendants();
  }

  std::filesystem::path Log() const { return dir.Path() / "launches.log"; }

  void Start(std::uint16_t port) {
    ChildProcess::Options options;
    options.argv = {ORVANTA_PLUGIN_PATH, "-port",         std::to_string(port),
                    "-pluginUUID",       "UUID1",         "-registerEvent",
                    "registerPlugin",    "-info",         info};
    options.workingDirectory = dir.Path();
    options.outputDirectory = dir.Path();
    options.environment = CompanionEnvironment(ORVANTA_STANDIN_DIR, Log());
    plugin = std::make_unique<ChildProcess>(options);
  }

  // Starts the plugin against the byte-level host, answers its handshake (`pause` apart byte by byte)
  // and reads its registration.
  void StartRegistered(HostStandIn::Duration pause = 0ms) {
    Start(host.Port());
    ASSERT_TRUE(host.Accept(kWait, pause));
    const auto registration = host.ReadFrame(kWait);
    ASSERT_TRUE(registration.has_value());
    EXPECT_EQ(registration->opcode, HostStandIn::kText);
    EXPECT_EQ(registration->payload, kRegistration);
  }

  void Send(const std::string& text) {
    ASSERT_TRUE(host.Write(HostStandIn::EncodeFrame(HostStandIn::kText, text), kWait));
  }

  std::vector<CompanionLaunch> Launches(std::size_t count) {
    return WaitForCompanionLaunches(Log(), count, kWait);
  }

  // Caches C1 and waits for the FIRSTBOOT start that its appearance causes.
  void AppearAndAwaitFirstBoot(const std::function<void(const std::string&)>& send) {
    send(WillAppear("C1", "https://orvanta.example/1"));
    const auto launches = Launches(1);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].arguments, kFirstBoot);
  }

  // The plugin exits with status 0 without a word, and every companion it started has ended,
  // so the log is complete.
  void ExpectCleanExit() {
    EXPECT_EQ(plugin->WaitForExit(kWait), 0);
    EXPECT_EQ(plugin->Output(), "");
    ASSERT_TRUE(WaitForCompanionsToEnd(kWait)) << "companions still running";
  }

  // The companion's arguments of every start, sorted: what the plugin started, whatever order
  // the companions, running side by side, recorded themselves in. The order of the plugin's
  // own starts is proven by its unit tests, with a launcher that records them.
  ArgumentLists StartedArguments() const {
    ArgumentLists started;
    for (const CompanionLaunch& launch : ReadCompanionLog(Log())) {
      started.push_back(launch.arguments);
    }
    return Sorted(started);
  }
};

TEST_F(FaultTest, AConnectionCutInTheMiddleOfAFrameEndsTheSessionWithZero) {
  // Long enough for a 16-bit extended length, so the cut can fall inside it.
  const std::string frame = HostStandIn::EncodeFrame(HostStandIn::kText, PaddedTo(KeyUp("C1"), 300));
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
    std::filesystem::remove(Log());
    ASSERT_NO_FATAL_FAILURE(StartRegistered());
    ASSERT_NO_FATAL_FAILURE(AppearAndAwaitFirstBoot([&](const std::string& m) { Send(m); }));

    ASSERT_TRUE(host.Write(frame.substr(0, c.bytesSent), kWait));
    host.Drop();
    ExpectCleanExit();
    EXPECT_EQ(ReadCompanionLog(Log()).size(), 1u) << "a cut frame is never handled";
  }
}

TEST_F(FaultTest, AMessageOverTheSizeLimitEndsTheSessionWithZero) {
  HostStandIn messageHost;
  Start(messageHost.Port());
  ASSERT_TRUE(messageHost.WaitForConnection(kWait));
  EXPECT_EQ(messageHost.NextMessage(kWait), kRegistration);
  ASSERT_NO_FATAL_FAILURE(AppearAndAwaitFirstBoot([&](const std::string& m) { messageHost.Send(m); }));

  messageHost.Send(PaddedTo(KeyUp("C1"), kLargestMessage + 1));
  EXPECT_TRUE(messageHost.WaitForDisconnect(kWait));
  ExpectCleanExit();
  EXPECT_EQ(ReadCompanionLog(Log()).size(), 1u) << "the message over the limit is not handled";
}

TEST_F(FaultTest, FragmentsThatAddUpToMoreThanTheSizeLimitEndTheSessionWithZero) {
  ASSERT_NO_FATAL_FAILURE(StartRegistered());
  ASSERT_NO_FATAL_FAILURE(AppearAndAwaitFirstBoot([&](const std::string& m) { Send(m); }));

  const std::string message = PaddedTo(KeyUp("C1"), kLargestMessage + 1);
  const std::size_t half = message.size() / 2;
  ASSERT_TRUE(host.Write(HostStandIn::EncodeFrame(HostStandIn::kText, message.substr(0, half), false),
                         kWait));
  // The second fragment's header alone shows the message is too long.
  ASSERT_TRUE(host.Write(HostStandIn::EncodeHeader(HostStandIn::kContinuation, message.size() - half),
                         kWait));
  std::optional<HostStandIn::Frame> frame;
  do {
    frame = host.ReadFrame(kWait);
  } while (frame && frame->opcode != HostStandIn::kClose);
  ASSERT_TRUE(frame.has_value()) << "the plugin closes the connection";
  EXPECT_EQ(frame->payload.substr(0, 2), std::string("\x03\xf1", 2)) << "status 1009, too big";
  host.Drop();
  ExpectCleanExit();
  EXPECT_EQ(ReadCompanionLog(Log()).size(), 1u);
}

TEST_F(FaultTest, AMessageOfExactlyTheSizeLimitIsHandledAndTheSessionGoesOn) {
  HostStandIn messageHost;
  Start(messageHost.Port());
  ASSERT_TRUE(messageHost.WaitForConnection(kWait));
  EXPECT_EQ(messageHost.NextMessage(kWait), kRegistration);
  ASSERT_NO_FATAL_FAILURE(AppearAndAwaitFirstBoot([&](const std::string& m) { messageHost.Send(m); }));

  messageHost.Send(PaddedTo(KeyUp("C1"), kLargestMessage));
  const auto launches = Launches(2);
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[1].arguments, Open("https://orvanta.example/1"));

  messageHost.Send(KeyUp("C1"));
  EXPECT_EQ(Launches(3).size(), 3u);
  messageHost.Close();
  ExpectCleanExit();
  EXPECT_EQ(ReadCompanionLog(Log()).size(), 3u);
}

TEST_F(FaultTest, AFragmentedMessageWithPingsBetweenItsFragmentsIsHandled) {
  ASSERT_NO_FATAL_FAILURE(StartRegistered());
  ASSERT_NO_FATAL_FAILURE(AppearAndAwaitFirstBoot([&](const std::string& m) { Send(m); }));

  const std::string message = KeyUp("C1");
  const std::size_t third = message.size() / 3;
  std::string bytes = HostStandIn::EncodeFrame(HostStandIn::kText, message.substr(0, third), false);
  bytes += HostStandIn::EncodeFrame(HostStandIn::kPing, "one");
  bytes += HostStandIn::EncodeFrame(HostStandIn::kContinuation, message.substr(third, third), false);
  bytes += HostStandIn::EncodeFrame(HostStandIn::kPing, "two");
  bytes += HostStandIn::EncodeFrame(HostStandIn::kContinuation, message.substr(2 * third));
  ASSERT_TRUE(host.Write(bytes, kWait));

  for (const char* payload : {"one", "two"}) {
    const auto pong = host.ReadFrame(kWait);
    ASSERT_TRUE(pong.has_value());
    EXPECT_EQ(pong->opcode, HostStandIn::kPong);
    EXPECT_EQ(pong->payload, payload);
  }
  const auto launches = Launches(2);
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[1].arguments, Open("https://orvanta.example/1"));

  host.Close(kWait);
  ExpectCleanExit();
  EXPECT_EQ(ReadCompanionLog(Log()).size(), 2u);
}

TEST_F(FaultTest, ADeeplyNestedMessageIsHandledLikeAnyOther) {
  ASSERT_NO_FATAL_FAILURE(StartRegistered());
  ASSERT_NO_FATAL_FAILURE(AppearAndAwaitFirstBoot([&](const std::string& m) { Send(m); }));

  // A key release whose payload holds a million arrays nested inside one another (2 MB).
  const std::size_t depth = 1000000;
  Send(R"({"event":"keyUp","context":"C1","payload":{"deep":)" + std::string(depth, '[') +
       std::string(depth, ']') + "}}");
  Send(KeyUp("C1"));
  const auto launches = Launches(3);
  ASSERT_EQ(launches.size(), 3u);
  EXPECT_EQ(launches[1].arguments, Open("https://orvanta.example/1"));
  EXPECT_EQ(launches[2].arguments, Open("https://orvanta.example/1"));

  host.Close(kWait);
  ExpectCleanExit();
  EXPECT_EQ(ReadCompanionLog(Log()).size(), 3u);
}

TEST_F(FaultTest, DeeplyNestedLaunchInformationLeavesTheSessionAsUsual) {
  // As deep as one command-line argument allows on Linux (128 KiB): a recursive copy of its
  // "application" object would exhaust the stack.
  const std::size_t depth = 60000;
  info = R"({"application":{"language":"en","deep":)" + std::string(depth, '[') +
         std::string(depth, ']') + "}}";
  ASSERT_NO_FATAL_FAILURE(StartRegistered());
  host.Close(kWait);
  ExpectCleanExit();
}

TEST_F(FaultTest, ABurstOfEventsStartsTheCompanionOncePerKeyReleaseOfACachedAction) {
  constexpr std::size_t kEvents = 10000;
  constexpr std::size_t kCached = 100;  // Each released once in the burst, at every 100th event.
  ASSERT_NO_FATAL_FAILURE(StartRegistered());
  std::string appearances;
  for (std::size_t i = 0; i < kCached; ++i) {
    appearances += HostStandIn::EncodeFrame(
        HostStandIn::kText, WillAppear("C" + std::to_string(i), "u" + std::to_string(i)));
  }
  ASSERT_TRUE(host.Write(appearances, kWait));
  ASSERT_EQ(Launches(kCached).size(), kCached);

  // Everything else in the burst must start nothing: key presses, releases of unknown or
  // differently written contexts, a release sent as binary, settings for unknown contexts,
  // device disconnections, events the plugin does not know, and text that is not JSON.
  const std::vector<std::string> fillers = {
      R"({"event":"keyDown","context":"C1","payload":{}})",
      KeyUp("unknown"),
      KeyUp("c1"),
      R"({"event":"sendToPlugin","context":"unknown","payload":{"my_url":"x"}})",
      R"({"event":"deviceDidDisconnect","device":"D1"})",
      R"({"event":"titleParametersDidChange","context":"C1"})",
      "not json",
  };
  std::string burst;
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < kEvents; ++i) {
    if (i % (kEvents / kCached) == 0) {
      const std::size_t context = i / (kEvents / kCached);
      burst += HostStandIn::EncodeFrame(HostStandIn::kText, KeyUp("C" + std::to_string(context)));
      expected.push_back("u" + std::to_string(context));
    } else if (i % 50 == 1) {
      burst += HostStandIn::EncodeFrame(HostStandIn::kBinary, KeyUp("C0"));
    } else {
      burst += HostStandIn::EncodeFrame(HostStandIn::kText, fillers[i % fillers.size()]);
    }
  }
  ASSERT_TRUE(host.Write(burst, kWait));
  ASSERT_EQ(Launches(2 * kCached).size(), 2 * kCached);
  host.Close(kWait);
  ExpectCleanExit();

  // Each companion appends its own line, and companions started a moment apart may finish in
  // either order, so the log's order is not the order of the starts: compare as sorted lists
  // of distinct URLs. Exactly these, each once: none lost, none repeated, none added.
  std::vector<std::string> urls;
  for (const CompanionLaunch& launch : ReadCompanionLog(Log())) {
    if (launch.arguments == kFirstBoot) continue;
    ASSERT_EQ(launch.arguments.size(), 3u);
    urls.push_back(launch.arguments[0]);
  }
  std::sort(urls.begin(), urls.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(urls, expected);
}

TEST_F(FaultTest, AHostThatTricklesItsBytesOneByOneIsHandled) {
  ASSERT_NO_FATAL_FAILURE(StartRegistered(1ms));
  ASSERT_TRUE(host.Trickle(HostStandIn::EncodeFrame(HostStandIn::kText, WillAppear("C1", "slow")), 1ms));
  ASSERT_TRUE(host.Trickle(HostStandIn::EncodeFrame(HostStandIn::kText, KeyUp("C1")), 1ms));
  EXPECT_EQ(Launches(2).size(), 2u);

  host.Close(kWait);
  ExpectCleanExit();
  EXPECT_EQ(StartedArguments(), Sorted({kFirstBoot, Open("slow")}));
}

}  // namespace
