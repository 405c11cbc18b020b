// End-to-end tests of what only the native executable meets: a POSIX argument vector, whose
// arguments are bytes that need not be text. (A Windows program's command line is Unicode
// text: the Wine tests cover what reaches it.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PluginUnderTest.h"

namespace {

using namespace std::chrono_literals;

class PosixPluginTest : public PluginTest {
 protected:
  PosixPluginTest() : PluginTest(Executable::kNative) {}
};

TEST_F(PosixPluginTest, ArgumentsThatAreNotUtf8ExitWithOneWithoutConnectingOrWriting) {
  const std::string port = std::to_string(host.Port());
  const struct {
    const char* why;
    std::vector<std::string> arguments;
  } cases[] = {
      {"UUID not UTF-8",
       {"-port", port, "-pluginUUID", "U\xff", "-registerEvent", "E", "-info", kInfo}},
      {"event not UTF-8",
       {"-port", port, "-pluginUUID", "U", "-registerEvent", "\xc3(", "-info", kInfo}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto started = Start(c.arguments);
    EXPECT_EQ(started->WaitForExit(wait), 1);
    EXPECT_EQ(started->Output(), "");
  }
  EXPECT_FALSE(host.WaitForConnection(0ms));
}

}  // namespace
