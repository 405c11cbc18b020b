// Tests of starting the companion on POSIX: PATH lookup, exact arguments, no zombies left.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "Platform.h"
#include "ChildProcess.h"
#include "CompanionLog.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Children of this process that have ended but not been reaped.
int ZombieChildren() {
  int zombies = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...; comm may hold spaces, so read after its closing parenthesis.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == getpid() && state == 'Z') ++zombies;
  }
  return zombies;
}

class StartProgramTest : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path log = dir.Path() / "launches.log";

  void SetUp() override {
    const char* path = std::getenv("PATH");
    setenv("PATH", (std::string(ORVANTA_STANDIN_DIR) + ":" + (path ? path : "")).c_str(), 1);
    setenv("ORVANTA_STANDIN_LOG", log.c_str(), 1);
  }
};

TEST_F(StartProgramTest, FindsTheBareNameOnPathAndPassesTheArgumentsUntouched) {
  const std::vector<std::string> arguments = {"a \"b\" c\\", "$(touch pwned)", "", "*", "h\xc3\xa9"};
  platform::StartProgram("orvanta.exe", "ignored on this platform", arguments);
  const auto launches = WaitForCompanionLaunches(log, 1, 10s);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].arguments, arguments);
  EXPECT_EQ(fs::path(launches[0].workingDirectory), fs::current_path());
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST_F(StartProgramTest, AMissingProgramIsIgnored) {
  platform::StartProgram("no-such-program-orvanta.exe", "", {"x"});
  EXPECT_EQ(ZombieChildren(), 0);
}

TEST_F(StartProgramTest, AThousandStartsLeaveNoZombies) {
  constexpr std::size_t kStarts = 1000;
  for (std::size_t i = 0; i < kStarts; ++i) platform::StartProgram("orvanta.exe", "", {"FIRSTBOOT"});
  ASSERT_EQ(WaitForCompanionLaunches(log, kStarts, 60s).size(), kStarts);

  // Every stand-in has written its line; give the last ones a moment to exit, then count.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (ZombieChildren() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(ZombieChildren(), 0);
}

}  // namespace
