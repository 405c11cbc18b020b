// The host stand-in judged: each of its verdicts against a plugin that is wrong on purpose in
// the one way the verdict is there to see, and all of them against one that is not.
#include <gtest/gtest.h>

#include <string>

#include "Bound.h"
#include "ChildProcess.h"
#include "Holds.h"
#include "HostEvents.h"
#include "HostStandIn.h"
#include "TempDir.h"

namespace {

using namespace std::chrono_literals;

const auto kWait = HangBound(10s);
const std::string kRegistration = Registration("registerPlugin", "UUID1");

// The verdicts the end-to-end tests give on a plugin's session, in their order, and what each
// found: empty where it holds.
struct Found {
  std::string registration, close, nothingMore;
};

Found JudgeSession(const char* behaviour) {
  TempDir dir;
  MessageHost host;
  ChildProcess::Options start;
  start.argv = {ORVANTA_MISBEHAVING_PLUGIN,
                behaviour,
                "-port",
                std::to_string(host.Port()),
                "-pluginUUID",
                "UUID1",
                "-registerEvent",
                "registerPlugin",
                "-info",
                LaunchInfo()};
  start.keepOutput = true;
  ChildProcess plugin(start);
  Found found;
  found.registration = host.NextMessageIs(kRegistration, kWait).failure;
  found.close = host.Close(kWait).failure;
  found.nothingMore = host.NothingMoreSent(kWait).failure;
  EXPECT_EQ(plugin.WaitForExit(kWait), 0) << plugin.Output();
  return found;
}

TEST(HostStandInVerdictTest, EachFailsOnThePluginWrongInItsWayAndNamesWhatItDid) {
  const struct {
    const char* behaviour;
    Found expected;  // a text each failure holds; empty: the verdict holds
  } cases[] = {
      {"well-behaved", {}},
      {"second-message", {"", "", "a message more: {\"event\":\"unasked\"}"}},
      {"registers-twice", {"", "", "sent before again: " + kRegistration}},
      {"wrong-field", {"sent: {\"event\":\"registerPlugin\",\"uid\":\"UUID1\"}", "", ""}},
      {"no-close", {"", "without answering the host's close frame", ""}},
      {"fragment",
       {"", "", "a message whose last fragment never came, 13 bytes: {\"event\":\"cut"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    const Found found = JudgeSession(c.behaviour);
    const auto check = [](const char* verdict, const std::string& failure,
                          const std::string& expected) {
      if (expected.empty()) {
        EXPECT_EQ(failure, "") << "the " << verdict << " verdict fails a plugin not wrong that way";
      } else {
        EXPECT_TRUE(failure.find(expected) != std::string::npos)
            << "the " << verdict << " verdict should fail naming \"" << expected
            << "\"; it found: \"" << failure << "\"";
      }
    };
    check("registration", found.registration, c.expected.registration);
    check("close", found.close, c.expected.close);
    check("nothing-more", found.nothingMore, c.expected.nothingMore);
  }
}

TEST(HostStandInVerdictTest, NothingMoreWaitsForTheEndOfTheConnection) {
  MessageHost host;
  // No plugin: the connection never ends, so nothing can be decided.
  const Verdict verdict = host.NothingMoreSent(50ms);
  EXPECT_NE(verdict.failure.find("had not ended"), std::string::npos) << verdict.failure;
}

}  // namespace
