// Spawn floor: starts the companion through the platform layer, exactly as the plugin does,
// once for every byte read from standard input, and exits at end of input.
#include <string>
#include <vector>

#include <unistd.h>

#include "Platform.h"

int main(int argc, char* argv[]) {
  // The same three arguments as the plugin's start on a key release.
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::string parameters;
  for (const std::string& argument : arguments) parameters += " \"" + argument + "\"";
  char byte;
  while (read(0, &byte, 1) == 1) platform::StartProgram("orvanta.exe", parameters, arguments);
  return 0;
}
