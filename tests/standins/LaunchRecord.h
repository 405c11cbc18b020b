// The companion stand-ins' log line, shared by the POSIX and the Windows stand-in: one line per
// start, every field hex-encoded so that any bytes survive:
//   start cwd=<hex> arg=<hex> arg=<hex> ... [cmdline=<hex>] [clock=<hex>]
#pragma once

#include <string>

namespace standin {

/// Appends " key=<hex of value>".
inline void AppendField(std::string& line, const char* key, const char* value) {
  static const char digits[] = "0123456789abcdef";
  line += ' ';
  line += key;
  line += '=';
  for (const char* c = value; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    line += digits[byte >> 4];
    line += digits[byte & 0xF];
  }
}

/// The start of a line for a start in `cwd` with the arguments after the program name.
inline std::string LaunchRecord(const char* cwd, int argc, const char* const argv[]) {
  std::string line = "start";
  AppendField(line, "cwd", cwd);
  for (int i = 1; i < argc; ++i) AppendField(line, "arg", argv[i]);
  return line;
}

}  // namespace standin
