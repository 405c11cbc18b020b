// Start-up probe: takes the plugin's launch arguments and runs the plugin's start-up up to its
// localization table, as the plugin's main does (the launch arguments, the language, the
// catalog from the plugin folder above the running program), then prints what it found as one
// JSON document on standard output:
//   {"info":<-info as received>,"language":<language>,"pluginFolder":<folder>,"entries":<table>}
// The plugin itself writes nothing; laid out in a plugin folder in its place, this program
// shows the Wine end-to-end tests what the plugin loads there. Exits with 1 for a bad launch.
#include <iostream>

#include "ESDPathTools.h"
#include "ESDStringCatalog.h"
#include "LaunchArguments.h"

int main(int argc, char* argv[]) {
  const auto launch = ReadLaunchArguments(argc, argv);
  if (!launch) return 1;
  const std::string language = ReadLanguage(launch->info);
  const ESDStringCatalog catalog(language);

  const nlohmann::json report = {{"info", launch->info},
                                 {"language", language},
                                 {"pluginFolder", ESDPathTools::FindPluginFolder()},
                                 {"entries", catalog.entries}};
  // Text that is not UTF-8 is shown with replacement characters rather than lost.
  std::cout << report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return std::cout.good() ? 0 : 3;
}
