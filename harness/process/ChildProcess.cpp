// Process harness: child processes, their output and the kernel's accounting of them.
#include "ChildProcess.h"

#include <csignal>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "WineEnvironment.h"

// POSIX leaves declaring environ to the program; <unistd.h> declares it only for some feature
// macros.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace fs = std::filesystem;

std::vector<std::string> EnvironmentWith(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : overrides) variables[name] = value;
  std::vector<std::string> environment;
  environment.reserve(variables.size());
  for (const auto& [name, value] : variables) {
    std::string entry = name;
    entry += '=';
    entry += value;
    environment.push_back(std::move(entry));
  }
  return environment;
}

std::string WinePath(const fs::path& path) {
  std::string text = "Z:" + path.string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

std::vector<std::pair<std::string, std::string>> WineEnvironment() {
  std::vector<std::pair<std::string, std::string>> environment;
  for (const std::string entry : kWineEnvironment) {
    const auto equals = entry.find('=');
    environment.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
  }
  return environment;
}

ChildProcess::ChildProcess(const Options& options) : outputDirectory(options.outputDirectory) {
  std::vector<std::string> environmentText = EnvironmentWith(options.environment);
  std::vector<char*> argv;
  argv.reserve(options.argv.size() + 1);
  for (const std::string& argument : options.argv)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  envp.reserve(environmentText.size() + 1);
  for (std::string& entry : environmentText) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int pipeEnds[2] = {-1, -1};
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
  const std::string out =
      outputDirectory.empty() ? "/dev/null" : (outputDirectory / "stdout.txt").string();
  const std::string err =
      outputDirectory.empty() ? "/dev/null" : (outputDirectory / "stderr.txt").string();
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
  if (result != 0) {
    CloseInput();
    throw std::runtime_error("cannot start " + options.argv[0]);
  }
}

ChildProcess::~ChildProcess() {
  CloseInput();
  if (!reaped) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

// Not const: it feeds the child, whose state this object stands for, though no member changes.
// NOLINTNEXTLINE(readability-make-member-function-const)
bool ChildProcess::WriteInput(const std::string& bytes) {
  return input >= 0 &&
         write(input, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

void ChildProcess::CloseInput() {
  if (input >= 0) close(input);
  input = -1;
}

std::optional<double> ChildProcess::StatusMegabytes(const char* field) const {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  const std::string prefix = std::string(field) + ":";
  std::string line;
  while (std::getline(file, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0) {
      return std::stod(line.substr(prefix.size())) / 1024.0;
    }
  }
  return std::nullopt;
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!reaped) {
    int raw = 0;
    rusage usage{};
    if (wait4(pid, &raw, WNOHANG, &usage) == pid) {
      reaped = true;
      if (WIFEXITED(raw)) status = WEXITSTATUS(raw);
      const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
      };
      accounting = ExitAccounting{seconds(usage.ru_utime) + seconds(usage.ru_stime),
                                  static_cast<double>(usage.ru_maxrss) / 1024.0};
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return status;
}

std::string ChildProcess::Output() const {
  std::string all;
  if (outputDirectory.empty()) return all;
  for (const char* name : {"stdout.txt", "stderr.txt"}) {
    std::ifstream file(outputDirectory / name, std::ios::binary);
    all += std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  return all;
}
