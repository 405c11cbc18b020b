// Process harness: the companion stand-in, as a started program finds it, and its log.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "LaunchRecord.h"

/// One start of the companion stand-in.
using CompanionLaunch = standin::LaunchRecord;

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

/// Waits until every companion descended from this process has ended, as
/// WaitForDescendantsToEnd does (Processes.h). A stand-in records its start before it ends, so
/// once a plugin has started a companion and this returns true, its start is in the log:
///  - while the plugin runs, for every companion it started before this call (a native plugin's
///    companions are its children; under Wine, with AdoptOrphanedDescendants called before the
///    plugin was started, they are this process's own);
///  - after the plugin has exited, for all of them, if AdoptOrphanedDescendants was called
///    before it was started.
bool WaitForCompanionsToEnd(std::chrono::milliseconds bound);
