// Transport floor: receives the host's messages over the plugin's transport and does nothing.
#include "FloorClient.h"

int main(int argc, char* argv[]) {
  return floors::RunFloorClient(argc, argv, [](const std::string&) {});
}
