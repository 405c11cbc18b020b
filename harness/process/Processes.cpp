// The process tree, read from /proc; reaping and ending descendants.
#include "Processes.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Takes snapshots of the process table from /proc and works on the tree below the calling process.
// Descendants links one snapshot by parent pid; the two waiting functions take a fresh one each
// round, reaping their own ended children, until nothing they look for is running or the bound
// runs out. AdoptOrphanedDescendants keeps orphans in that tree, so it has to be called before
// their parents exit.
std::vector<ProcessEntry> Processes() {
  std::vector<ProcessEntry> processes;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // pid (name) state ppid ...: the name may hold spaces and parentheses, so read the fields
    // after its last closing parenthesis. A process that ended meanwhile has no file left.
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto open = line.find('(');
    // For "42 (a) b) S 7" the name is "a) b", the state S and the parent 7.
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    ProcessEntry process;
    process.pid = static_cast<pid_t>(std::stol(pid));
    process.name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 1));
    if (!(rest >> process.state >> process.parent)) continue;
    processes.push_back(process);
  }
  return processes;
}

std::vector<ProcessEntry> Descendants() {
  std::multimap<pid_t, ProcessEntry> byParent;
  for (const ProcessEntry& process : Processes()) byParent.emplace(process.parent, process);
  std::vector<ProcessEntry> descendants;
  // Walks down from this process with a stack of pids still to expand. This process is not in the
  // result itself, and the order is not by generation.
  std::vector<pid_t> parents = {getpid()};
  while (!parents.empty()) {
    const pid_t parent = parents.back();
    parents.pop_back();
    const auto [first, last] = byParent.equal_range(parent);
    for (auto child = first; child != last; ++child) {
      descendants.push_back(child->second);
      parents.push_back(child->second.pid);
    }
  }
  return descendants;
}

void AdoptOrphanedDescendants() {
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    throw std::runtime_error("cannot become the reaper of orphaned descendants");
  }
}

bool WaitForDescendantsToEnd(const std::string& name, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    bool running = false;
    for (const ProcessEntry& process : Descendants()) {
      if (process.name != name) continue;
      if (process.Running()) {
        running = true;
      } else if (process.parent == getpid()) {
        // Only a parent can reap, so another process's zombie is left alone; it does not count as
        // running either.
        waitpid(process.pid, nullptr, WNOHANG);
      }
    }
    if (!running) return true;
    // Checked after the scan, so even a bound of zero looks once.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::vector<ProcessEntry> EndDescendants(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    // Rebuilt each round, so children started between a snapshot and the kill are caught by the
    // next one. A process just signalled still counts as running until a later scan shows it
    // ended.
    std::vector<ProcessEntry> running;
    for (const ProcessEntry& process : Descendants()) {
      if (process.Running()) {
        kill(process.pid, SIGKILL);
        running.push_back(process);
      } else if (process.parent == getpid()) {
        waitpid(process.pid, nullptr, WNOHANG);
      }
    }
    if (running.empty() || std::chrono::steady_clock::now() >= deadline) return running;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::string Named(const std::vector<ProcessEntry>& processes) {
  std::string text;
  for (const ProcessEntry& process : processes) {
    if (!text.empty()) text += ", ";
    text += process.name + " (pid " + std::to_string(process.pid) + ")";
  }
  return text;
}
