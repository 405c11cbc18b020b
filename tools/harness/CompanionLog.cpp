// Process harness: the companion stand-in's environment and log.
#include "CompanionLog.h"

#include <cstdlib>
#include <fstream>
#include <thread>

#include "Processes.h"

namespace fs = std::filesystem;

std::vector<std::pair<std::string, std::string>> CompanionEnvironment(const fs::path& standinFolder,
                                                                      const fs::path& log) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the tests set no variable while one is being read.
  const char* path = std::getenv("PATH");
  return {{"PATH", standinFolder.string() + ":" + (path != nullptr ? path : "")},
          {standin::kLogVariable, log.string()}};
}

std::vector<CompanionLaunch> ReadCompanionLog(const fs::path& log) {
  std::vector<CompanionLaunch> launches;
  // A log that does not exist yet reads as empty, so waiting may begin before the first start.
  std::ifstream file(log, std::ios::binary);
  std::string line;
  while (std::getline(file, line)) {
    if (file.eof()) break;  // A line still being written.
    if (auto launch = standin::ParseLaunchRecord(line)) launches.push_back(std::move(*launch));
  }
  return launches;
}

std::vector<CompanionLaunch> WaitForCompanionLaunches(const fs::path& log, std::size_t count,
                                                      std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<CompanionLaunch> launches = ReadCompanionLog(log);
  // The log is read once before the deadline matters, so even a zero timeout returns the starts
  // already recorded.
  while (launches.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    launches = ReadCompanionLog(log);
  }
  return launches;
}

bool WaitForCompanionsToEnd(std::chrono::milliseconds bound) {
  return WaitForDescendantsToEnd(standin::kProgramName, bound);
}
