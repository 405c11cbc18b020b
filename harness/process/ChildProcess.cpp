// Process harness: child processes, their output and the kernel's accounting of them.
#include "ChildProcess.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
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

// Reads the reading end of the child's standard output and error, a Unix stream socket with
// SO_PASSCRED: every read ends where the writer changes and carries the writer's process id
// (SCM_CREDENTIALS), taken when it wrote. A thread reads while the child runs, so that no writer
// waits on a full socket; after the child has been reaped, Drain reads what is left of it.
class ChildProcess::OutputReader {
 public:
  OutputReader() {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) != 0) {
      throw std::runtime_error("cannot create the output socket");
    }
    const int on = 1;
    if (setsockopt(ends[0], SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        pipe2(stop.data(), O_CLOEXEC) != 0) {
      CloseAll();
      throw std::runtime_error("cannot set up the output reader");
    }
  }
  ~OutputReader() {
    if (thread.joinable()) {
      const char byte = 0;
      while (write(stop[1], &byte, 1) < 0 && errno == EINTR) {
      }
      thread.join();
    }
    CloseAll();
  }
  OutputReader(const OutputReader&) = delete;
  OutputReader& operator=(const OutputReader&) = delete;

  /// The end the child gets as its standard output and error.
  [[nodiscard]] int WritingEnd() const { return ends[1]; }

  /// Once `started` runs: closes this process's writing end, so that the reading end sees the
  /// end of the output when the last writer has closed it, and starts reading.
  void Start(pid_t started) {
    child = started;
    close(ends[1]);
    ends[1] = -1;
    thread = std::thread([this] { Run(); });
  }

  /// Once the child has been reaped: it ended after its last write, and a write to a Unix
  /// stream socket returns once its bytes are in the reading end's queue, so every byte it
  /// wrote has been read or is queued. Reads what is queued now (no more than that, however
  /// fast the others write); nothing read later is the child's, even from a new process that
  /// was given its id.
  void Drain() {
    const std::lock_guard<std::mutex> lock(mutex);
    int queued = 0;
    if (ioctl(ends[0], FIONREAD, &queued) != 0) queued = 0;
    for (auto left = static_cast<std::size_t>(queued); left > 0;) {
      const std::optional<std::size_t> read = ReadOnce();
      if (!read || *read == 0) break;
      left -= std::min(left, *read);
    }
    childDone = true;
  }

  [[nodiscard]] std::string Own() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return own;
  }

  [[nodiscard]] std::vector<OtherWriter> Others() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return others;
  }

 private:
  // Reads what comes until the end of the output (every writer has closed it) or until it is
  // stopped; one read at a time, so that Drain and the copies wait for one read at most.
  void Run() {
    for (;;) {
      std::array<pollfd, 2> watched{{{ends[0], POLLIN, 0}, {stop[0], POLLIN, 0}}};
      if (poll(watched.data(), watched.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (watched[1].revents != 0) return;
      std::optional<std::size_t> read;
      do {
        const std::lock_guard<std::mutex> lock(mutex);
        read = ReadOnce();
      } while (read && *read > 0);
      if (!read) return;
    }
  }

  // One read, without waiting, of one writer's bytes, kept as the child's or another's: the
  // number of bytes, 0 when none is queued, or nothing at the end of the output or on an
  // error. With the mutex held.
  std::optional<std::size_t> ReadOnce() {
    for (;;) {
      iovec part{buffer.data(), buffer.size()};
      alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(ucred))> control{};
      msghdr message{};
      message.msg_iov = &part;
      message.msg_iovlen = 1;
      message.msg_control = control.data();
      message.msg_controllen = control.size();
      const ssize_t got = recvmsg(ends[0], &message, MSG_DONTWAIT);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
      if (got <= 0) return std::nullopt;
      pid_t writer = 0;
      for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
           header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_CREDENTIALS) {
          ucred credentials{};
          std::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
          writer = credentials.pid;
        }
      }
      const auto size = static_cast<std::size_t>(got);
      Keep(writer, std::string(buffer.data(), size));
      return size;
    }
  }

  void Keep(pid_t writer, const std::string& bytes) {
    if (writer == child && !childDone) {
      own += bytes;
      return;
    }
    for (OtherWriter& other : others) {
      if (other.pid == writer) {
        other.bytes += bytes;
        return;
      }
    }
    others.push_back({writer, writer > 0 ? ShortName(writer) : std::string(), bytes});
  }

  // The kernel's short name of a process, while /proc still shows it (until it is reaped).
  static std::string ShortName(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(file, name);
    return name;
  }

  void CloseAll() {
    for (std::array<int, 2>* pair : {&ends, &stop}) {
      for (int& fd : *pair) {
        if (fd >= 0) close(fd);
        fd = -1;
      }
    }
  }

  std::array<int, 2> ends{-1, -1};  ///< Reading end, writing end.
  std::array<int, 2> stop{-1, -1};  ///< A byte written here ends the thread.
  pid_t child = -1;
  bool childDone = false;    ///< Drained: every byte the child wrote is in `own`.
  mutable std::mutex mutex;  ///< Held for each read and for each copy of what was read.
  std::vector<char> buffer = std::vector<char>(65536);
  std::string own;
  std::vector<OtherWriter> others;
  std::thread thread;
};

ChildProcess::ChildProcess(const Options& options) {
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
  if (!options.keepOutput) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  } else {
    output = std::make_unique<OutputReader>();
    posix_spawn_file_actions_adddup2(&actions, output->WritingEnd(), 1);
    posix_spawn_file_actions_adddup2(&actions, output->WritingEnd(), 2);
  }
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
  if (output) output->Start(pid);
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
      if (output) output->Drain();
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return status;
}

std::string ChildProcess::Output() const { return output ? output->Own() : std::string(); }

std::vector<OtherWriter> ChildProcess::Others() const {
  return output ? output->Others() : std::vector<OtherWriter>();
}

std::string ChildProcess::OthersOutput() const {
  std::string text;
  for (const OtherWriter& other : Others()) {
    text += "[pid " + std::to_string(other.pid);
    if (!other.name.empty()) text += " " + other.name;
    text += "] " + other.bytes;
    if (!other.bytes.empty() && other.bytes.back() != '\n') text += '\n';
  }
  return text;
}
