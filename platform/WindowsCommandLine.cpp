// The Microsoft C runtime's splitting of a command line into arguments.
#include "WindowsCommandLine.h"

namespace platform {

std::vector<std::string> SplitWindowsArguments(const std::string& text) {
  std::vector<std::string> arguments;
  const std::size_t size = text.size();
  const auto at = [&](std::size_t i) { return i < size ? text[i] : '\0'; };
  const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };

  std::size_t i = 0;
  for (;;) {
    while (isBlank(at(i))) ++i;
    if (i >= size) break;

    std::string argument;
    bool quoted = false;
    while (i < size && (quoted || !isBlank(text[i]))) {
      std::size_t backslashes = 0;
      while (at(i) == '\\') {
        ++backslashes;
        ++i;
      }
      if (at(i) != '"') {
        argument.append(backslashes, '\\');
        if (i < size && (quoted || !isBlank(text[i]))) argument += text[i++];
        continue;
      }
      argument.append(backslashes / 2, '\\');
      if (backslashes % 2 == 1) {
        argument += '"';
      } else if (quoted && at(i + 1) == '"') {
        argument += '"';  // A doubled quote inside quotes stands for itself; quoting goes on.
        ++i;
      } else {
        quoted = !quoted;
      }
      ++i;
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace platform
