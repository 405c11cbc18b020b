// A stand-in for the Stream Deck host: a WebSocket server on 127.0.0.1 that a plugin connects to.
// One hand-written RFC 6455 server core (listener, opening handshake, frame codec) with two
// hosts around it, each a type of its own: MessageHost behaves as the host does, RawHost answers
// nothing on its own. The message host's checks of what the plugin did are Verdicts, whose
// failures name it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

/// What a check of the host stand-in found: nothing (it holds), or the plugin's fault, in words
/// that name what the plugin did.
struct Verdict {
  std::string failure;  ///< Empty when the check holds.

  explicit operator bool() const { return failure.empty(); }
};

/// The server core both hosts share. It listens on a port the system picks and serves one plugin
/// connection at a time; a newer connection replaces the current one. The server runs on a
/// thread of its own from construction until destruction. Every call is safe from any thread
/// (Write and Trickle: one caller at a time), and none waits without a bound: one that takes a
/// timeout waits at most for it (Write, when the time is up, then cuts the connection as Drop
/// does); Trickle waits at most HangBound(10 s) for each byte, besides its pauses; the others wait
/// at most HangBound(10 s) for the server thread to run them, and say whether it did.
class HostStandIn {
 public:
  using Duration = std::chrono::milliseconds;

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

  ~HostStandIn();
  HostStandIn(const HostStandIn&) = delete;
  HostStandIn& operator=(const HostStandIn&) = delete;

  /// The TCP port the host listens on.
  [[nodiscard]] std::uint16_t Port() const { return port; }

  /// Waits until a plugin has completed the opening handshake and is still connected.
  bool WaitForConnection(Duration timeout);
  /// Waits until the current connection has ended (closed, failed or dropped).
  bool WaitForDisconnect(Duration timeout);
  /// How many TCP connections the host has accepted since it was made, ended ones included. It
  /// accepts them in the order they were made: once a connection has been seen (its handshake,
  /// a message), every connection made before it is counted.
  std::size_t Accepted();
  /// The value of the header `name` (compared without regard to case) in the current
  /// connection's opening handshake; empty when it has none.
  std::string HandshakeHeader(const std::string& name);
  /// Writes `bytes` as they are, after everything queued before; false when the connection has
  /// ended or the time is up, and then the connection has been cut. The write owns its bytes,
  /// so the caller's may go as soon as it returns.
  bool Write(std::string bytes, Duration timeout);
  /// Writes `bytes` one at a time, each in a TCP segment of its own, `pause` apart.
  bool Trickle(std::string_view bytes, Duration pause);
  /// Cuts the TCP connection without a closing handshake. False when the server thread did not
  /// get to it in time.
  [[nodiscard]] bool Drop();
  /// Stops listening, so later connection attempts are refused. False as Drop.
  [[nodiscard]] bool StopListening();
  /// Waits until everything queued for the plugin so far has been written to the socket, or the
  /// connection has ended; false when neither happened in time.
  [[nodiscard]] bool Flush();

  /// A frame from the host: unmasked, with the given FIN bit.
  static std::string EncodeFrame(Opcode opcode, std::string_view payload, bool fin = true);
  /// Only the header of such a frame, for a payload of `size` bytes.
  static std::string EncodeHeader(Opcode opcode, std::uint64_t size, bool fin = true);

 protected:
  enum class Mode { kMessages, kRaw };
  explicit HostStandIn(Mode mode);

  struct Impl;
  std::unique_ptr<Impl> impl;

 private:
  std::uint16_t port = 0;
};

/// The host as the plugin meets it: answers the opening handshake, pings and the closing
/// handshake itself and hands the plugin's data messages to NextMessage.
class MessageHost : public HostStandIn {
 public:
  MessageHost();

  /// The next text or binary message the plugin sent, in order; empty on timeout.
  std::optional<std::string> NextMessage(Duration timeout);
  /// The next message is `expected`: fails naming what came instead, or that nothing did.
  Verdict NextMessageIs(const std::string& expected, Duration timeout);
  /// Sends a text message; returns at once.
  void Send(const std::string& text);
  /// Sends a binary message; returns at once.
  void SendBinary(const std::string& bytes);
  /// Sends a ping; returns at once.
  void Ping(const std::string& payload);
  /// Waits for a pong not waited for before. The plugin answers a ping only once it has
  /// handled every message sent before the ping.
  bool WaitForPong(Duration timeout);
  /// Starts the closing handshake (status 1000) and returns; the host ends the TCP connection
  /// when the plugin answers, or after HangBound(5 s).
  void Close();
  /// The whole closing handshake: fails when the connection has not ended within `timeout`, or
  /// when the plugin ended it without a close frame of its own, before the host's or after.
  Verdict Close(Duration timeout);
  /// The plugin sent nothing more than the messages read so far. Decided once its connection
  /// has ended (within `timeout`) and every byte it sent has been read: fails naming each
  /// message not read (and whether it repeats one read before), a message whose last fragment
  /// never came, bytes that make no whole frame, and every connection after the first.
  Verdict NothingMoreSent(Duration timeout);
};

/// A host that answers nothing on its own: Accept answers the opening handshake, ReadFrame gives
/// every frame the plugin sent as it was sent, and the test writes every byte the plugin gets.
/// It can do what a well-behaved server never does (cut a frame in half, trickle it byte by
/// byte, fragment a message around pings).
class RawHost : public HostStandIn {
 public:
  RawHost();

  /// Waits for a connection whose opening handshake has not been answered, and answers it,
  /// `pause` apart byte by byte when `pause` is not zero.
  bool Accept(Duration timeout, Duration pause = Duration::zero());
  /// The next frame the plugin sent; empty on timeout or once the connection has ended and
  /// every frame has been read.
  std::optional<Frame> ReadFrame(Duration timeout);
  /// The closing handshake, byte by byte: writes a close frame, reads the plugin's frames until
  /// its close, then cuts the connection. True when the plugin answered in time.
  bool Close(Duration timeout);
};
