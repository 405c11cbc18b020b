// Spawn floor: starts the companion through the platform layer, exactly as the plugin does,
// once for every byte read from standard input, and exits at end of input.
#include <string>

#include <unistd.h>

#include "Platform.h"

int main(int argc, char* argv[]) {
  // A command line of the same form as the plugin's start on a key release.
  std::string parameters;
  for (int i = 1; i < argc; ++i) parameters += std::string(" \"") + argv[i] + "\"";
  char byte;
  while (read(0, &byte, 1) == 1) platform::StartProgram("orvanta.exe", parameters);
  return 0;
}
