// The end-to-end tests' plugin: the package under test (ORVANTA_PACKAGE_UNDER_TEST: the native
// plugin folder, or the archive a user installs, whose .exe runs under Wine) installed as the
// host installs it and started as the host starts it, against the host stand-in, with the
// companion stand-in where the plugin finds it; and the host's messages the tests send.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "CompanionRecords.h"
#include "HostEvents.h"
#include "HostStandIn.h"
#include "PluginLaunch.h"
#include "TempDir.h"

/// How the plugin is started: the package under test holds one or the other.
enum class Executable {
  kNative,  ///< The executable built for this machine, from the native plugin folder.
  kWine,    ///< The Windows .exe, from the package a user installs, under Wine.
};

/// Prints "Native" or "Wine" where a test shows its parameter.
void PrintTo(Executable executable, std::ostream* out);

/// "Native" or "Wine": the last part of a table test's name, which says what it ran.
std::string ExecutableName(const ::testing::TestParamInfo<Executable>& info);

/// A launch the plugin ends at once, and why.
struct LaunchThatEnds {
  const char* why;
  std::vector<std::string> arguments;
};

/// Runs the plugin for one test. Every wait ends at the executable's own hang bound (Wine's
/// programs start slower, a prefix's first one by seconds), never at a shorter case.
class PluginProcessTest : public ::testing::Test {
 protected:
  explicit PluginProcessTest(Executable executable);

  /// Installs the package under test in <dir>/Plugins as the host does, and reads the
  /// executable its manifest names; fails, loudly, when no package is named, or one that holds
  /// no executable of this kind.
  void SetUp() override;
  /// Ends every process the test started that still runs, whatever its outcome: the plugin, the
  /// companions, and under Wine whatever of Wine's its starts brought up.
  void TearDown() override;

  /// The plugin folder's name, as the package names it.
  [[nodiscard]] std::string PluginFolderName() const { return folder.filename().string(); }
  /// Copies the installed plugin folder to `copy`, and gives the path of the executable its
  /// manifest names there.
  std::filesystem::path InstallPlugin(const std::filesystem::path& copy) const;

  /// Starts `program` (a copy of the executable) in `workingDirectory` with the companion
  /// stand-in's records folder named, Records(): with the stand-in on its search path, or, if not
  /// `companion`, with nothing on that path that finds it, so that the records show any start
  /// all the same.
  std::unique_ptr<ChildProcess> StartProgram(const std::filesystem::path& program,
                                             const std::filesystem::path& workingDirectory,
                                             const std::vector<std::string>& arguments,
                                             bool companion = true);
  /// Starts the plugin installed in `folder` as the host does, from that folder.
  std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& arguments,
                                      bool companion = true);
  /// Starts it with the four option pairs, in the host's order.
  std::unique_ptr<ChildProcess> StartFor(std::uint16_t port,
                                         const std::string& info = LaunchInfo());
  /// Starts the plugin with each of `launches` in turn and expects it to exit with `status`
  /// without writing a word, and never to have connected to `host`. To count the host's
  /// connections it then starts `plugin` as usual, waits for its registration and closes `host`.
  void ExpectEachToEndWith(int status, const std::vector<LaunchThatEnds>& launches);
  /// Starts `plugin` against `host` and checks its registration.
  void StartRegistered();
  /// Starts `plugin` against `raw`, answers its handshake (`pause` apart byte by byte) and
  /// checks its registration.
  void StartRegisteredRaw(HostStandIn::Duration pause = HostStandIn::Duration::zero());

  /// For a failure of a start-up wait: how many connections `server` accepted, whether the
  /// plugin is still running (else its status), and what it and others wrote.
  std::string PluginState(HostStandIn& server) const;
  /// Writes one text frame to `raw`.
  void SendRaw(const std::string& text);

  /// The folder in which the companion stand-in records each start in a file of its own.
  std::filesystem::path Records() const { return dir.Path() / "records"; }
  /// Waits until the companion's records hold `count` starts, while one more arrives at least
  /// every `idle` (`wait` if zero); gives them (fewer when they stop coming).
  std::vector<CompanionLaunch> Launches(std::size_t count, std::chrono::milliseconds idle = {});
  /// Expects the records to hold exactly the starts `expected`, each a list of the companion's
  /// arguments, in any order (companions running side by side record themselves in any order;
  /// the order of the plugin's own starts is proven by its unit tests). Names each expected start
  /// that is missing and each start that is not expected.
  void ExpectStarts(const std::vector<std::vector<std::string>>& expected) const;
  /// Sends `event` to `host`, waits until the plugin has handled it and every companion it
  /// started has recorded itself, and gives the one start it caused; fails naming each start
  /// when it caused none or more than one.
  CompanionLaunch SendAndAwaitLaunch(const std::string& event);
  /// Sends, through `send`, an appearance that caches C1 with the settings for
  /// https://orvanta.example/1, and waits for the FIRSTBOOT start it causes.
  void AppearAndAwaitFirstBoot(const std::function<void(const std::string&)>& send);
  /// `path` as the companion names its working folder.
  std::string AsCompanionSees(const std::filesystem::path& path) const;

  /// `plugin` exits with status 0 without a word, and every companion it started has ended,
  /// so the records are complete.
  void ExpectCleanExit();

  const Executable executable;
  /// The bound of one wait for this executable; a wait for many companion starts bounds the
  /// time between one start and the next by it.
  const std::chrono::milliseconds wait;
  TempDir dir;
  /// The package under test, as ctest names it.
  std::filesystem::path package;
  /// The plugin folder, installed from the package before each test.
  std::filesystem::path folder;
  /// The executable its manifest names, as the host starts it, read once it is installed (before
  /// a test watches the folder): a manifest that names a file the package lacks fails every test.
  std::filesystem::path executablePath;
  /// The host as the plugin meets it, and the byte-level host for faults.
  MessageHost host;
  RawHost raw;
  /// The test's plugin process, once started.
  std::unique_ptr<ChildProcess> plugin;
};

/// The table of behaviours every executable has: one test, run once per executable.
class EndToEndTest : public PluginProcessTest, public ::testing::WithParamInterface<Executable> {
 protected:
  EndToEndTest() : PluginProcessTest(GetParam()) {}
};
