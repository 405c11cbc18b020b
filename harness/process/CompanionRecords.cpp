// Reading the companion stand-in's record files, each once it is complete, and waiting for them.
#include "CompanionRecords.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "Processes.h"

namespace fs = std::filesystem;

std::vector<std::pair<std::string, std::string>> CompanionEnvironment(const fs::path& standinFolder,
                                                                      const fs::path& records) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the tests set no variable while one is being read.
  const char* path = std::getenv("PATH");
  return {{"PATH", standinFolder.string() + ":" + (path != nullptr ? path : "")},
          {standin::kRecordsVariable, records.string()}};
}

namespace {

// The complete records in `records` whose files are not in `known` yet, added to it by name.
void ReadNewRecords(const fs::path& records, std::map<std::string, CompanionLaunch>& known) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(records, error)) {
    std::string name = entry.path().filename().string();
    if (known.count(name) != 0) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // A record still being written has no newline yet.
    if (text.empty() || text.back() != '\n') continue;
    if (auto launch = standin::ParseLaunchRecord(text.substr(0, text.size() - 1))) {
      known.emplace(std::move(name), std::move(*launch));
    }
  }
}

// The records in the order the stand-ins were entered (by file name among equal times).
std::vector<CompanionLaunch> InOrder(const std::map<std::string, CompanionLaunch>& known) {
  std::vector<const std::pair<const std::string, CompanionLaunch>*> entries;
  entries.reserve(known.size());
  for (const auto& entry : known) entries.push_back(&entry);
  std::stable_sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) {
    return a->second.clockNanoseconds < b->second.clockNanoseconds;
  });
  std::vector<CompanionLaunch> launches;
  launches.reserve(entries.size());
  for (const auto* entry : entries) launches.push_back(entry->second);
  return launches;
}

}  // namespace

std::vector<CompanionLaunch> ReadCompanionRecords(const fs::path& records) {
  std::map<std::string, CompanionLaunch> known;
  ReadNewRecords(records, known);
  return InOrder(known);
}

std::vector<CompanionLaunch> WaitForCompanionLaunches(const fs::path& records, std::size_t count,
                                                      std::chrono::milliseconds idle) {
  std::map<std::string, CompanionLaunch> known;
  ReadNewRecords(records, known);
  auto lastProgress = std::chrono::steady_clock::now();
  while (known.size() < count && std::chrono::steady_clock::now() - lastProgress < idle) {
    // Each file is read once, so that a wait for hundreds of starts leaves the processor to them.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::size_t before = known.size();
    ReadNewRecords(records, known);
    if (known.size() > before) lastProgress = std::chrono::steady_clock::now();
  }
  return InOrder(known);
}

bool WaitForCompanionsToEnd(std::chrono::milliseconds bound) {
  return WaitForDescendantsToEnd(standin::kProgramName, bound);
}
