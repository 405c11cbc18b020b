// End-to-end tests of what only the native executable meets: a POSIX argument vector, whose
// arguments are bytes that need not be text. (A Windows program's command line is Unicode
// text: the Wine tests cover what reaches it.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PluginUnderTest.h"

namespace {

class PosixPluginTest : public PluginProcessTest {
 protected:
  PosixPluginTest() : PluginProcessTest(Executable::kNative) {}
};

TEST_F(PosixPluginTest, ArgumentsThatAreNotUtf8ExitWithOneWithoutConnectingOrWriting) {
  const std::string port = std::to_string(host.Port());
  ExpectEachToEndWith(
      1,
      {
          {"UUID not UTF-8",
           {"-port", port, "-pluginUUID", "U\xff", "-registerEvent", "E", "-info", LaunchInfo()}},
          {"event not UTF-8",
           {"-port", port, "-pluginUUID", "U", "-registerEvent", "\xc3(", "-info", LaunchInfo()}},
      });
}

}  // namespace
