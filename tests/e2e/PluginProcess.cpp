// Test harness: child processes and the companion stand-in's log.
#include "PluginProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a program through posix_spawn with its output redirected to files, and reads back those
// files and a log of companion starts. A ChildProcess spawns in its constructor; after that,
// either WaitForExit or the destructor collects the process, and `reaped` makes sure this happens
// once. The waits poll against a steady-clock deadline, so a change of the system time neither
// shortens nor stretches them.
extern char** environ;

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // create_directory gives false for a folder that already exists, so a taken name leads to
    // another try. `path` is therefore only set to a folder made here, which the destructor may
    // delete.
    fs::path candidate = fs::temp_directory_path() / ("orvanta-test-" + std::to_string(random()));
    if (fs::create_directory(candidate)) {
      path = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  // The overload with an error code reports failures without throwing a filesystem error, which
  // would end the program if it left a destructor.
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

std::vector<std::string> EnvironmentWith(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // Split at the first equals sign, as a value may hold more of them: "A=b=c" gives the name "A"
    // and the value "b=c".
    const auto equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : overrides) variables[name] = value;
  std::vector<std::string> environment;
  for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
  return environment;
}

ChildProcess::ChildProcess(const Options& options) : outputDirectory(options.outputDirectory) {
  // `envp` points into these strings, so they have to live, unchanged, until posix_spawn returns.
  std::vector<std::string> environmentText = EnvironmentWith(options.environment);

  std::vector<char*> argv;
  for (const std::string& argument : options.argv) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : environmentText) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const std::string out = (outputDirectory / "stdout.txt").string();
  const std::string err = (outputDirectory / "stderr.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!options.workingDirectory.empty()) {
    // File actions run in the order they were added. With the folder change last, a relative
    // output folder is still resolved against this process's working directory.
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
  }
  const int result = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number. Throwing here means the destructor never runs, so its
  // kill never sees a `pid` of -1, which would signal every process it may reach.
  if (result != 0) throw std::runtime_error("cannot start " + options.argv[0]);
}

ChildProcess::~ChildProcess() {
  // Until it is reaped, even an exited child keeps its pid, so the signal cannot hit an unrelated
  // process that was given the same number.
  if (!reaped) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The process is checked before the deadline, so a timeout of zero still polls once. Once
  // reaped, later calls skip the loop and return the stored status.
  while (!reaped) {
    int raw = 0;
    const pid_t done = waitpid(pid, &raw, WNOHANG);
    if (done == pid) {
      reaped = true;
      if (WIFEXITED(raw)) status = WEXITSTATUS(raw);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return status;
}

std::string ChildProcess::Output() const {
  std::string all;
  for (const char* name : {"stdout.txt", "stderr.txt"}) {
    std::ifstream file(outputDirectory / name, std::ios::binary);
    all += std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  return all;
}

namespace {

// Turns each pair of digits into one byte: "6869" becomes "hi". An odd last digit is dropped, and
// std::stoi throws on a pair that does not start with a number.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

}  // namespace

std::vector<CompanionLaunch> ReadCompanionLog(const fs::path& log) {
  std::vector<CompanionLaunch> launches;
  std::ifstream file(log, std::ios::binary);
  std::string line;
  while (std::getline(file, line)) {
    // getline reaches the end of the file only when the last line lacks its newline. That record
    // is left for a later read, when it is whole.
    if (file.eof()) break;  // A line still being written.
    std::istringstream fields(line);
    std::string field;
    fields >> field;
    if (field != "start") continue;
    CompanionLaunch launch;
    while (fields >> field) {
      // Values are in hex, so spaces inside them cannot split a field: "start arg=6869 cwd=2f"
      // gives the argument "hi" and the folder "/". Repeated "arg" fields keep their order.
      const auto equals = field.find('=');
      const std::string key = field.substr(0, equals);
      const std::string value = equals == std::string::npos ? "" : FromHex(field.substr(equals + 1));
      if (key == "arg") launch.arguments.push_back(value);
      if (key == "cmdline") launch.commandLine = value;
      if (key == "cwd") launch.workingDirectory = value;
    }
    launches.push_back(std::move(launch));
  }
  return launches;
}

std::vector<CompanionLaunch> WaitForCompanionLaunches(const fs::path& log, std::size_t count,
                                                      std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<CompanionLaunch> launches = ReadCompanionLog(log);
  // Each round reads the whole log again. A log that does not exist yet reads as empty, so waiting
  // may begin before the first start.
  while (launches.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    launches = ReadCompanionLog(log);
  }
  return launches;
}
