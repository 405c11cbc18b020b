// Tests of starting the companion on POSIX: PATH lookup, the arguments read from the command
// line, no zombies left.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include <unistd.h>

#include "Bound.h"
#include "CompanionRecords.h"
#include "Platform.h"
#include "Processes.h"
#include "TempDir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// This process's children: `running` ones, or else those that have ended but not been reaped.
int Children(bool running) {
  int children = 0;
  for (const ProcessEntry& process : Processes()) {
    if (process.parent != getpid()) continue;
    if (running ? process.Running() : process.state == 'Z') ++children;
  }
  return children;
}

// Waits until every child of this process has ended, and gives how many are left unreaped.
int ZombiesOnceAllHaveEnded() {
  const auto deadline = std::chrono::steady_clock::now() + HangBound(10s);
  while (Children(true) > 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << "children still running";
      break;
    }
    std::this_thread::sleep_for(2ms);
  }
  return Children(false);
}

class StartProgramTest : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path log = dir.Path() / "records";

  void SetUp() override {
    const char* path = std::getenv("PATH");
    setenv("PATH", (std::string(ORVANTA_STANDIN_DIR) + ":" + (path ? path : "")).c_str(), 1);
    setenv(standin::kRecordsVariable, log.c_str(), 1);
  }
};

// The arguments are those a Windows program reads from the command line, and no shell sees them.
TEST_F(StartProgramTest, FindsTheBareNameOnPathAndPassesTheArgumentsTheCommandLineHolds) {
  platform::StartProgram("orvanta.exe", R"( "a \"b\" c\\" $(touch pwned) "" * )"
                                        "h\xc3\xa9");
  const auto launches = WaitForCompanionLaunches(log, 1, HangBound(10s));
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].arguments,
            (std::vector<std::string>{"a \"b\" c\\", "$(touch", "pwned)", "", "*", "h\xc3\xa9"}));
  EXPECT_EQ(fs::path(launches[0].workingDirectory), fs::current_path());
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST_F(StartProgramTest, AMissingProgramIsIgnored) {
  platform::StartProgram("no-such-program-orvanta.exe", "x");
  EXPECT_EQ(ZombiesOnceAllHaveEnded(), 0);
}

TEST_F(StartProgramTest, AThousandStartsLeaveNoZombies) {
  constexpr std::size_t kStarts = 1000;
  for (std::size_t i = 0; i < kStarts; ++i) platform::StartProgram("orvanta.exe", "FIRSTBOOT");
  ASSERT_EQ(WaitForCompanionLaunches(log, kStarts, HangBound(60s)).size(), kStarts);
  EXPECT_EQ(ZombiesOnceAllHaveEnded(), 0);
}

}  // namespace
