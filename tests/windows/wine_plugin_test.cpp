// End-to-end tests of what only the Windows plugin executable has, under Wine: the companion's
// command line as a Unicode program receives it, a plugin folder whose path and launch
// information hold text outside every ANSI code page, and the plugin installed from the
// package's archive. Everything both executables do is in the end-to-end table (tests/e2e/),
// which this program runs on the .exe too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FolderWatch.h"
#include "Holds.h"
#include "HostEventText.h"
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

// The files below `folder`, each by its path relative to it, with its bytes; a folder as an
// entry of its own, so that an empty folder counts too.
std::map<std::string, std::string> FilesBelow(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string bytes;
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
      bytes = entry.is_directory() ? "(folder)" : "(neither file nor folder)";
    }
    files[entry.path().lexically_relative(folder).generic_string()] = bytes;
  }
  return files;
}

// "" when the two folders hold the same names with the same bytes; else the first difference.
std::string FirstDifference(const fs::path& expected, const fs::path& actual) {
  const auto want = FilesBelow(expected);
  const auto have = FilesBelow(actual);
  if (want.empty()) return expected.string() + " is empty";
  for (const auto& [name, bytes] : want) {
    const auto found = have.find(name);
    if (found == have.end()) return name + " is missing from " + actual.string();
    if (found->second != bytes) return name + " differs in " + actual.string();
  }
  for (const auto& entry : have) {
    if (want.count(entry.first) == 0) return entry.first + " is not in " + expected.string();
  }
  return "";
}

// The Windows plugin's own behaviours, under Wine, with the end-to-end table's harness.
class WinePluginTest : public PluginTest {
 protected:
  WinePluginTest() : PluginTest(Executable::kWine) {}

  // Unpacks the archive of the package in the folder that ORVANTA_PACKAGE_UNDER_TEST names into
  // <dir>/Plugins, as the host installs it, and gives the unpacked plugin folder. That folder is
  // the package's plugin folder, file for file and byte for byte: an unpacking that writes
  // nothing, or part, fails here and not later.
  void UnpackTheArchive(fs::path& unpacked) {
    const char* given = std::getenv("ORVANTA_PACKAGE_UNDER_TEST");
    ASSERT_TRUE(given != nullptr && *given != '\0')
        << "no package named: ctest names the folder of the package tools/package.sh made in "
           "ORVANTA_PACKAGE_UNDER_TEST";
    const fs::path archive = fs::path(given) / facts.archive;
    ASSERT_TRUE(fs::is_regular_file(archive)) << "no package archive at " << archive;
    const fs::path installed = dir.Path() / "Plugins";
    fs::create_directories(installed);
    {
      ChildProcess::Options unpack;
      unpack.argv = {ORVANTA_CMAKE_COMMAND, "-E", "tar", "xf", archive.string()};
      unpack.workingDirectory = installed;
      unpack.keepOutput = true;
      // In the POSIX locale (that of a bare environment) cmake -E tar reads an archive whose path
      // holds a non-ASCII letter as empty, extracts nothing and succeeds; a UTF-8 locale, which
      // glibc always has, names the path as it is.
      unpack.environment = {{"LC_ALL", "C.UTF-8"}};
      ChildProcess unpacking(unpack);
      ASSERT_EQ(unpacking.WaitForExit(wait), 0) << unpacking.Output();
    }
    unpacked = installed / facts.folder;
    ASSERT_TRUE(fs::is_regular_file(unpacked / "manifest.json"));
    ASSERT_EQ(FirstDifference(fs::path(given) / facts.folder, unpacked), "");
  }
};

