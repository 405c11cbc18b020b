// End-to-end tests of what only the Windows plugin executable has, under Wine: the companion's
// command line as a Unicode program receives it, a plugin folder whose path and launch
// information hold text outside every ANSI code page, and the demo session played by the host
// stand-in tool on the plugin installed from the package's archive. Everything both executables
// do is in the end-to-end table (tests/e2e/), which this program runs on the .exe too.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "FolderWatch.h"
#include "Holds.h"
#include "HostEvents.h"
#include "Occurrences.h"
#include "PluginUnderTest.h"

namespace {

namespace fs = std::filesystem;

// The part of a Windows command line after the program name and the one space the shell puts
// between the two; the whole line when it does not have that shape.
std::string ParametersOf(const std::string& commandLine) {
  std::size_t end = 0;
  if (!commandLine.empty() && commandLine[0] == '"') {
    end = commandLine.find('"', 1);
    end = end == std::string::npos ? commandLine.size() : end + 1;
  } else {
    end = commandLine.find_first_of(" \t");
    if (end == std::string::npos) end = commandLine.size();
  }
  if (end >= commandLine.size() || commandLine[end] != ' ') return commandLine;
  return commandLine.substr(end + 1);
}

// The Windows plugin's own behaviours, under Wine, with the end-to-end table's harness.
class WinePluginTest : public PluginProcessTest {
 protected:
  WinePluginTest() : PluginProcessTest(Executable::kWine) {}
};

TEST_F(WinePluginTest, TheCompanionsCommandLineIsFirstBootOrTheThreeQuotedSettings) {
  ASSERT_NO_FATAL_FAILURE(StartRegistered());

  const CompanionLaunch appeared =
      SendAndAwaitLaunch(WillAppear("C1", KeySettings{"x", "y", "z"}.Json()));
  EXPECT_EQ(ParametersOf(appeared.commandLine), "FIRSTBOOT") << appeared.commandLine;
  const CompanionLaunch connected = SendAndAwaitLaunch(DeviceDidConnect("D2"));
  EXPECT_EQ(ParametersOf(connected.commandLine), "FIRSTBOOT") << connected.commandLine;

  const CompanionLaunch released = SendAndAwaitLaunch(KeyUp("C1"));
  EXPECT_EQ(ParametersOf(released.commandLine), R"( "x" "y" "z")") << released.commandLine;
  EXPECT_EQ(released.arguments, (std::vector<std::string>{"x", "y", "z"}));

  EXPECT_TRUE(Holds(host.Close(wait)));
  ExpectCleanExit();
}

// The command line the plugin makes, as the C runtime of a Windows program splits it: each value
// whole, whatever it holds. (The same split natively is the quoting fuzz target's round trip; a
// POSIX start passes the values as they are.)
TEST_F(WinePluginTest, SettingsReachTheCompanionAsExactlyThreeArgumentsWhateverTheyHold) {
  ASSERT_NO_FATAL_FAILURE(StartRegistered());
  struct Case {
    std::string why;
    nlohmann::json settings;
    std::vector<std::string> expected;
  };
  std::vector<Case> cases = {
      {"never filled in", nlohmann::json::object(), {"", "", ""}},
      {"cut at NUL",
       KeySettings{std::string("ab\0cd", 5), std::string("\0", 1), "t"}.Json(),
       {"ab", "", "t"}},
  };
  // The others reach it as they are.
  const std::pair<const char*, KeySettings> whole[] = {
      {"quotes and spaces", {"a\" \"b", "c d", "\""}},
      {"backslashes before quotes in the middle of a value",
       {"a\\\"b c", "x\\\\\"y", "\\\"mid\\\"dle"}},
      {"trailing backslashes", {"C:\\dir\\", "\\\\", "x\\\""}},
      {"non-ASCII and shell characters",
       {"h\xc3\xa9llo \xe6\x97\xa5\xe6\x9c\xac", "$(id);`x`|&", "*"}},
      {"emoji (outside the Basic Multilingual Plane)",
       {"\xf0\x9f\x98\x80", "a\xf0\x9f\x98\x80!", "\xf0\x9f\x98\x80 \xf0\x9f\x98\x80"}},
      {"non-ASCII beside quotes and trailing backslashes",
       {"\xc3\xa9\\", "\xe6\x97\xa5\"\xe6\x9c\xac", "\"caf\xc3\xa9\\\""}},
  };
  for (const auto& [why, settings] : whole) {
    cases.push_back({why, settings.Json(), settings.CompanionArguments()});
  }
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string context = "CTX" + std::to_string(index++);
    EXPECT_EQ(SendAndAwaitLaunch(WillAppear(context, c.settings)).arguments, FirstBootArguments());
    EXPECT_EQ(SendAndAwaitLaunch(KeyUp(context)).arguments, c.expected);
  }
  EXPECT_TRUE(Holds(host.Close(wait)));
  ExpectCleanExit();
}

