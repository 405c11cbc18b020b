// Process harness: the companion stand-in's environment and log.
#include "CompanionLog.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> CompanionEnvironment(const fs::path& standinFolder,
                                                                      const fs::path& log) {
  const char* path = std::getenv("PATH");
  return {{"PATH", standinFolder.string() + ":" + (path ? path : "")},
          {"ORVANTA_STANDIN_LOG", log.string()}};
}

std::vector<CompanionLaunch> ReadCompanionLog(const fs::path& log) {
  std::vector<CompanionLaunch> launches;
  std::ifstream file(log, std::ios::binary);
  std::string line;
  while (std::getline(file, line)) {
    if (file.eof()) break;  // A line still being written.
    std::istringstream fields(line);
    std::string field;
    fields >> field;
    if (field != "start") continue;
    CompanionLaunch launch;
    while (fields >> field) {
      const auto equals = field.find('=');
      const std::string key = field.substr(0, equals);
      const std::string value = equals == std::string::npos ? "" : FromHex(field.substr(equals + 1));
      if (key == "arg") launch.arguments.push_back(value);
      if (key == "cmdline") launch.commandLine = value;
      if (key == "cwd") launch.workingDirectory = value;
      if (key == "clock") launch.clockNanoseconds = std::stoll(value);
    }
    launches.push_back(std::move(launch));
  }
  return launches;
}

std::vector<CompanionLaunch> WaitForCompanionLaunches(const fs::path& log, std::size_t count,
                                                      std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<CompanionLaunch> launches = ReadCompanionLog(log);
  while (launches.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    launches = ReadCompanionLog(log);
  }
  return launches;
}