TEST_F(WinePluginTest, TheCompanionsCommandLineIsFirstBootOrTheThreeQuotedSettings) {
  ASSERT_NO_FATAL_FAILURE(StartRegistered());

  const CompanionLaunch appeared =
      SendAndAwaitLaunch(WillAppear("C1", R"({"my_url":"x","my_theme":"z","my_browser":"y"})"));
  EXPECT_EQ(ParametersOf(appeared.commandLine), "FIRSTBOOT") << appeared.commandLine;
  const CompanionLaunch connected =
      SendAndAwaitLaunch(R"({"event":"deviceDidConnect","device":"D2","deviceInfo":{"type":0}})");
  EXPECT_EQ(ParametersOf(connected.commandLine), "FIRSTBOOT") << connected.commandLine;

  const CompanionLaunch released = SendAndAwaitLaunch(KeyUp("C1"));
  EXPECT_EQ(ParametersOf(released.commandLine), R"( "x" "y" "z")") << released.commandLine;
  EXPECT_EQ(released.arguments, (std::vector<std::string>{"x", "y", "z"}));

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
  EXPECT_TRUE(Holds(host.NextMessageIs(
      std::string("{\"event\":\"registerPlugin\",\"uuid\":\"UUID-\xc3\xbc\"}"), wait)));

  const CompanionLaunch appeared = SendAndAwaitLaunch(WillAppear(
      "C1",
      R"({"my_url":"https://example.org/\u00fc","my_browser":"\u65e5\u672c","my_theme":"\ud83d\ude00"})"));
  EXPECT_EQ(appeared.arguments, kFirstBoot);
  EXPECT_EQ(appeared.workingDirectory, WinePath(nonAscii));

  const CompanionLaunch released = SendAndAwaitLaunch(KeyUp("C1"));
  EXPECT_EQ(released.arguments,
            (std::vector<std::string>{"https://example.org/\xc3\xbc", "\xe6\x97\xa5\xe6\x9c\xac",
                                      "\xf0\x9f\x98\x80"}));

  EXPECT_TRUE(Holds(host.Close(wait)));
  ExpectCleanExit();
}

// The executable a user installs is, byte for byte, the one every Wine test of this program
// runs: the package that tools/package.sh made is unsigned and built in the very tree whose .exe
// the end-to-end table copies into its plugin folder (`folder`, laid out for this test too).
TEST_F(WinePluginTest, TheArchiveShipsTheExecutableTheseTestsRun) {
  fs::path unpacked;
  ASSERT_NO_FATAL_FAILURE(UnpackTheArchive(unpacked));
  const fs::path shipped = unpacked / "bin" / "orvanta-plugin.exe";
  const fs::path tested = folder / "bin" / "orvanta-plugin.exe";
  const auto shippedFiles = FilesBelow(shipped.parent_path());
  const auto testedFiles = FilesBelow(tested.parent_path());
  ASSERT_EQ(shippedFiles.count("orvanta-plugin.exe"), 1u) << "the archive ships no " << shipped;
  ASSERT_EQ(testedFiles.count("orvanta-plugin.exe"), 1u) << "the tests run no " << tested;
  EXPECT_TRUE(shippedFiles.at("orvanta-plugin.exe") == testedFiles.at("orvanta-plugin.exe"))
      << shipped << " (" << shippedFiles.at("orvanta-plugin.exe").size() << " bytes) is not "
      << tested << " (" << testedFiles.at("orvanta-plugin.exe").size() << " bytes)";
}

// What a user installs, started as the host starts it: the package's archive unpacked into a
// folder of installed plugins, the executable its manifest names started under Wine by the host
// stand-in tool with the plugin folder as its working directory and the German host language,
// and the demo session played against it. The archive is the one the run that runs this test
// has just made (ctest names its folder in ORVANTA_PACKAGE_UNDER_TEST), never one left from an
// earlier run.
TEST_F(WinePluginTest, TheUnpackedArchivePlaysTheDemoSessionStartedAsTheHostStartsIt) {
  fs::path unpacked;
  ASSERT_NO_FATAL_FAILURE(UnpackTheArchive(unpacked));
  ASSERT_TRUE(fs::is_regular_file(unpacked / "de.json"));

  ChildProcess::Options options;
  options.argv = {ORVANTA_HOST_TOOL_PATH,
                  "--demo",
                  "--language",
                  "de",
                  "--wine",
                  ORVANTA_WINE64,
                  "--companion",
                  ORVANTA_E2E_WINE_STANDIN_DIR,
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
  EXPECT_NE(output.find(R"("plugin":{"uuid":")" + facts.uuid + R"(","version":")" + facts.version +
                        R"("})"),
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
