// A program of the process harness's tests: writes what its arguments say, in their order, and
// nothing else.
//   out:TEXT   TEXT to standard output
//   err:TEXT   TEXT to standard error
//   line:TEXT  TEXT and a newline to standard error, in one write, as the loader writes its lines
//   bulk:N     N times "x" to standard output
//   start      starts a process of its own that does what the arguments after it say, waits for
//              it to end and writes nothing itself
// Exits 0, or 1 when a write fails or an argument is unknown.
#include <cstring>
#include <string>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

int Run(char** item, char** end) {
  for (; item != end; ++item) {
    const std::string text = *item;
    bool written = false;
    if (text.rfind("out:", 0) == 0) {
      written = WriteAll(1, text.substr(4));
    } else if (text.rfind("err:", 0) == 0) {
      written = WriteAll(2, text.substr(4));
    } else if (text.rfind("line:", 0) == 0) {
      written = WriteAll(2, text.substr(5) + "\n");
    } else if (text.rfind("bulk:", 0) == 0) {
      written = WriteAll(1, std::string(std::stoul(text.substr(5)), 'x'));
    } else if (text == "start") {
      const pid_t started = fork();
      if (started < 0) return 1;
      if (started == 0) _exit(Run(item + 1, end));
      // Waits for its end but leaves it unreaped, to whoever adopts this process's orphans, as
      // Wine leaves the processes that a Windows program starts: so that a test can find it
      // among its own descendants.
      siginfo_t ended{};
      if (waitid(P_PID, static_cast<id_t>(started), &ended, WEXITED | WNOWAIT) != 0) return 1;
      return ended.si_code == CLD_EXITED ? ended.si_status : 1;
    }
    if (!written) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) { return Run(argv + 1, argv + argc); }
