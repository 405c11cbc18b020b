// Process harness: starts a program (the plugin, a benchmark floor, the host stand-in tool) as a
// child process and collects its exit status, its output, its timings and the kernel's
// accounting of it. POSIX only.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

/// This process's environment as NAME=VALUE texts, with `overrides` added or replacing.
std::vector<std::string> EnvironmentWith(
    const std::vector<std::pair<std::string, std::string>>& overrides);

/// How Wine names a path of the Linux file system: through drive Z:, with backslashes.
std::string WinePath(const std::filesystem::path& path);

/// The environment overrides under which every Windows program this project runs under Wine
/// starts (the list is cmake/WineEnvironment.cmake's, which the cross tree's tests use too).
std::vector<std::pair<std::string, std::string>> WineEnvironment();

/// What the kernel accounted to a child that has exited.
struct ExitAccounting {
  double cpuSeconds = 0;      ///< User plus system time of the process itself.
  double peakResidentMb = 0;  ///< Its largest resident set (ru_maxrss).
};

/// A running child process, started with posix_spawn; killed and reaped at destruction if it
/// is still running.
class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> argv;           ///< argv[0] is the program's path.
    std::filesystem::path workingDirectory;  ///< Empty: this process's.
    std::vector<std::pair<std::string, std::string>> environment;  ///< Added or replaced.
    /// Receives stdout.txt and stderr.txt, so that a test can check what the child wrote.
    /// Empty: the output is discarded.
    std::filesystem::path outputDirectory;
    bool pipeStandardInput = false;  ///< Else standard input is /dev/null.
  };

  explicit ChildProcess(const Options& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  [[nodiscard]] pid_t Pid() const { return pid; }
  /// The time taken right before the process was created.
  [[nodiscard]] std::chrono::steady_clock::time_point StartedAt() const { return startedAt; }

  /// Writes to the child's standard input (Options::pipeStandardInput).
  bool WriteInput(const std::string& bytes);
  /// Closes the child's standard input, so that it reads end-of-file.
  void CloseInput();
  /// A "kB" field of /proc/<pid>/status (VmRSS, VmHWM) in MB, while the child runs.
  std::optional<double> StatusMegabytes(const char* field) const;

  /// The exit status, or empty when it has not exited (or died by a signal) within `timeout`.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
  /// True once WaitForExit has seen the child end, by an exit or by a signal.
  [[nodiscard]] bool Ended() const { return reaped; }
  /// The kernel's accounting of the child, once WaitForExit has seen it end.
  [[nodiscard]] std::optional<ExitAccounting> Accounting() const { return accounting; }
  /// Everything the process wrote to standard output and standard error
  /// (Options::outputDirectory).
  [[nodiscard]] std::string Output() const;

 private:
  pid_t pid = -1;
  std::chrono::steady_clock::time_point startedAt;
  int input = -1;
  bool reaped = false;
  std::optional<int> status;
  std::optional<ExitAccounting> accounting;
  std::filesystem::path outputDirectory;
};
