// Process harness: the processes this one started, directly or through others, as the kernel
// lists them. Linux only (/proc, child subreapers).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

/// A process as /proc shows it.
struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  char state = '?';  ///< 'Z': ended, not yet reaped; 'X': ending.
  std::string name;  ///< The kernel's short name: the program's file name, at most 15 bytes.

  [[nodiscard]] bool Running() const { return state != 'Z' && state != 'X'; }
};

/// Every process there is now.
std::vector<ProcessEntry> Processes();

/// The processes descended from this one: its children, their children, and so on.
std::vector<ProcessEntry> Descendants();

/// Makes this process the one that orphaned descendants are handed to: a program this process
/// started that exits leaves its still running children (say, the companions a plugin
/// started) to this process rather than to init, so that they stay descendants and can be
/// waited for. The Wine loader starts every Windows program that way, so under Wine the
/// companions are handed over at once, and so are Wine's own server and services when a
/// program of this process started them; those outlive the programs, and are never waited for
/// here: the waits below name the program they wait for.
void AdoptOrphanedDescendants();

/// Waits until no process descended from this one and named `name` is running, and reaps
/// those that are this process's own children. True when none runs; false when `bound` ran
/// out first.
bool WaitForDescendantsToEnd(const std::string& name, std::chrono::milliseconds bound);

/// Ends every process descended from this one that still runs, with SIGKILL, and reaps those
/// that are this process's own children: whatever a test started, through whatever started it,
/// Wine's server and services of a prefix of the test's own among them once
/// AdoptOrphanedDescendants was called. Gives those still running when `bound` ran out.
std::vector<ProcessEntry> EndDescendants(std::chrono::milliseconds bound);

/// "name (pid N)" for each process, separated by commas.
std::string Named(const std::vector<ProcessEntry>& processes);
