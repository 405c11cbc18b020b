// The check of what ships: reads an installed plugin folder and its archive as the host and a
// user's Windows machine would, and names every problem it finds.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct ShipCheckInput {
  // The plugin folder, <plugin UUID>.sdPlugin.
  std::filesystem::path folder;
  // The archive, <plugin UUID>.streamDeckPlugin: a ZIP holding the folder at its root.
  std::filesystem::path archive;
  // The project's version, which the manifest must carry. Empty: not compared.
  std::string version;
  // The build's list of the libraries linked into the executable, one a line:
  // "<library name><TAB><packages with versions>". Empty: the notices file must only exist.
  std::filesystem::path linkedLibraries;
  // Whether the executable must carry a version resource.
  bool requireVersionResource = false;
};

// Every problem found, one line each, starting with the file it is about. Empty when the
// folder and the archive are fit to ship.
std::vector<std::string> CheckShippedPlugin(const ShipCheckInput& input);

// The languages of the host's user interface; the folder holds a language file for each.
extern const std::vector<std::string> kPluginLanguages;
