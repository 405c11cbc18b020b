// Process harness: the companion stand-in, as a started program finds it, and its log.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

/// One start of the companion stand-in.
struct CompanionLaunch {
  std::vector<std::string> arguments;
  std::string commandLine;  ///< The raw command line, where the platform has one.
  std::string workingDirectory;
  /// CLOCK_MONOTONIC in nanoseconds when the stand-in's main ran (ORVANTA_STANDIN_CLOCK set),
  /// else 0.
  std::int64_t clockNanoseconds = 0;
};

/// The environment overrides under which a started program finds the companion stand-in in
/// `standinFolder` first on PATH, and the stand-in logs its starts to `log`.
std::vector<std::pair<std::string, std::string>> CompanionEnvironment(
    const std::filesystem::path& standinFolder, const std::filesystem::path& log);

/// The starts recorded in the stand-in's log so far, in the order they were written.
std::vector<CompanionLaunch> ReadCompanionLog(const std::filesystem::path& log);

/// Waits until the log holds at least `count` starts and returns them (fewer on timeout).
std::vector<CompanionLaunch> WaitForCompanionLaunches(const std::filesystem::path& log,
                                                      std::size_t count,
                                                      std::chrono::milliseconds timeout);
