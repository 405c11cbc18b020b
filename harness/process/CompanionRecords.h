// Process harness: the companion stand-in, as a started program finds it, and its records.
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
/// `standinFolder` first on PATH, and the stand-in records its starts in `records`.
std::vector<std::pair<std::string, std::string>> CompanionEnvironment(
    const std::filesystem::path& standinFolder, const std::filesystem::path& records);

/// The starts recorded in the folder `records` so far, each once complete, in the order the
/// stand-ins were entered.
std::vector<CompanionLaunch> ReadCompanionRecords(const std::filesystem::path& records);

/// Waits until `records` holds at least `count` starts and returns them; fewer when no new start
/// was recorded for `idle`. The bound follows progress, not the total: a slow machine that goes on
/// starting companions is waited for, and a start that never comes ends the wait `idle` after the
/// last one that did.
std::vector<CompanionLaunch> WaitForCompanionLaunches(const std::filesystem::path& records,
                                                      std::size_t count,
                                                      std::chrono::milliseconds idle);

/// Waits until every companion descended from this process has ended, as
/// WaitForDescendantsToEnd does (Processes.h). A stand-in records its start before it ends, so
/// once a plugin has started a companion and this returns true, its start is recorded:
///  - while the plugin runs, for every companion it started before this call (a native plugin's
///    companions are its children; under Wine, with AdoptOrphanedDescendants called before the
///    plugin was started, they are this process's own);
///  - after the plugin has exited, for all of them, if AdoptOrphanedDescendants was called
///    before it was started.
bool WaitForCompanionsToEnd(std::chrono::milliseconds bound);
