// Benchmark harness: child processes and their accounting.
#include "Subprocess.h"

#include "PluginProcess.h"

#include <csignal>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// A child process is started, fed and measured here. The constructor prepares arguments,
// environment and standard streams, then spawns; the caller may write to the input pipe, sample
// memory through /proc while the child lives, and finally collect its exit. `reaped` records
// whether the exit was collected, and WaitForExit and the destructor both depend on it. `input` is
// the pipe's write end, or -1 when there is none.
Subprocess::Subprocess(const Options& options) {
  std::vector<std::string> environmentText = EnvironmentWith(options.environment);

  std::vector<char*> argv;
  for (const std::string& argument : options.argv) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // The array holds pointers into `environmentText`, which must stay alive and unchanged until
  // posix_spawn returns.
  for (std::string& entry : environmentText) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int pipeEnds[2] = {-1, -1};
  // Close-on-exec keeps the child from inheriting the write end, which would stop it from ever
  // seeing end-of-file. The copy that dup2 makes on descriptor 0 lacks the flag and stays open.
  if (options.pipeStandardInput && pipe2(pipeEnds, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot create a pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.pipeStandardInput) {
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (!options.workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
  }
  startedAt = std::chrono::steady_clock::now();
  const int result = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (options.pipeStandardInput) {
    close(pipeEnds[0]);
    input = pipeEnds[1];
  }
  // posix_spawn returns the error instead of setting errno. The destructor doesn't run when a
  // constructor throws, so the pipe is closed here.
  if (result != 0) {
    CloseInput();
    throw std::runtime_error("cannot start " + options.argv[0]);
  }
}

Subprocess::~Subprocess() {
  CloseInput();
  // Once reaped, the pid may belong to another process, so it must not be signalled.
  if (!reaped) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

bool Subprocess::WriteInput(const std::string& bytes) {
  return input >= 0 && write(input, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

void Subprocess::CloseInput() {
  if (input >= 0) close(input);
  input = -1;
}

std::optional<double> Subprocess::StatusMegabytes(const char* field) const {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string prefix = std::string(field) + ":";
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0) {
      // stod skips the blanks and stops at the unit: "VmRSS:  5120 kB" gives 5120 / 1024 = 5.
      return std::stod(line.substr(prefix.size())) / 1024.0;
    }
  }
  return std::nullopt;
}

std::optional<ExitAccounting> Subprocess::WaitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The exit is tried before the deadline is checked, so a zero timeout still looks once. The
  // accounting is handed out a single time; later calls return empty.
  while (!reaped) {
    int raw = 0;
    rusage usage{};
    const pid_t done = wait4(pid, &raw, WNOHANG, &usage);
    if (done == pid) {
      reaped = true;
      ExitAccounting accounting;
      accounting.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
      accounting.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
      accounting.peakResidentMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
      return accounting;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return std::nullopt;
}
