// The plugin under test, laid out and started in one place for the tests, the benchmarks and
// orvanta-host: its folder as the package lays it out, the executable its manifest names, the
// environment it starts in (natively or under Wine, with or without the companion stand-in on
// its search path) and how long a wait for it may last.
#pragma once

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"

/// A plugin folder or a build tree that does not hold what it must; the message says what.
struct PluginFolderError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// A manifest that names only a Windows executable, read for a native start.
struct WindowsExecutableError : PluginFolderError {
  using PluginFolderError::PluginFolderError;
};

/// What a build tree's package step holds the plugin to (the tree's plugin-facts.json).
struct PluginFacts {
  std::string uuid;
  std::string version;
  std::string folder;   ///< The plugin folder's name.
  std::string archive;  ///< The archive's name.
};

/// The facts of the build tree `tree`.
PluginFacts ReadPluginFacts(const std::filesystem::path& tree);

/// Lays out the plugin of the build tree `tree` at `folder` (made if need be) as the package
/// lays it out, from the tree's plugin-layout.json: the manifest, the language files, the
/// images and the executable in bin/, and whatever else the package holds.
void LayOutPlugin(const std::filesystem::path& tree, const std::filesystem::path& folder);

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
