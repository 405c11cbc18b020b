// Fuzz target: the companion's key-release command line. Any URL, browser and theme, quoted
// into one Windows command-line text, split back by the C runtime's rules give exactly the three
// values, each cut at its first NUL. The input's first two bytes give the lengths of the URL and
// the browser; the theme is the rest.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "CompanionCommand.h"
#include "FuzzSupport.h"
#include "WindowsCommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string text = fuzz::AsText(data + 2, size - 2);
  const std::size_t urlSize = std::min<std::size_t>(data[0], text.size());
  const std::size_t browserSize = std::min<std::size_t>(data[1], text.size() - urlSize);
  const std::string url = text.substr(0, urlSize);
  const std::string browser = text.substr(urlSize, browserSize);
  const std::string theme = text.substr(urlSize + browserSize);

  const std::vector<std::string> expected = {url.c_str(), browser.c_str(), theme.c_str()};
  fuzz::Require(
      platform::SplitWindowsArguments(CompanionCommand::Open(url, browser, theme)) == expected,
      "the C runtime splits the command line back into the three values");
  return 0;
}
