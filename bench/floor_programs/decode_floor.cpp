// Decode floor: the transport floor plus one JSON parse of every message, result unused.
#include <nlohmann/json.hpp>

#include "FloorClient.h"

int main(int argc, char* argv[]) {
  return floors::RunFloorClient(argc, argv, [](const std::string& text) {
    const nlohmann::json parsed = nlohmann::json::parse(text);
    static_cast<void>(parsed);
  });
}
