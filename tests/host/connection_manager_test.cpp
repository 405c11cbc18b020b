// Tests of the connection manager against an in-process host stand-in.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <list>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "Bound.h"
#include "ESDConnectionManager.h"
#include "Holds.h"
#include "HostEvents.h"
#include "HostStandIn.h"
#include "RecordingPlugin.h"

namespace {

using namespace std::chrono_literals;

const auto kWait = HangBound(10s);

class ConnectionManagerTest : public ::testing::Test {
 protected:
  MessageHost host;
  RecordingPlugin plugin;
  // Destroyed first; by then TearDown has seen every session end.
  std::list<std::future<void>> sessions;

  // A test that stops at a failed assertion leaves its sessions running: end them from here,
  // so that it fails at once instead of waiting in a future's destructor for a session that
  // only the host can end.
  void TearDown() override {
    EXPECT_TRUE(host.StopListening());
    EXPECT_TRUE(host.Drop());
    for (std::future<void>& session : sessions) {
      if (session.wait_for(kWait) != std::future_status::ready) {
        // The session cannot be abandoned while it uses this fixture.
        std::fprintf(stderr, "a session did not end within %lld ms of its connection's end\n",
                     static_cast<long long>(kWait.count()));
        std::abort();
      }
    }
  }

  // Runs a session against the host on a thread of its own; the future is ready when it ends.
  std::future<void>& RunSession(int port, const std::string& uuid = "U",
                                const std::string& event = "registerPlugin") {
    auto manager = std::make_shared<ESDConnectionManager>(port, uuid, event, &plugin);
    sessions.push_back(std::async(std::launch::async, [manager] { manager->RunSession(); }));
    return sessions.back();
  }

  // Waits until the plugin has seen `count` calls.
  std::vector<PluginCall> CallsWhenThereAre(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (plugin.Calls().size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    return plugin.Calls();
  }
};

TEST_F(ConnectionManagerTest, RegistersThroughTheOpenConnectionAndDispatchesInOrder) {
  auto& session = RunSession(host.Port(), "uu\"id", "reg");
  ASSERT_TRUE(host.WaitForConnection(kWait));
  EXPECT_TRUE(Holds(host.NextMessageIs(Registration("reg", "uu\"id"), kWait)));

  host.Send(KeyDown("C"));
  host.Send("garbage");
  host.SendBinary(KeyUp("C"));
  host.Send(KeyUp("C"));
  const auto calls = CallsWhenThereAre(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].operation, "HandleKeyDown");
  EXPECT_EQ(calls[1].operation, "HandleKeyUp");
  EXPECT_EQ(calls[1].payload, nlohmann::json::parse(KeyUp("C"))["payload"]);

  EXPECT_TRUE(Holds(host.Close(kWait)));
  EXPECT_EQ(session.wait_for(kWait), std::future_status::ready);
  EXPECT_TRUE(Holds(host.NothingMoreSent(kWait)));
}

TEST_F(ConnectionManagerTest, AThrowingOperationLosesOnlyItsOwnEvent) {
  plugin.afterCall = [](const PluginCall& call) {
    if (call.context == "boom") throw std::runtime_error("plugin failure");
  };
  auto& session = RunSession(host.Port());
  ASSERT_TRUE(host.WaitForConnection(kWait));
  host.Send(KeyUp("boom"));
  host.Send(KeyUp("next"));
  const auto calls = CallsWhenThereAre(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].context, "next");
  host.Close();
  EXPECT_EQ(session.wait_for(kWait), std::future_status::ready);
}

TEST_F(ConnectionManagerTest, EndsWhenTheConnectionBreaksOrCannotBeMade) {
  auto& session = RunSession(host.Port());
  ASSERT_TRUE(host.WaitForConnection(kWait));
  ASSERT_TRUE(host.Drop());
  EXPECT_EQ(session.wait_for(kWait), std::future_status::ready);

  ASSERT_TRUE(host.StopListening());
  EXPECT_EQ(RunSession(host.Port()).wait_for(kWait), std::future_status::ready);
}

TEST_F(ConnectionManagerTest, PortsOutsideTheTcpRangeEndAtOnceWithoutCallingThePlugin) {
  // Beside the edges, the two that a port cut to 16 bits would turn into the host's own port.
  const int hostPort = host.Port();
  for (int port : {0, -1, 65536, 2147483647, hostPort + 65536, hostPort - 65536}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(RunSession(port).wait_for(kWait), std::future_status::ready);
  }
  EXPECT_TRUE(plugin.Calls().empty());
  // A session that ended may have connected first, which the host's state no longer shows; its
  // count of connections does, once a session started after them all has been accepted.
  auto& after = RunSession(host.Port(), "U", "afterwards");
  std::optional<std::string> message;
  do {
    message = host.NextMessage(kWait);
  } while (message && *message != Registration("afterwards", "U"));
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(host.Accepted(), 1u);
  host.Close();
  EXPECT_EQ(after.wait_for(kWait), std::future_status::ready);
}

}  // namespace
