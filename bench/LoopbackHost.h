// A host stand-in for benchmarks: a bare WebSocket server on 127.0.0.1 that writes ready-made
// frames straight to the socket, so that the plugin under test, never the host, sets the pace.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// One listening socket on a port the system picks, serving one connection at a time. Every
/// call that waits is capped by its deadline and reports failure when it passes. Not
/// thread-safe: one thread drives it.
class LoopbackHost {
 public:
  using Clock = std::chrono::steady_clock;

  LoopbackHost();
  ~LoopbackHost();
  LoopbackHost(const LoopbackHost&) = delete;
  LoopbackHost& operator=(const LoopbackHost&) = delete;

  std::uint16_t Port() const { return port; }

  /// Accepts the next connection and completes its opening handshake.
  bool Accept(Clock::time_point deadline);
  /// The next text message from the client; control frames other than close are skipped.
  /// Empty on timeout, on a close frame or when the connection ends.
  std::optional<std::string> NextText(Clock::time_point deadline);
  /// Waits for the client's pong (the answer to SendPing).
  bool WaitForPong(Clock::time_point deadline);
  /// Writes `frames` (made with AppendTextFrame) to the connection.
  bool Write(std::string_view frames, Clock::time_point deadline);
  bool SendPing();
  /// Sends a normal close, waits for the client's close and then ends the TCP connection.
  bool CloseConnection(Clock::time_point deadline);

  /// Appends one unmasked server-to-client text frame holding `payload` to `out`.
  static void AppendTextFrame(std::string& out, std::string_view payload);

 private:
  // Reads at least one more byte into `input`.
  bool Fill(Clock::time_point deadline);
  // Reads one whole frame; returns its opcode and puts its unmasked payload in `payload`.
  std::optional<int> ReadFrame(std::string& payload, Clock::time_point deadline);
  void Disconnect();

  int listener = -1;
  int connection = -1;
  std::uint16_t port = 0;
  std::string input;
};
