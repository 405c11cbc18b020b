// Test harness: runs a program as a child process and reads the companion stand-in's log.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

/// A fresh folder under the system's temporary folder, removed with its contents at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path; }

 private:
  std::filesystem::path path;
};

/// This process's environment as NAME=VALUE texts, with `overrides` added or replacing.
std::vector<std::string> EnvironmentWith(
    const std::vector<std::pair<std::string, std::string>>& overrides);

/// A running child process, killed at destruction if it is still running. Its standard output
/// and error go to files so tests can check that it wrote nothing.
class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> argv;  ///< argv[0] is the program's path.
    std::filesystem::path workingDirectory;
    std::vector<std::pair<std::string, std::string>> environment;  ///< Added or replaced.
    std::filesystem::path outputDirectory;  ///< Receives stdout.txt and stderr.txt.
  };

  explicit ChildProcess(const Options& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  /// The exit status, or empty when it has not exited (or died by a signal) within `timeout`.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
  /// Everything the process wrote to standard output and standard error.
  std::string Output() const;
  pid_t Pid() const { return pid; }

 private:
  pid_t pid = -1;
  bool reaped = false;
  std::optional<int> status;
  std::filesystem::path outputDirectory;
};

/// One start of the companion stand-in.
struct CompanionLaunch {
  std::vector<std::string> arguments;
  std::string commandLine;  ///< The raw command line, where the platform has one.
  std::string workingDirectory;
};

/// The starts recorded in the stand-in's log so far, in the order they were written.
std::vector<CompanionLaunch> ReadCompanionLog(const std::filesystem::path& log);

/// Waits until the log holds at least `count` starts and returns them (fewer on timeout).
std::vector<CompanionLaunch> WaitForCompanionLaunches(const std::filesystem::path& log,
                                                      std::size_t count,
                                                      std::chrono::milliseconds timeout);
