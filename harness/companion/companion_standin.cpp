// Stand-in for the companion program: records each start in a file of its own in the records
// folder that ORVANTA_STANDIN_RECORDS names (in the format of LaunchRecord.h), then exits.
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "LaunchRecord.h"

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
