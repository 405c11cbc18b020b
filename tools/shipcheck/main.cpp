// orvanta-shipcheck: checks an installed plugin folder and its archive before they ship.
//   orvanta-shipcheck --folder <.sdPlugin folder> --archive <.streamDeckPlugin file>
//                     [--linked <linked-libraries.txt>] [--version <x.y.z.w>]
//                     [--require-version-resource]
//   orvanta-shipcheck --package <folder holding both> ...
// --package names the folder that the package build writes them to, under the plugin's names.
// Prints each problem on a line of its own and exits 1 when there is any, 0 when there is none,
// 2 on a bad command line.
#include <filesystem>
#include <iostream>
#include <string>

#include "ShipCheck.h"

int main(int argc, char** argv) {
  ShipCheckInput input;
  input.version = ORVANTA_PROJECT_VERSION;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--folder" && hasValue) {
      input.folder = argv[++i];
    } else if (option == "--package" && hasValue) {
      const std::filesystem::path package = argv[++i];
      input.folder = package / (ORVANTA_PLUGIN_UUID ".sdPlugin");
      input.archive = package / (ORVANTA_PLUGIN_UUID ".streamDeckPlugin");
    } else if (option == "--archive" && hasValue) {
      input.archive = argv[++i];
    } else if (option == "--linked" && hasValue) {
      input.linkedLibraries = argv[++i];
    } else if (option == "--version" && hasValue) {
      input.version = argv[++i];
    } else if (option == "--require-version-resource") {
      input.requireVersionResource = true;
    } else {
      std::cerr << "usage: orvanta-shipcheck (--package DIR | --folder DIR --archive FILE) "
                   "[--linked FILE] [--version X.Y.Z.W] [--require-version-resource]\n";
      return 2;
    }
  }
  if (input.folder.empty() || input.archive.empty()) {
    std::cerr << "orvanta-shipcheck: --package, or --folder and --archive, are needed\n";
    return 2;
  }

  const auto problems = CheckShippedPlugin(input);
  for (const auto& problem : problems) std::cout << problem << '\n';
  if (!problems.empty()) {
    std::cout << problems.size() << " problem(s) in " << input.folder.string() << " and "
              << input.archive.string() << '\n';
    return 1;
  }
  std::cout << "Fit to ship: " << input.folder.string() << " and " << input.archive.string()
            << '\n';
  return 0;
}
