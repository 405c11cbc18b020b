// The command lines built: FIRSTBOOT alone, or the three values each cut at NUL and quoted.
#include "CompanionCommand.h"

#include <initializer_list>

namespace {

std::string UpToFirstNul(const std::string& value) { return value.substr(0, value.find('\0')); }

}  // namespace

std::string QuoteWindowsArgument(const std::string& value) {
  std::string quoted;
  quoted.reserve(value.size() + 2);
  quoted.push_back('"');
  std::size_t backslashes = 0;
  for (const char c : value) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them; then each must be doubled.
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    quoted.push_back(c);
    backslashes = 0;
  }
  quoted.append(2 * backslashes, '\\');
  quoted.push_back('"');
  return quoted;
}

namespace CompanionCommand {

std::string FirstBoot() { return "FIRSTBOOT"; }

std::string Open(const std::string& url, const std::string& browser, const std::string& theme) {
  std::string parameters;
  for (const std::string* value : {&url, &browser, &theme}) {
    parameters += ' ';
    parameters += QuoteWindowsArgument(UpToFirstNul(*value));
  }
  return parameters;
}

}  // namespace CompanionCommand
