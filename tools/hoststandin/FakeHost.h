// A stand-in for the Stream Deck host: a WebSocket server on 127.0.0.1 that a plugin connects to.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

/// Listens on a port the system picks, accepts plugin connections and records what they send.
/// All operations are safe from any thread; every wait is capped by the given timeout. The
/// server runs on a thread of its own from construction until destruction.
class FakeHost {
 public:
  using Duration = std::chrono::milliseconds;

  FakeHost();
  ~FakeHost();
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  /// The TCP port the host listens on.
  std::uint16_t Port() const { return port; }

  /// Waits until a plugin has completed the opening handshake and is still connected.
  bool WaitForConnection(Duration timeout);
  /// The next text or binary message the plugin sent, in order; empty on timeout.
  std::optional<std::string> NextMessage(Duration timeout);
  /// Waits until the current connection has ended (closed, failed or dropped).
  bool WaitForDisconnect(Duration timeout);
  /// The User-Agent header of the plugin's opening handshake.
  std::string UserAgent();

  /// Sends a text message to the connected plugin.
  void Send(const std::string& text);
  /// Sends a binary message to the connected plugin.
  void SendBinary(const std::string& bytes);
  /// Sends a ping to the connected plugin.
  void Ping(const std::string& payload);
  /// Closes the connection with a normal closing handshake.
  void Close();
  /// Ends the connection abruptly: the TCP connection is cut without a closing handshake.
  void Drop();
  /// Stops listening, so later connection attempts are refused.
  void StopListening();

  /// Waits until every operation queued so far has run on the server thread.
  void Flush();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
  std::uint16_t port = 0;
};