// A plugin folder as the host installs it, under a path that no ANSI code page spells but
// UTF-8 (<root>/Bü 日本/<plugin>.sdPlugin), started with a non-ASCII plugin UUID and with "de"
// in a launch information that holds non-ASCII text (a device's name), as any user's device or
// profile name may. The program reads its launch information through the same code page as
// its UUID, which the registration shows exactly.
TEST_F(WinePluginTest, NonAsciiFolderPluginOpensItsLanguageFileRegistersAndStartsTheCompanion) {
  const fs::path nonAscii = dir.Path() / "B\xc3\xbc \xe6\x97\xa5\xe6\x9c\xac" / PluginFolderName();
  const fs::path program = InstallPlugin(nonAscii);
  const std::string info =
      nlohmann::json{
          {"application", HostApplication("de", "windows")},
          {"devices", nlohmann::json::array({{{"id", "D1"},
                                              {"name", "Schreibtisch \xe2\x80\x93 \xc3\x9c"},
                                              {"size", {{"columns", 5}, {"rows", 3}}},
                                              {"type", 0}}})},
          {"plugin", {{"uuid", "com.orvanta.test"}, {"version", "1.0.0.0"}}}}
          .dump();
  FolderWatch watch({nonAscii});
  plugin = StartProgram(program, nonAscii,
                        {"-port", std::to_string(host.Port()), "-pluginUUID", "UUID-\xc3\xbc",
                         "-registerEvent", "registerPlugin", "-info", info});
  ASSERT_TRUE(host.WaitForConnection(wait));
  std::vector<fs::path> languageFiles;
  for (const fs::path& file : watch.Opened()) {
    if (file.extension() == ".json") languageFiles.push_back(file);
  }
  EXPECT_EQ(languageFiles, std::vector<fs::path>{nonAscii / "de.json"})
      << "the language file of its own folder, found from the program's path";
  EXPECT_TRUE(Holds(host.NextMessageIs(Registration("registerPlugin", "UUID-\xc3\xbc"), wait)));

  const KeySettings settings{"https://example.org/\xc3\xbc", "\xe6\x97\xa5\xe6\x9c\xac",
                             "\xf0\x9f\x98\x80"};
  const CompanionLaunch appeared = SendAndAwaitLaunch(WillAppear("C1", settings.Json()));
  EXPECT_EQ(appeared.arguments, FirstBootArguments());
  EXPECT_EQ(appeared.workingDirectory, WinePath(nonAscii));

  const CompanionLaunch released = SendAndAwaitLaunch(KeyUp("C1"));
  EXPECT_EQ(released.arguments, settings.CompanionArguments());

  EXPECT_TRUE(Holds(host.Close(wait)));
  ExpectCleanExit();
}

// What a user installs, started as the host starts it: the package under test (the archive a
// run of the package step made, which ctest names in ORVANTA_PACKAGE_UNDER_TEST) unpacked into a
// folder of installed plugins, the executable its manifest names started under Wine by the host
// stand-in tool with the plugin folder as its working directory and the German host language,
// and the demo session played against it.
TEST_F(WinePluginTest, TheUnpackedArchivePlaysTheDemoSessionStartedAsTheHostStartsIt) {
  const fs::path unpacked = folder;
  ASSERT_TRUE(fs::is_regular_file(unpacked / "de.json"));
  const ManifestLaunch manifest = ReadPluginManifest(unpacked, true);

  ChildProcess::Options options;
  options.argv = {ORVANTA_HOST_TOOL_PATH,
                  "--demo",
                  "--language",
                  "de",
                  "--wine",
                  ORVANTA_WINE,
                  "--companion",
                  ORVANTA_WINDOWS_STANDIN_DIR,
                  unpacked.string()};
  options.workingDirectory = dir.Path();
  options.keepOutput = true;
  options.environment = {{"WINEPREFIX", ORVANTA_WINEPREFIX}};
  ChildProcess tool(options);
  const auto status = tool.WaitForExit(3 * wait);
  const std::string output = tool.Output();
  SCOPED_TRACE(output);
  EXPECT_EQ(status, 0);

  // Started from the plugin folder, as its manifest says, with the host's description of itself.
  EXPECT_NE(output.find((unpacked / "bin" / "orvanta-plugin.exe").string() + " -port "),
            std::string::npos);
  EXPECT_NE(output.find(R"("application":{"language":"de","platform":"windows")"),
            std::string::npos);
  EXPECT_NE(output.find(R"("plugin":{"uuid":")" + manifest.uuid + R"(","version":")" +
                        manifest.version + R"("})"),
            std::string::npos);
  EXPECT_NE(output.find(R"(plugin -> {"event":"registerPlugin","uuid":")"), std::string::npos);

  // The device and the action each start the companion with FIRSTBOOT; the key release with
  // the settings as the message to the plugin (sendToPlugin) left them.
  EXPECT_EQ(Occurrences(output, "companion started: "), 3u);
  EXPECT_EQ(Occurrences(output, "companion started: orvanta.exe [FIRSTBOOT]"), 2u);
  EXPECT_EQ(Occurrences(output,
                        "companion started: orvanta.exe "
                        "[https://orvanta.example/news] [firefox] [dark]"),
            1u);
  EXPECT_EQ(Occurrences(output, "\n(companion not started)\n"), 3u);
  EXPECT_EQ(Occurrences(output, "(the demo expects"), 0u);
  EXPECT_NE(output.find("plugin exited with status 0, having written nothing\n"),
            std::string::npos);
}

}  // namespace
