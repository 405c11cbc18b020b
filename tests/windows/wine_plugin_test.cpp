// End-to-end tests of the Windows plugin executable under Wine: launch checks, registration,
// the companion's command lines as a Unicode program receives them, and a plugin folder whose
// path and launch information hold text outside every ANSI code page.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Bound.h"
#include "ChildProcess.h"
#include "CompanionLog.h"
#include "HostStandIn.h"
#include "Occurrences.h"
#include "TempDir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Generous: the first start of a Wine prefix takes seconds.
const auto kWait = HangBound(30s);

const std::string kInfo = R"({"application":{"language":"en","platform":"windows"}})";
const std::vector<std::string> kFirstBoot = {"FIRSTBOOT"};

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

// The plugin runs under Wine in a fresh folder that holds the Windows companion stand-in,
// which the shell finds there as orvanta.exe.
class WinePluginTest : public ::testing::Test {
 protected:
  TempDir dir;
  HostStandIn host;

  void SetUp() override {
    ASSERT_TRUE(fs::exists(ORVANTA_WINDOWS_PLUGIN)) << "build the windows preset first";
    fs::copy_file(ORVANTA_WINDOWS_STANDIN, dir.Path() / "orvanta.exe");
  }

  fs::path Log() const { return dir.Path() / "launches.log"; }

  std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& arguments) {
    return StartIn(ORVANTA_WINDOWS_PLUGIN, dir.Path(), arguments);
  }

  // Starts the Windows `program` under Wine in `workingDirectory`.
  std::unique_ptr<ChildProcess> StartIn(const fs::path& program, const fs::path& workingDirectory,
                                        const std::vector<std::string>& arguments) {
    ChildProcess::Options options;
    options.argv = {ORVANTA_WINE64, program.string()};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.workingDirectory = workingDirectory;
    options.outputDirectory = dir.Path();
    // Among others, a UTF-8 locale: the bytes given here reach the program as the Unicode text
    // they encode, as a Windows host's are.
    options.environment = WineEnvironment();
    options.environment.push_back({"WINEPREFIX", ORVANTA_WINEPREFIX});
    options.environment.push_back({standin::kLogVariable, WinePath(Log())});
    return std::make_unique<ChildProcess>(options);
  }

  // Starts the plugin against the host and checks its registration.
  std::unique_ptr<ChildProcess> StartRegistered() {
    auto plugin = Start({"-port", std::to_string(host.Port()), "-pluginUUID", "UUID1",
                         "-registerEvent", "registerPlugin", "-info", kInfo});
    EXPECT_TRUE(host.WaitForConnection(kWait));
    EXPECT_EQ(host.NextMessage(kWait), R"({"event":"registerPlugin","uuid":"UUID1"})");
    return plugin;
  }

  // Sends `event` and waits for the one companion start it causes.
  CompanionLaunch SendAndAwaitLaunch(const std::string& event) {
    const std::size_t before = ReadCompanionLog(Log()).size();
    host.Send(event);
    const auto launches = WaitForCompanionLaunches(Log(), before + 1, kWait);
    if (launches.size() != before + 1) {
      ADD_FAILURE() << "expected exactly one companion start for " << event;
      return {};
    }
    return launches.back();
  }

  void CloseAndExpectExitZero(ChildProcess& plugin) {
    host.Close();
    EXPECT_EQ(plugin.WaitForExit(kWait), 0);
  }
};

std::string WillAppear(const std::string& context, const std::string& settings) {
  return R"({"event":"willAppear","action":"com.orvanta.open","context":")" + context +
         R"(","device":"D1","payload":{"settings":)" + settings + "}}";
}

std::string KeyUp(const std::string& context) {
  return R"({"event":"keyUp","action":"com.orvanta.open","context":")" + context +
         R"(","device":"D1","payload":{"settings":{}}})";
}

