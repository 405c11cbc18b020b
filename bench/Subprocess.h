// Benchmark harness: a program run as a child process, with the kernel's accounting of it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

/// What the kernel accounted to a process that has exited.
struct ExitAccounting {
  int status = -1;           ///< Exit status, -1 when it died by a signal.
  double cpuSeconds = 0;     ///< User plus system time of the process itself.
  double peakResidentMb = 0; ///< Its largest resident set (ru_maxrss).
};

/// A child process started with posix_spawn, its output discarded; killed and reaped at
/// destruction if it is still running.
class Subprocess {
 public:
  struct Options {
    std::vector<std::string> argv;  ///< argv[0] is the program's path.
    std::string workingDirectory;
    std::vector<std::pair<std::string, std::string>> environment;  ///< Added or replaced.
    bool pipeStandardInput = false;  ///< Else standard input is /dev/null.
  };

  explicit Subprocess(const Options& options);
  ~Subprocess();
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  pid_t Pid() const { return pid; }
  /// The time taken right before the process was created.
  std::chrono::steady_clock::time_point StartedAt() const { return startedAt; }
  /// Writes to the child's standard input (Options::pipeStandardInput).
  bool WriteInput(const std::string& bytes);
  /// Closes the child's standard input, so it reads end-of-file.
  void CloseInput();
  /// A "kB" field of /proc/<pid>/status (VmRSS, VmHWM) in MB, or empty.
  std::optional<double> StatusMegabytes(const char* field) const;
  /// Waits for the exit, up to `timeout`, and returns the kernel's accounting of the child.
  std::optional<ExitAccounting> WaitForExit(std::chrono::milliseconds timeout);

 private:
  pid_t pid = -1;
  std::chrono::steady_clock::time_point startedAt;
  int input = -1;
  bool reaped = false;
};
