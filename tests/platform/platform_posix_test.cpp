// Tests of the POSIX platform layer: starting the companion (PATH lookup, the arguments read
// from the command line, what it inherits, no zombies left) and the executable's path.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <string>
#include <thread>

#include <fcntl.h>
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

  // Starts the companion stand-in from a caller that ignores SIGPIPE, blocks SIGUSR1 and holds a
  // descriptor open across exec, as a host or a shell may leave a process, and gives its record.
  CompanionLaunch StartFromADifferentlySetCaller() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    sigaction(SIGPIPE, &ignore, &previous);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, &usr1, &mask);
    const int open = ::open("/dev/null", O_RDONLY);  // NOLINT(android-cloexec-open): on purpose

    platform::StartProgram("orvanta.exe", "FIRSTBOOT");

    close(open);
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    sigaction(SIGPIPE, &previous, nullptr);
    EXPECT_GT(open, 2) << "the descriptor must lie beyond the standard three";
    const auto launches = WaitForCompanionLaunches(log, 1, HangBound(10s));
    if (launches.size() != 1) {
      ADD_FAILURE() << "the companion recorded " << launches.size() << " starts";
      return {};
    }
    return launches[0];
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

TEST_F(StartProgramTest, TheCompanionHasSigchldAndSigpipeAtTheirDefaultsAndNoSignalBlocked) {
  EXPECT_EQ(StartFromADifferentlySetCaller().signals,
            "SIGCHLD default, SIGPIPE default, blocked: none");
}

TEST_F(StartProgramTest, TheCompanionLeadsASessionOfItsOwn) {
  EXPECT_EQ(StartFromADifferentlySetCaller().session, "own");
}

// Nothing beyond the standard three: the plugin's connection to the host is among what it holds.
TEST_F(StartProgramTest, TheCompanionInheritsNoDescriptorBeyondTheStandardThree) {
  EXPECT_EQ(StartFromADifferentlySetCaller().descriptors, "0 1 2");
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

// A path longer than the buffer is cut to its first size - 1 bytes and ended with a zero byte;
// nothing is written past the buffer.
TEST(ExecutablePathTest, AShortBufferGetsTheStartOfThePathEndedWithAZeroByte) {
  char full[4096] = {};
  const unsigned long length = platform::ExecutablePath(full, sizeof full);
  ASSERT_GT(length, 5u);
  EXPECT_EQ(full[length], '\0');
  EXPECT_TRUE(fs::equivalent(full, "/proc/self/exe"));

  char buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), 'x');
  EXPECT_EQ(platform::ExecutablePath(buffer, 5), 4u);
  EXPECT_EQ(std::string(buffer, 4), std::string(full, 4));
  EXPECT_EQ(buffer[4], '\0');
  EXPECT_EQ(std::string(buffer + 5, 3), "xxx");
}

}  // namespace