TEST_F(WinePluginTest, BadLaunchesExitWithOneWithoutConnecting) {
  const std::string port = std::to_string(host.Port());
  const struct {
    const char* why;
    std::vector<std::string> arguments;
  } cases[] = {
      {"no arguments", {}},
      {"port 0", {"-port", "0", "-pluginUUID", "U", "-registerEvent", "E", "-info", kInfo}},
      {"empty info", {"-port", port, "-pluginUUID", "U", "-registerEvent", "E", "-info", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Start(c.arguments)->WaitForExit(kWait), 1);
  }
  EXPECT_FALSE(host.WaitForConnection(0ms));
}

TEST_F(WinePluginTest, RegistersWithTheExactBytesThenExitsZeroWhenTheHostCloses) {
  // Options out of order and values that JSON must escape. (Non-ASCII values: see the
  // non-ASCII plugin folder's tests below.)
  auto plugin = Start({"-info", kInfo, "-registerEvent", "reg\"ister\\", "-port",
                       std::to_string(host.Port()), "-pluginUUID", "uu id"});
  ASSERT_TRUE(host.WaitForConnection(kWait));
  EXPECT_EQ(host.NextMessage(kWait), "{\"event\":\"reg\\\"ister\\\\\",\"uuid\":\"uu id\"}");
  CloseAndExpectExitZero(*plugin);
  // Once the connection is over, everything the plugin sent has been read.
  ASSERT_TRUE(host.WaitForDisconnect(kWait));
  EXPECT_EQ(host.NextMessage(0ms), std::nullopt) << "the plugin sends nothing but its registration";
}

TEST_F(WinePluginTest, StartsTheCompanionInItsWorkingFolderWithFirstBoot) {
  auto plugin = StartRegistered();

  const CompanionLaunch appeared = SendAndAwaitLaunch(WillAppear("C1", "{}"));
  EXPECT_EQ(appeared.arguments, kFirstBoot);
  EXPECT_EQ(ParametersOf(appeared.commandLine), "FIRSTBOOT") << appeared.commandLine;
  EXPECT_EQ(appeared.workingDirectory, WinePath(dir.Path()));

  const CompanionLaunch connected = SendAndAwaitLaunch(
      R"({"event":"deviceDidConnect","device":"D2","deviceInfo":{"type":0}})");
  EXPECT_EQ(connected.arguments, kFirstBoot);
  EXPECT_EQ(ParametersOf(connected.commandLine), "FIRSTBOOT") << connected.commandLine;

  CloseAndExpectExitZero(*plugin);
}

TEST_F(WinePluginTest, KeyReleaseSendsTheQuotedUrlBrowserAndThemeAsTheCommandLine) {
  auto plugin = StartRegistered();
  SendAndAwaitLaunch(WillAppear("C1", R"({"my_url":"x","my_theme":"z","my_browser":"y"})"));

  const CompanionLaunch released = SendAndAwaitLaunch(KeyUp("C1"));
  EXPECT_EQ(ParametersOf(released.commandLine), R"( "x" "y" "z")") << released.commandLine;
  EXPECT_EQ(released.arguments, (std::vector<std::string>{"x", "y", "z"}));

  CloseAndExpectExitZero(*plugin);
}

TEST_F(WinePluginTest, HardSettingsReachTheCompanionAsExactlyThreeArguments) {
  auto plugin = StartRegistered();
  const struct {
    const char* why;
    const char* settingsJson;
    std::vector<std::string> expected;
  } cases[] = {
      {"never filled in", "{}", {"", "", ""}},
      {"double quotes and spaces", R"({"my_url":"a\" \"b","my_browser":"c d","my_theme":"\""})",
       {"a\" \"b", "c d", "\""}},
      {"trailing backslashes", R"({"my_url":"C:\\dir\\","my_browser":"\\\\","my_theme":"x\\\""})",
       {"C:\\dir\\", "\\\\", "x\\\""}},
      {"accents and CJK", R"({"my_url":"https://example.org/h\u00e9llo","my_browser":"\u65e5\u672c","my_theme":"caf\u00e9 dark"})",
       {"https://example.org/h\xc3\xa9llo", "\xe6\x97\xa5\xe6\x9c\xac", "caf\xc3\xa9 dark"}},
      {"emoji (outside the Basic Multilingual Plane)", R"({"my_url":"\ud83d\ude00","my_browser":"a\ud83d\ude00b","my_theme":"\ud83d\ude00 \ud83d\ude00"})",
       {"\xf0\x9f\x98\x80", "a\xf0\x9f\x98\x80" "b", "\xf0\x9f\x98\x80 \xf0\x9f\x98\x80"}},
      {"non-ASCII beside quotes and trailing backslashes", R"({"my_url":"\u00e9\\","my_browser":"\u65e5\"\u672c","my_theme":"\"caf\u00e9\\\""})",
       {"\xc3\xa9\\", "\xe6\x97\xa5\"\xe6\x9c\xac", "\"caf\xc3\xa9\\\""}},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string context = "CTX" + std::to_string(index++);
    SendAndAwaitLaunch(WillAppear(context, c.settingsJson));
    EXPECT_EQ(SendAndAwaitLaunch(KeyUp(context)).arguments, c.expected);
  }

  CloseAndExpectExitZero(*plugin);
}

