// End-to-end tests of the plugin's start-up, natively and under Wine, seen from outside the
// process through the files it opens: the language the launch information names is the one
// file it opens, in its own plugin folder, once and before it connects; outside a plugin folder
// it opens none; and what it finds changes nothing the host sees.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "FolderWatch.h"
#include "Holds.h"
#include "PluginUnderTest.h"

namespace {

namespace fs = std::filesystem;

void WriteText(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// The language files (*.json) opened in the watched folders since the last look.
std::vector<fs::path> LanguageFilesOpened(FolderWatch& watch) {
  std::vector<fs::path> opened;
  for (const fs::path& file : watch.Opened()) {
    if (file.extension() == ".json") opened.push_back(file);
  }
  return opened;
}

std::string InfoWithLanguage(const std::string& language) {
  return R"({"application":{"language":")" + language + R"(","platform":"windows"}})";
}

TEST_P(EndToEndTest,
       OpensTheNamedLanguageFileInItsFolderOnceBeforeConnectingAndTheHostSeesNoChange) {
  // Beside the package's language files: a broken one, and files that a code naming a Windows
  // device, or a path out of the folder, would reach if it were used. (Windows opens the device
  // whatever the folder holds: a serial port that never answers, the console.)
  WriteText(folder / "xx.json", R"({"Localization":{"Open":"Ouvrir"}} trailing)");
  for (const char* device : {"COM1", "AUX", "CON", "com1"}) {
    WriteText(folder / (std::string(device) + ".json"), R"({"Localization":{}})");
  }
  WriteText(dir.Path() / "secret.json", R"({"Localization":{}})");

  const struct {
    const char* why;
    std::string info;
    std::vector<fs::path> opened;
  } cases[] = {
      {"a language the package has", InfoWithLanguage("de"), {folder / "de.json"}},
      {"no language named: English",
       R"({"application":{"platform":"windows"}})",
       {folder / "en.json"}},
      {"launch information that is not JSON: English", "not json", {folder / "en.json"}},
      {"a broken language file", InfoWithLanguage("xx"), {folder / "xx.json"}},
      {"no file for the language", InfoWithLanguage("pt"), {}},
      {"an empty code", InfoWithLanguage(""), {}},
      {"a path out of the folder", InfoWithLanguage("../secret"), {}},
      {"a Windows path out of the folder", InfoWithLanguage("..\\\\secret"), {}},
      // Each of these made the Windows plugin wait forever on the device, never connecting.
      {"a serial port", InfoWithLanguage("COM1"), {}},
      {"the auxiliary device", InfoWithLanguage("AUX"), {}},
      {"the console", InfoWithLanguage("CON"), {}},
      {"a serial port in lower case", InfoWithLanguage("com1"), {}},
  };
  std::size_t run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    FolderWatch watch({folder, dir.Path()});
    plugin = Start({"-port", std::to_string(host.Port()), "-pluginUUID", "U", "-registerEvent", "E",
                    "-info", c.info});
    ASSERT_TRUE(host.WaitForConnection(wait)) << "the plugin never connected";
    // The catalog is made before the connection manager: its file has been opened by now.
    EXPECT_EQ(LanguageFilesOpened(watch), c.opened);

    // What the host sees is the same whatever the folder held.
    EXPECT_TRUE(Holds(host.NextMessageIs(Registration("E", "U"), wait)));
    const CompanionLaunch started = SendAndAwaitLaunch(DeviceDidConnect("D2"));
    EXPECT_EQ(started.arguments, FirstBootArguments());
    EXPECT_TRUE(Holds(host.Close(wait)));
    ExpectCleanExit();
    // One start per session.
    ExpectStarts(std::vector<std::vector<std::string>>(++run, FirstBootArguments()));
    EXPECT_EQ(LanguageFilesOpened(watch), std::vector<fs::path>()) << "opened once only";
    // A plugin that fails one case, say by hanging once connected, fails it within that case's
    // own waits and says which; the cases after it would each wait their bounds out as well,
    // past the test's time limit, where no case is named.
    if (HasFailure()) return;
  }
}

TEST_P(EndToEndTest, OutsideAPluginFolderItOpensNoLanguageFile) {
  // The plugin's files in a folder that is no plugin folder (its name lacks .sdPlugin, as does
  // every folder above it), with language files in every folder it might look in.
  const fs::path loose = dir.Path() / "orvanta";
  const fs::path program = InstallPlugin(loose);
  fs::copy_file(loose / "en.json", loose / "bin" / "en.json");
  WriteText(dir.Path() / "en.json", R"({"Localization":{}})");
  FolderWatch watch({loose, loose / "bin", dir.Path()});

  plugin = StartProgram(program, loose,
                        {"-port", std::to_string(host.Port()), "-pluginUUID", "U", "-registerEvent",
                         "E", "-info", LaunchInfo()});
  ASSERT_TRUE(host.WaitForConnection(wait));
  EXPECT_TRUE(Holds(host.NextMessageIs(Registration("E", "U"), wait)));
  EXPECT_EQ(SendAndAwaitLaunch(DeviceDidConnect("D2")).arguments, FirstBootArguments());
  EXPECT_TRUE(Holds(host.Close(wait)));
  ExpectCleanExit();
  EXPECT_EQ(LanguageFilesOpened(watch), std::vector<fs::path>());
}

}  // namespace
