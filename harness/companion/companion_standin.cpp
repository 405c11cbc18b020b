// Stand-in for the companion program: records each start in a file of its own in the records
// folder that ORVANTA_STANDIN_RECORDS names (in the format of LaunchRecord.h), with what it
// inherited from the process that started it, then exits.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "LaunchRecord.h"

namespace {

// The open file descriptors, in increasing order, but the one that reads the list.
std::string OpenDescriptors() {
  std::vector<int> open;
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return "unknown";
  // NOLINTNEXTLINE(concurrency-mt-unsafe): one thread.
  while (const dirent* entry = readdir(folder)) {
    const int fd = static_cast<int>(std::strtol(entry->d_name, nullptr, 10));
    if (entry->d_name[0] != '.' && fd != dirfd(folder)) open.push_back(fd);
  }
  closedir(folder);
  std::sort(open.begin(), open.end());
  std::string text;
  for (const int fd : open) text += (text.empty() ? "" : " ") + std::to_string(fd);
  return text;
}

std::string Disposition(int signal) {
  struct sigaction action {};
  if (sigaction(signal, nullptr, &action) != 0) return "unknown";
  if (action.sa_handler == SIG_DFL) return "default";
  return action.sa_handler == SIG_IGN ? "ignored" : "handled";
}

// The dispositions of the signals a starter is likely to have changed, and the blocked ones.
std::string Signals() {
  sigset_t blocked;
  pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
  std::string numbers;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&blocked, signal) == 1) {
      numbers += (numbers.empty() ? "" : " ") + std::to_string(signal);
    }
  }
  return "SIGCHLD " + Disposition(SIGCHLD) + ", SIGPIPE " + Disposition(SIGPIPE) +
         ", blocked: " + (numbers.empty() ? "none" : numbers);
}

}  // namespace

int main(int argc, char* argv[]) {
  timespec started{};
  clock_gettime(CLOCK_MONOTONIC, &started);
  // NOLINTNEXTLINE(concurrency-mt-unsafe): one thread, and nothing here sets the environment.
  const char* folder = std::getenv(standin::kRecordsVariable);
  if (folder == nullptr) return 2;

  standin::LaunchRecord record;
  char cwd[4096] = {};
  if (getcwd(cwd, sizeof cwd) != nullptr) record.workingDirectory = cwd;
  for (int i = 1; i < argc; ++i) record.arguments.emplace_back(argv[i]);
  record.clockNanoseconds = started.tv_sec * 1000000000LL + started.tv_nsec;
  record.session = getsid(0) == getpid() ? "own" : "shared";
  record.descriptors = OpenDescriptors();
  record.signals = Signals();
  const std::string line = standin::FormatLaunchRecord(record);

  if (mkdir(folder, 0755) != 0 && errno != EEXIST) return 3;
  int fd = -1;
  for (unsigned attempt = 0; fd < 0; ++attempt) {
    const std::string path = std::string(folder) + "/" +
                             standin::RecordFileName(static_cast<unsigned long>(getpid()), attempt);
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0 && errno != EEXIST) return 3;
  }
  const ssize_t written = write(fd, line.data(), line.size());
  close(fd);
  return written == static_cast<ssize_t>(line.size()) ? 0 : 4;
}