// A plugin folder as the host installs it, under a path that no ANSI code page spells but
// UTF-8: <root>/Bü 日本/com.orvanta.test.sdPlugin/ holding de.json and en.json, the programs in
// bin/, and the companion, since the host makes the plugin folder the working folder. The host
// says "de" in a launch information that holds non-ASCII text (a device's name), as any
// user's device or profile name may.
struct NonAsciiPluginFolder {
  const fs::path path;
  const std::string info =
      R"({"application":{"language":"de","platform":"windows","version":"6.4.0"},)"
      R"("devices":[{"id":"D1","name":"Schreibtisch )" "\xe2\x80\x93 \xc3\x9c" R"(",)"
      R"("size":{"columns":5,"rows":3},"type":0}],)"
      R"("plugin":{"uuid":"com.orvanta.test","version":"1.0.0.0"}})";
  const nlohmann::json german = {{"Launch", "Orvanta starten"},
                                 {"\xc3\x9c" "ber", "\xc3\x9c" "ber Orvanta \xe2\x80\xa6"}};

  explicit NonAsciiPluginFolder(const fs::path& root)
      : path(root / "B\xc3\xbc \xe6\x97\xa5\xe6\x9c\xac" / "com.orvanta.test.sdPlugin") {
    fs::create_directories(path / "bin");
    WriteText(path / "de.json", nlohmann::json{{"Localization", german}}.dump());
    WriteText(path / "en.json", R"({"Localization":{"Launch":"Launch Orvanta"}})");
    fs::copy_file(ORVANTA_WINDOWS_STANDIN, path / "orvanta.exe");
  }

  // Copies `program` into bin/ and gives its path there.
  fs::path Install(const fs::path& program) const {
    const fs::path installed = path / "bin" / program.filename();
    fs::copy_file(program, installed);
    return installed;
  }

  std::vector<std::string> LaunchArguments(std::uint16_t port,
                                           const std::string& pluginUUID) const {
    return {"-port", std::to_string(port), "-pluginUUID", pluginUUID,
            "-registerEvent", "registerPlugin", "-info", info};
  }

  static void WriteText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }
};

// The plugin writes nothing, so the start-up probe stands in its place: the same start-up up
// to the localization table, reported on standard output.
TEST_F(WinePluginTest, NonAsciiFolderStartUpReadsTheLanguageAndLoadsItsFileFromTheFolder) {
  const NonAsciiPluginFolder folder(dir.Path());
  auto probe = StartIn(folder.Install(ORVANTA_WINDOWS_STARTUP_PROBE), folder.path,
                       folder.LaunchArguments(host.Port(), "UUID1"));
  ASSERT_EQ(probe->WaitForExit(kWait), 0) << probe->Output();

  std::ifstream output(dir.Path() / "stdout.txt", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(output), std::istreambuf_iterator<char>()};
  const nlohmann::json report = nlohmann::json::parse(text, nullptr, false);
  ASSERT_TRUE(report.is_object()) << text;
  EXPECT_EQ(report.value("info", ""), folder.info) << "the launch information arrives as UTF-8";
  EXPECT_EQ(report.value("language", ""), "de");
  EXPECT_EQ(report.value("pluginFolder", ""), WinePath(folder.path));
  EXPECT_EQ(report["entries"], folder.german);
}

