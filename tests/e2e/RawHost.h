// A bare-handed host for fault tests: a TCP listener on 127.0.0.1 that answers the WebSocket
// opening handshake itself and then writes whatever bytes a test gives it, so a test can do what
// a well-behaved server never does: cut a frame in half, trickle it byte by byte, or fragment a
// message around pings.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

/// One WebSocket host connection at a time. Every call blocks for at most its timeout; none is
/// safe to call from two threads at once.
class RawHost {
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

  RawHost();
  ~RawHost();
  RawHost(const RawHost&) = delete;
  RawHost& operator=(const RawHost&) = delete;

  /// The TCP port the host listens on, picked by the system.
  std::uint16_t Port() const;

  /// Accepts one connection and answers its opening handshake, writing the answer `pause`
  /// apart byte by byte when `pause` is not zero.
  bool Accept(Duration timeout, Duration pause = Duration::zero());
  /// The next frame the plugin sent; empty on timeout or once the connection has ended.
  std::optional<Frame> ReadFrame(Duration timeout);
  /// Writes `bytes` as they are; false when the connection has ended or the time is up.
  bool Write(const std::string& bytes, Duration timeout);
  /// Writes `bytes` one at a time, each in a TCP segment of its own, `pause` apart.
  bool Trickle(const std::string& bytes, Duration pause);
  /// Closes the connection with the closing handshake: sends a close frame, waits for the
  /// plugin's, then closes the TCP connection.
  void Close(Duration timeout);
  /// Cuts the TCP connection without a closing handshake.
  void Drop();

  /// A frame from the host: unmasked, with the given FIN bit.
  static std::string EncodeFrame(Opcode opcode, const std::string& payload, bool fin = true);
  /// Only the header of such a frame, for a payload of `size` bytes.
  static std::string EncodeHeader(Opcode opcode, std::uint64_t size, bool fin = true);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};
