// The companion stand-ins' log, written by the POSIX and the Windows stand-in and read by the
// process harness: one line per start, every field hex-encoded so that any bytes survive:
//   start cwd=<hex> arg=<hex> arg=<hex> ... [cmdline=<hex>] [clock=<hex>]
// Header-only and standard C++ alone, so that the Windows stand-in can use it too.
#pragma once

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace standin {

/// The companion's file name, under which the stand-ins are built and the plugin starts them.
constexpr char kProgramName[] = "orvanta.exe";
/// The variable naming the log file; a stand-in started without it records nothing.
constexpr char kLogVariable[] = "ORVANTA_STANDIN_LOG";
/// When set, the POSIX stand-in also records when its main was entered (clock=).
constexpr char kClockVariable[] = "ORVANTA_STANDIN_CLOCK";

/// One start, as a line records it.
struct LaunchRecord {
  std::vector<std::string> arguments;  ///< After the program name.
  std::string commandLine;             ///< The raw command line, where the platform has one.
  std::string workingDirectory;
  /// CLOCK_MONOTONIC in nanoseconds when the stand-in's main ran (kClockVariable set), else 0.
  std::int64_t clockNanoseconds = 0;
};

/// Appends " key=<hex of value>".
inline void AppendField(std::string& line, const char* key, const std::string& value) {
  static const char digits[] = "0123456789abcdef";
  line += ' ';
  line += key;
  line += '=';
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    line += digits[byte >> 4];
    line += digits[byte & 0xF];
  }
}

/// The log line of `record`, newline included: a single write of it appends the whole start.
inline std::string FormatLaunchRecord(const LaunchRecord& record) {
  std::string line = "start";
  AppendField(line, "cwd", record.workingDirectory);
  for (const std::string& argument : record.arguments) AppendField(line, "arg", argument);
  if (!record.commandLine.empty()) AppendField(line, "cmdline", record.commandLine);
  if (record.clockNanoseconds != 0) {
    AppendField(line, "clock", std::to_string(record.clockNanoseconds));
  }
  return line + '\n';
}

/// The start a log line records (without its newline); empty for a line that records none.
inline std::optional<LaunchRecord> ParseLaunchRecord(const std::string& line) {
  const auto hexToBytes = [](const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
  };
  std::istringstream fields(line);
  std::string field;
  fields >> field;
  if (field != "start") return std::nullopt;
  LaunchRecord record;
  while (fields >> field) {
    const auto equals = field.find('=');
    const std::string key = field.substr(0, equals);
    const std::string value =
        equals == std::string::npos ? "" : hexToBytes(field.substr(equals + 1));
    if (key == "arg") record.arguments.push_back(value);
    if (key == "cmdline") record.commandLine = value;
    if (key == "cwd") record.workingDirectory = value;
    if (key == "clock") record.clockNanoseconds = std::stoll(value);
  }
  return record;
}

}  // namespace standin
