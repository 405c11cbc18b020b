// The splitting itself: blanks between arguments, quotes, and runs of backslashes before a quote.
#include "WindowsCommandLine.h"

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Reads the argument that starts at text[i], which is no blank, and leaves `i` just after it:
// at the blank that ends it, or at the end of the text.
std::string ReadArgument(const std::string& text, std::size_t& i) {
  const std::size_t size = text.size();
  const auto at = [&](std::size_t k) { return k < size ? text[k] : '\0'; };

  std::string argument;
  bool quoted = false;
  while (i < size && (quoted || !IsBlank(text[i]))) {
    std::size_t backslashes = 0;
    while (at(i) == '\\') {
      ++backslashes;
      ++i;
    }
    if (at(i) != '"') {
      argument.append(backslashes, '\\');
      if (i < size && (quoted || !IsBlank(text[i]))) argument += text[i++];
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
  return argument;
}

}  // namespace

std::vector<std::string> SplitWindowsArguments(const std::string& text) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i >= text.size()) break;
    arguments.push_back(ReadArgument(text, i));
  }
  return arguments;
}

}  // namespace platform