TEST_F(WinePluginTest, NonAsciiFolderPluginRegistersAndStartsTheCompanionFromTheFolder) {
  // A non-ASCII plugin UUID too: the registration shows the bytes the plugin's argv held.
  const NonAsciiPluginFolder folder(dir.Path());
  auto plugin = StartIn(folder.Install(ORVANTA_WINDOWS_PLUGIN), folder.path,
                        folder.LaunchArguments(host.Port(), "UUID-\xc3\xbc"));
  ASSERT_TRUE(host.WaitForConnection(kWait));
  EXPECT_EQ(host.NextMessage(kWait), "{\"event\":\"registerPlugin\",\"uuid\":\"UUID-\xc3\xbc\"}");

  const CompanionLaunch appeared = SendAndAwaitLaunch(WillAppear(
      "C1", R"({"my_url":"https://example.org/\u00fc","my_browser":"\u65e5\u672c","my_theme":"\ud83d\ude00"})"));
  EXPECT_EQ(appeared.arguments, kFirstBoot);
  EXPECT_EQ(appeared.workingDirectory, WinePath(folder.path));

  const CompanionLaunch released = SendAndAwaitLaunch(KeyUp("C1"));
  EXPECT_EQ(released.arguments,
            (std::vector<std::string>{"https://example.org/\xc3\xbc", "\xe6\x97\xa5\xe6\x9c\xac",
                                      "\xf0\x9f\x98\x80"}));

  CloseAndExpectExitZero(*plugin);
}

// What a user installs, started as the host starts it: the package's archive unpacked into a
// folder of installed plugins, the executable its manifest names started under Wine by the host
// stand-in tool with the plugin folder as its working directory and the German host language,
// and the demo session played against it. The archive is the one the run that runs this test
// has just made, in the folder named in ORVANTA_PACKAGE_OUTPUT (tools/test-windows.sh), never
// one left from an earlier run.
TEST_F(WinePluginTest, TheUnpackedArchivePlaysTheDemoSessionStartedAsTheHostStartsIt) {
  const char* given = std::getenv("ORVANTA_PACKAGE_OUTPUT");
  ASSERT_TRUE(given != nullptr && *given != '\0')
      << "no package named: run tools/test-windows.sh, which makes the package and names its "
         "folder in ORVANTA_PACKAGE_OUTPUT";
  const fs::path archive = fs::path(given) / (ORVANTA_PLUGIN_UUID ".streamDeckPlugin");
  ASSERT_TRUE(fs::is_regular_file(archive)) << "no package archive at " << archive;
  const fs::path installed = dir.Path() / "Plugins";
  fs::create_directories(installed / "unpack-output");
  {
    ChildProcess::Options unpack;
    unpack.argv = {ORVANTA_CMAKE_COMMAND, "-E", "tar", "xf", archive.string()};
    unpack.workingDirectory = installed;
    unpack.outputDirectory = installed / "unpack-output";
    ChildProcess unpacking(unpack);
    ASSERT_EQ(unpacking.WaitForExit(kWait), 0) << unpacking.Output();
  }
  const fs::path folder = installed / (ORVANTA_PLUGIN_UUID ".sdPlugin");
  ASSERT_TRUE(fs::is_regular_file(folder / "manifest.json"));
  ASSERT_TRUE(fs::is_regular_file(folder / "de.json"));

  ChildProcess::Options options;
  options.argv = {ORVANTA_HOST_TOOL_PATH, "--demo",   "--language",
                  "de",                   "--wine",   ORVANTA_WINE64,
                  "--companion",          fs::path(ORVANTA_WINDOWS_STANDIN).parent_path().string(),
                  folder.string()};
  options.workingDirectory = dir.Path();
  options.outputDirectory = dir.Path();
  options.environment = {{"WINEPREFIX", ORVANTA_WINEPREFIX}};
  ChildProcess tool(options);
  const auto status = tool.WaitForExit(3 * kWait);
  const std::string output = tool.Output();
  SCOPED_TRACE(output);
  EXPECT_EQ(status, 0);

  // Started from the folder, as its manifest says, with the host's description of itself.
  EXPECT_NE(output.find((folder / "bin" / "orvanta-plugin.exe").string() + " -port "),
            std::string::npos);
  EXPECT_NE(output.find(R"("application":{"language":"de","platform":"windows")"),
            std::string::npos);
  EXPECT_NE(output.find(R"("plugin":{"uuid":")" ORVANTA_PLUGIN_UUID R"(","version":")"
                            ORVANTA_VERSION R"("})"),
            std::string::npos);
  EXPECT_NE(output.find(R"(plugin -> {"event":"registerPlugin","uuid":")"), std::string::npos);

  // The device and the action each start the companion with FIRSTBOOT; the key release with
  // the settings as the message to the plugin (sendToPlugin) left them.
  EXPECT_EQ(Occurrences(output, "companion started: "), 3u);
  EXPECT_EQ(Occurrences(output, "companion started: orvanta.exe [FIRSTBOOT]"), 2u);
  EXPECT_EQ(Occurrences(output, "companion started: orvanta.exe "
                                "[https://orvanta.example/news] [firefox] [dark]"),
            1u);
  EXPECT_EQ(Occurrences(output, "\n(companion not started)\n"), 3u);
  EXPECT_EQ(Occurrences(output, "(the demo expects"), 0u);
  EXPECT_NE(output.find("plugin exited with status 0, having written nothing\n"),
            std::string::npos);
}

}  // namespace
