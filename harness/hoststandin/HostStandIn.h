// A stand-in for the Stream Deck host: a WebSocket server on 127.0.0.1 that a plugin connects to.
// One hand-written RFC 6455 server core (listener, opening handshake, frame codec) with two
// ways to drive it: a message-level host that behaves as the host does, and a byte-level host
// that answers nothing on its own, so that a test can do what a well-behaved server never does
// (cut a frame in half, trickle it byte by byte, fragment a message around pings).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

/// Listens on a port the system picks and serves one plugin connection at a time; a newer
/// connection replaces the current one. The server runs on a thread of its own from
/// construction until destruction. Every call is safe from any thread (Write and Trickle: one
/// caller at a time), and none waits without a bound: one that takes a timeout waits at most
/// for it (Write, when the time is up, then cuts the connection as Drop does); Trickle waits at
/// most 10 s for each byte, besides its pauses; the others wait for the server thread to run
/// them, at most 10 s.
class HostStandIn {
 public:
  using Duration = std::chrono::milliseconds;

  enum class Mode {
    /// Answers the opening handshake, pings and the closing handshake itself and hands the
    /// plugin's data messages to NextMessage: a host as the plugin meets it.
    kMessages,
    /// Answers nothing on its own: Accept answers the opening handshake, ReadFrame gives every
    /// frame the plugin sent as it was sent, and the test writes every byte the plugin gets.
    kRaw,
  };

  /// Frame opcodes (RFC 6455).
  enum Opcode : std::uint8_t {
    kContinuation = 0x0,
    kText = 0x1,
    kBinary = 0x2,
    kClose = 0x8,
    kPing = 0x9,
    kPong = 0xA,
  };

  /// A frame as the plugin sent it, unmasked.
  struct Frame {
    bool fin = false;
    std::uint8_t opcode = 0;
    std::string payload;
  };

  explicit HostStandIn(Mode mode = Mode::kMessages);
  ~HostStandIn();
  HostStandIn(const HostStandIn&) = delete;
  HostStandIn& operator=(const HostStandIn&) = delete;

  /// The TCP port the host listens on.
  [[nodiscard]] std::uint16_t Port() const { return port; }

  // Both modes.

  /// Waits until a plugin has completed the opening handshake and is still connected.
  bool WaitForConnection(Duration timeout);
  /// Waits until the current connection has ended (closed, failed or dropped).
  bool WaitForDisconnect(Duration timeout);
  /// How many TCP connections the host has accepted since it was made, ended ones included. It
  /// accepts them in the order they were made: once a connection has been seen (its handshake,
  /// a message), every connection made before it is counted.
  std::size_t Accepted();
  /// The User-Agent header of the current connection's opening handshake.
  std::string UserAgent();
  /// Writes `bytes` as they are, after everything queued before; false when the connection has
  /// ended or the time is up, and then the connection has been cut. The write owns its bytes,
  /// so the caller's may go as soon as it returns.
  bool Write(std::string bytes, Duration timeout);
  /// Writes `bytes` one at a time, each in a TCP segment of its own, `pause` apart.
  bool Trickle(std::string_view bytes, Duration pause);
  /// Starts the closing handshake (status 1000) and returns; the message-level host ends the
  /// TCP connection when the plugin answers, or after 5 s (HangBound).
  void Close();
  /// The whole closing handshake: sends the close frame, waits for the plugin's, then ends the
  /// TCP connection. True when the plugin answered in time.
  bool Close(Duration timeout);
  /// Cuts the TCP connection without a closing handshake.
  void Drop();
  /// Stops listening, so later connection attempts are refused.
  void StopListening();
  /// Waits until everything queued for the plugin so far has been written to the socket.
  void Flush();

  // The message-level host (Mode::kMessages).

  /// The next text or binary message the plugin sent, in order; empty on timeout.
  std::optional<std::string> NextMessage(Duration timeout);
  /// Sends a text message; returns at once.
  void Send(const std::string& text);
  /// Sends a binary message; returns at once.
  void SendBinary(const std::string& bytes);
  /// Sends a ping; returns at once.
  void Ping(const std::string& payload);
  /// Waits for a pong not waited for before. The plugin answers a ping only once it has
  /// handled every message sent before the ping.
  bool WaitForPong(Duration timeout);

  // The byte-level host (Mode::kRaw).

  /// Waits for a connection whose opening handshake has not been answered, and answers it,
  /// `pause` apart byte by byte when `pause` is not zero.
  bool Accept(Duration timeout, Duration pause = Duration::zero());
  /// The next frame the plugin sent; empty on timeout or once the connection has ended and
  /// every frame has been read.
  std::optional<Frame> ReadFrame(Duration timeout);

  /// A frame from the host: unmasked, with the given FIN bit.
  static std::string EncodeFrame(Opcode opcode, std::string_view payload, bool fin = true);
  /// Only the header of such a frame, for a payload of `size` bytes.
  static std::string EncodeHeader(Opcode opcode, std::uint64_t size, bool fin = true);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
  std::uint16_t port = 0;
};
