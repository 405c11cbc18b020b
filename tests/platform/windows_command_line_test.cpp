// Tests of the C runtime's command-line splitting, which POSIX starts and the quoting fuzz
// target rely on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WindowsCommandLine.h"

namespace {

TEST(SplitWindowsArgumentsTest, FollowsTheCRuntimesDocumentedExamples) {
  const struct {
    const char* text;
    std::vector<std::string> arguments;
  } cases[] = {
      // The examples of Microsoft's "Parsing C++ command-line arguments".
      {R"("a b c" d e)", {"a b c", "d", "e"}},
      {R"("ab\"c" "\\" d)", {"ab\"c", "\\", "d"}},
      {R"(a\\\b d"e f"g h)", {"a\\\\\\b", "de fg", "h"}},
      {R"(a\\\"b c d)", {"a\\\"b", "c", "d"}},
      {R"(a\\\\"b c" d e)", {"a\\\\b c", "d", "e"}},
      {R"(a"b"" c d)", {"ab\" c d"}},
      // Blanks, empty quoted arguments and an unclosed quote.
      {"", {}},
      {" \t ", {}},
      {R"( "" "")", {"", ""}},
      {"a\tb", {"a", "b"}},
      {R"("a b)", {"a b"}},
      {R"(a\ b\)", {"a\\", "b\\"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(platform::SplitWindowsArguments(c.text), c.arguments);
  }
}

}  // namespace
