// End-to-end tests of the orvanta-host tool: it starts the built plugin from a plugin folder or
// as an executable, plays the host's side and prints the session.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Bound.h"
#include "ChildProcess.h"
#include "HostEvents.h"
#include "Occurrences.h"
#include "PluginLaunch.h"
#include "TempDir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct ToolRun {
  std::optional<int> status;
  std::string output;
};

// The plugin identifier of the registration the tool printed, or "" when it printed none.
std::string RegisteredIdentifier(const std::string& output) {
  static const std::regex registration(
      R"re(\nplugin -> \{"event":"registerPlugin","uuid":"([0-9A-F]{32})"\}\n)re");
  std::smatch match;
  return std::regex_search(output, match, registration) ? match[1].str() : "";
}

class HostToolTest : public ::testing::Test {
 protected:
  TempDir dir;

  // Runs the tool in `dir` with `input` on its standard input.
  ToolRun Run(const std::vector<std::string>& arguments, const std::string& input = "") {
    ChildProcess::Options options;
    options.argv = {ORVANTA_HOST_TOOL_PATH};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.workingDirectory = dir.Path();
    options.keepOutput = true;
    options.pipeStandardInput = true;
    ChildProcess tool(options);
    EXPECT_TRUE(tool.WriteInput(input));
    tool.CloseInput();
    ToolRun run;
    run.status = tool.WaitForExit(HangBound(60s));
    run.output = tool.Output();
    return run;
  }

  // The plugin folder of the package under test (this tree's, as ctest names it), installed,
  // with a manifest of `members` instead of its own.
  fs::path PluginFolder(const std::string& members) {
    const fs::path folder =
        InstallPackage(PackageUnderTest(), dir.Path() / std::to_string(++installed));
    std::ofstream(folder / "manifest.json") << members;
    return folder;
  }

  int installed = 0;
};

TEST_F(HostToolTest, FromAPluginFolderItStartsTheManifestsProgramThereAndPlaysTheDemo) {
  const fs::path folder =
      PluginFolder(R"({"Name":"Test","UUID":"com.orvanta.test","Version":"2.3.4.5",)"
                   R"("CodePathWin":"bin/orvanta-plugin.exe","CodePath":"bin/orvanta-plugin"})");
  const ToolRun run =
      Run({"--demo", "--language", "de", "--companion", ORVANTA_STANDIN_DIR, folder.string()});
  SCOPED_TRACE(run.output);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find((folder / "bin" / "orvanta-plugin").string() + " -port "),
            std::string::npos);
  // The host's description of itself, with the manifest's identity and the language asked for.
  EXPECT_NE(run.output.find(R"("application":)" + HostApplication("de", "linux").dump()),
            std::string::npos);
  EXPECT_NE(run.output.find(R"("plugin":{"uuid":"com.orvanta.test","version":"2.3.4.5"})"),
            std::string::npos);
  EXPECT_NE(RegisteredIdentifier(run.output), "") << "no registration printed";

  // The plugin ran in its folder: its companion starts there.
  const std::string in = " (in " + folder.string() + ")\n";
  EXPECT_EQ(Occurrences(run.output, "companion started: "), 3u);
  EXPECT_EQ(Occurrences(run.output, "companion started: orvanta.exe [FIRSTBOOT]" + in), 2u);
  EXPECT_EQ(Occurrences(run.output,
                        "companion started: orvanta.exe "
                        "[https://orvanta.example/news] [firefox] [dark]" +
                            in),
            1u);
  // The other three steps start none, as the tool shows once it has seen every companion the
  // step started record itself.
  EXPECT_EQ(Occurrences(run.output, "\n(companion not started)\n"), 3u);
  EXPECT_EQ(Occurrences(run.output, "(the demo expects"), 0u);
  EXPECT_NE(run.output.find("plugin exited with status 0, having written nothing\n"),
            std::string::npos);
}

TEST_F(HostToolTest, FromStandardInputItSendsEachLineAndClosesAtTheEnd) {
  const std::string appear = WillAppear("C1", KeySettings{"u", "b", "t"}.Json());
  const std::string release = KeyUp("C1");
  const ToolRun run = Run({"--companion", ORVANTA_STANDIN_DIR, ORVANTA_PLUGIN_PATH},
                          appear + "\n\n" + release + "\r\n");
  SCOPED_TRACE(run.output);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("host   -> " + appear + "\n"), std::string::npos);
  EXPECT_NE(run.output.find("host   -> " + release + "\n"), std::string::npos);
  const std::string in = " (in " + dir.Path().string() + ")\n";
  // Both starts, in either order: the events are sent as they come, and two companions started
  // a moment apart record themselves in whichever order they get to run. The order of the
  // starts themselves is the plugin's, proven by its own tests.
  EXPECT_EQ(Occurrences(run.output, "companion started: orvanta.exe [FIRSTBOOT]" + in), 1u);
  EXPECT_EQ(Occurrences(run.output, "companion started: orvanta.exe [u] [b] [t]" + in), 1u);
  EXPECT_EQ(Occurrences(run.output, "companion started: "), 2u);
  EXPECT_NE(run.output.find("plugin exited with status 0, having written nothing\n"),
            std::string::npos);

  // No input: registration, then the close. Each run gives the plugin a fresh identifier.
  const ToolRun quiet = Run({ORVANTA_PLUGIN_PATH});
  EXPECT_EQ(quiet.status, 0) << quiet.output;
  EXPECT_NE(RegisteredIdentifier(quiet.output), "") << "no registration printed:\n" << quiet.output;
  EXPECT_NE(RegisteredIdentifier(quiet.output), RegisteredIdentifier(run.output))
      << "the same identifier twice, or none:\n"
      << quiet.output;
}

TEST_F(HostToolTest, AFolderItCannotStartIsNamedWithoutStartingAnything) {
  const struct {
    const char* manifest;
    const char* message;
  } cases[] = {
      {R"({"UUID":"com.orvanta.test","CodePath":"bin/orvanta-plugin.exe"})", "--wine"},
      {R"({"UUID":"com.orvanta.test","CodePathWin":"bin/orvanta-plugin"})", "names no executable"},
      {R"({"CodePath":"bin/orvanta-plugin"} trailing)", "not JSON"},
      {R"({"CodePath":"bin/missing"})", "names bin/missing, and there is no such file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest);
    const ToolRun run = Run({PluginFolder(c.manifest).string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("starts"), std::string::npos) << run.output;
  }
}

}  // namespace
