// Process harness: starts a program (the plugin, a benchmark floor, the host stand-in tool) as a
// child process and collects its exit status, its output, its timings and the kernel's
// accounting of it. Linux only (the writers of its output are the kernel's SCM_CREDENTIALS).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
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
/// starts (the list is cmake/Wine.cmake's, which the cross tree's emulator uses too).
std::vector<std::pair<std::string, std::string>> WineEnvironment();

/// What the kernel accounted to a child that has exited.
struct ExitAccounting {
  double cpuSeconds = 0;      ///< User plus system time of the process itself.
  double peakResidentMb = 0;  ///< Its largest resident set (ru_maxrss).
};

/// A process other than the child that wrote to the child's standard output or error, which
/// it inherited from the child (a program the child started, say, or one of Wine's), and
/// what it wrote there.
struct OtherWriter {
  pid_t pid = 0;      ///< As the kernel gave it with the bytes; 0 when it could not tell.
  std::string name;   ///< Its short name (/proc/<pid>/comm) when first read; empty if gone.
  std::string bytes;  ///< All it wrote, in order.
};

/// A running child process, started with posix_spawn; killed and reaped at destruction if it
/// is still running.
///
/// Its standard output and error are one Unix stream socket, whose other end a thread of this
/// process reads. The kernel gives each read the process id of the writer and never joins two
/// writers' bytes in one read, so what the child itself wrote (across exec: under Wine, the
/// .exe runs in the very process started) is kept apart from what the processes that inherited
/// the socket wrote. Those that still write after this object is gone find no reader (EPIPE, or
/// SIGPIPE where it is not ignored, as Wine ignores it).
class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> argv;           ///< argv[0] is the program's path.
    std::filesystem::path workingDirectory;  ///< Empty: this process's.
    std::vector<std::pair<std::string, std::string>> environment;  ///< Added or replaced.
    /// The child's output, and that of the processes that inherit it, is collected (Output(),
    /// Others()); else it is discarded.
    bool keepOutput = false;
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
  /// Everything the process itself wrote to standard output and standard error, in the order
  /// it wrote it (Options::keepOutput). Once WaitForExit has seen it end, every byte.
  [[nodiscard]] std::string Output() const;
  /// What the other processes wrote there, one entry per writer in the order each first
  /// wrote, so far: a writer that outlives the child may add more later.
  [[nodiscard]] std::vector<OtherWriter> Others() const;
  /// Others() as text for a diagnosis: each writer's bytes after "[pid N name] ".
  [[nodiscard]] std::string OthersOutput() const;

 private:
  class OutputReader;

  pid_t pid = -1;
  std::chrono::steady_clock::time_point startedAt;
  int input = -1;
  bool reaped = false;
  std::optional<int> status;
  std::optional<ExitAccounting> accounting;
  std::unique_ptr<OutputReader> output;  ///< Null when the output is discarded.
};
