// The plugin under test, installed and started in one place for the tests, the benchmarks and
// orvanta-host: a package installed as the host installs it, the executable its manifest names,
// the environment it starts in (natively or under Wine, with or without the companion stand-in
// on its search path) and how long a wait for it may last.
#pragma once

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"

/// A package or a plugin folder that does not hold what it must; the message says what.
struct PluginFolderError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// A manifest that names only a Windows executable, read for a native start.
struct WindowsExecutableError : PluginFolderError {
  using PluginFolderError::PluginFolderError;
};

/// The package under test, as ctest names it in ORVANTA_PACKAGE_UNDER_TEST: a plugin folder or an
/// archive. Throws PluginFolderError when none is named.
std::filesystem::path PackageUnderTest();

/// Installs the package `package` into the folder of installed plugins `plugins` (made if need
/// be) as the host installs it, and gives the plugin folder it made there: a plugin folder is
/// copied there under its own name, an archive (a ZIP holding one plugin folder) unpacked there.
std::filesystem::path InstallPackage(const std::filesystem::path& package,
                                     const std::filesystem::path& plugins);

/// What the manifest of the installed plugin folder `folder` says about starting it.
struct ManifestLaunch {
  /// The executable it names: "CodePath", or for Windows "CodePathWin" where there is one.
  std::filesystem::path executable;
  std::string uuid;     ///< "UUID", or empty.
  std::string version;  ///< "Version", or empty.
};

/// Reads `folder`/manifest.json. `windows`: the plugin runs as a Windows program (under Wine);
/// else a manifest that names a Windows executable throws WindowsExecutableError.
ManifestLaunch ReadPluginManifest(const std::filesystem::path& folder, bool windows);

/// The bound of one wait for a plugin: under Wine, a prefix's first program starts seconds
/// later, and any many times slower than a native one, the more so on a busy machine.
std::chrono::milliseconds PluginBound(bool windows);

/// How a plugin is started, as the host starts it.
struct PluginStart {
  std::filesystem::path executable;
  std::filesystem::path workingDirectory;  ///< The host starts a plugin in its folder.
  /// Empty: the native executable. Else the Wine that runs the Windows one, in `winePrefix`.
  std::filesystem::path wine;
  std::filesystem::path winePrefix;
  /// The folder of the companion stand-in, put where the plugin looks for the companion (its
  /// search path; under Wine, WINEPATH); empty: nothing there finds one.
  std::filesystem::path companionFolder;
  /// Where the companion stand-in records its starts; empty: not named.
  std::filesystem::path companionRecords;
  /// Further environment, added last.
  std::vector<std::pair<std::string, std::string>> environment;
  /// The plugin's output is collected (ChildProcess::Options::keepOutput).
  bool keepOutput = false;
};

/// The child process options that start `start` with `arguments` after the program.
ChildProcess::Options PluginStartOptions(const PluginStart& start,
                                         const std::vector<std::string>& arguments);
