// The companion stand-ins' records, written by the POSIX and the Windows stand-in and read by
// the process harness. Each start writes a file of its own in the records folder, created for it
// alone, so that no start can overwrite or interleave with another's record, whatever the file
// system does with concurrent appends: under Wine, companions appending to one shared file at the
// same moment each write their whole line, yet one line can be gone afterwards. The file holds
// one line, every field hex-encoded so that any bytes survive:
//   start cwd=<hex> arg=<hex> arg=<hex> ... [cmdline=<hex>] clock=<hex>
//         [session=<hex> fds=<hex> signals=<hex>]
// and is complete once that line's newline is there.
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
/// The variable naming the records folder (made by the first start when missing); a stand-in
/// started without it records nothing.
constexpr char kRecordsVariable[] = "ORVANTA_STANDIN_RECORDS";

/// One start, as a line records it.
struct LaunchRecord {
  std::vector<std::string> arguments;  ///< After the program name.
  std::string commandLine;             ///< The raw command line, where the platform has one.
  std::string workingDirectory;
  /// When the stand-in's main was entered, in nanoseconds of a monotonic clock that all
  /// processes of the machine share (POSIX: CLOCK_MONOTONIC; Windows: the performance counter),
  /// so that records can be put in the order their starts ran.
  std::int64_t clockNanoseconds = 0;
  /// What the POSIX stand-in found it had inherited from the process that started it, each as a
  /// text that a test compares whole (the Windows stand-in leaves them empty):
  std::string session;      ///< "own" when it leads a session of its own, else "shared".
  std::string descriptors;  ///< Its open file descriptors in increasing order: "0 1 2".
  std::string signals;      ///< "SIGCHLD default, SIGPIPE default, blocked: none".
};

/// The name of the file for a start of process `processId`: the first of attempts 0, 1, ... that
/// the stand-in can create, exclusively; another start of a process that had the same id (ids are
/// reused, under Wine within a few starts) takes the next one.
inline std::string RecordFileName(unsigned long processId, unsigned attempt) {
  return std::to_string(processId) + "-" + std::to_string(attempt) + ".start";
}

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

/// The record file's text for `record`: one line, newline included.
inline std::string FormatLaunchRecord(const LaunchRecord& record) {
  std::string line = "start";
  AppendField(line, "cwd", record.workingDirectory);
  for (const std::string& argument : record.arguments) AppendField(line, "arg", argument);
  if (!record.commandLine.empty()) AppendField(line, "cmdline", record.commandLine);
  AppendField(line, "clock", std::to_string(record.clockNanoseconds));
  if (!record.session.empty()) AppendField(line, "session", record.session);
  if (!record.descriptors.empty()) AppendField(line, "fds", record.descriptors);
  if (!record.signals.empty()) AppendField(line, "signals", record.signals);
  return line + '\n';
}

/// The start a record's line holds (without its newline); empty for a line that holds none.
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
    if (key == "session") record.session = value;
    if (key == "fds") record.descriptors = value;
    if (key == "signals") record.signals = value;
  }
  return record;
}

}  // namespace standin
