// The plugin process: checks the host's launch, builds the plugin and runs the host session.
#include "ESDConnectionManager.h"
#include "ESDStringCatalog.h"
#include "LaunchArguments.h"
#include "MyStreamDeckPlugin.h"

int main(int argc, char* argv[]) {
  const auto launch = ReadLaunchArguments(argc, argv);
  if (!launch) return 1;

  // These live until the process exits; the manager and the plugin point at each other. Static
  // storage keeps them reachable to the end, so a leak checker sees them as held, not lost.
  static auto* plugin = new MyStreamDeckPlugin();
  const std::string language = ReadLanguage(launch->info);
  if (gStringCatalog == nullptr) gStringCatalog = new ESDStringCatalog(language);
  static auto* manager =
      new ESDConnectionManager(launch->port, launch->pluginUUID, launch->registerEvent, plugin);
  plugin->SetConnectionManager(manager);
  manager->RunSession();
  return 0;
}
