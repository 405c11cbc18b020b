// A bare-handed WebSocket host for fault tests.
#include "RawHost.h"

#include <algorithm>
#include <cctype>
#include <thread>

#include <asio.hpp>
#include <websocketpp/base64/base64.hpp>
#include <websocketpp/sha1/sha1.hpp>

namespace {

// The Sec-WebSocket-Accept value for a client's Sec-WebSocket-Key (RFC 6455, 4.2.2).
std::string AcceptValue(const std::string& key) {
  // The key is used as the text the client sent, without decoding its base64; the fixed suffix
  // comes from the RFC.
  const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char hash[20];
  websocketpp::sha1::calc(text.data(), text.size(), hash);
  return websocketpp::base64_encode(hash, sizeof hash);
}

// The value of header `name` (matched without regard to case) in an HTTP request, trimmed.
std::string HeaderValue(const std::string& request, std::string name) {
  // The search runs on a lowered copy, but the value is cut from the original, since a base64 key
  // depends on case. Lowering keeps the length, so positions fit both.
  std::string lower = request;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The leading line break ties the match to the start of a line, so a longer header name that
  // merely ends in `name` is not taken.
  const auto at = lower.find("\r\n" + name + ":");
  if (at == std::string::npos) return "";
  // The 3 skips the line break and the colon: for "\r\nhost: x" found at 0, the search starts at 0
  // + 4 + 3 = 7, the space, and finds the value at 8.
  const auto start = request.find_first_not_of(' ', at + name.size() + 3);
  const auto end = request.find("\r\n", start);
  return request.substr(start, end - start);
}

}  // namespace

// The context runs only inside Run, so handlers execute on the calling thread and nothing
// progresses between calls. `io` is declared first because the acceptor and socket use it and must
// be destroyed before it.
struct RawHost::Impl {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io};
  asio::ip::tcp::socket socket{io};
  asio::streambuf received;

  // Runs one asynchronous operation until it completes or `timeout` passes; then cancels it.
  template <typename Start>
  bool Run(Duration timeout, Start start) {
    bool finished = false;
    asio::error_code result;
    // The trailing pack lets one handler serve accepts, which pass just an error, and reads and
    // writes, which add a byte count.
    start([&](const asio::error_code& error, auto&&...) {
      finished = true;
      result = error;
    });
    // A context that has run out of work stays stopped, and run_for would return at once without
    // this.
    io.restart();
    io.run_for(timeout);
    if (!finished) {
      asio::error_code ignored;
      // Run does not know which of the two the operation belongs to, so it cancels both.
      acceptor.cancel(ignored);
      socket.cancel(ignored);
      io.restart();
      // The cancelled handler still has to run before returning, because it writes to this call's
      // local variables.
      io.run();
      return false;
    }
    return !result;
  }

  // Makes sure at least `size` received bytes are buffered.
  bool Fill(std::size_t size, Duration timeout) {
    // An earlier read may have left bytes here. Only the difference is requested, and this check
    // keeps the unsigned subtraction below from wrapping.
    if (received.size() >= size) return true;
    return Run(timeout, [&](auto handler) {
      asio::async_read(socket, received, asio::transfer_exactly(size - received.size()), handler);
    });
  }

  // The caller must have made sure that `size` bytes are buffered, as ReadFrame does with Fill.
  std::string Take(std::size_t size) {
    std::string bytes(asio::buffers_begin(received.data()),
                      asio::buffers_begin(received.data()) + static_cast<std::ptrdiff_t>(size));
    received.consume(size);
    return bytes;
  }
};

RawHost::RawHost() : impl(std::make_unique<Impl>()) {
  // Port 0 lets the system pick a free port, which Port() then reports. As listening starts here,
  // a client may connect before Accept is called.
  const asio::ip::tcp::endpoint loopback(asio::ip::make_address("127.0.0.1"), 0);
  impl->acceptor.open(loopback.protocol());
  impl->acceptor.bind(loopback);
  impl->acceptor.listen();
}

RawHost::~RawHost() { Drop(); }

std::uint16_t RawHost::Port() const { return impl->acceptor.local_endpoint().port(); }

bool RawHost::Accept(Duration timeout, Duration pause) {
  // `timeout` bounds each step on its own, so the whole handshake may take longer than one
  // `timeout`.
  if (!impl->Run(timeout, [&](auto handler) { impl->acceptor.async_accept(impl->socket, handler); })) {
    return false;
  }
  // Sends small writes at once instead of holding them back to be merged, which matters for the
  // single bytes of Trickle.
  impl->socket.set_option(asio::ip::tcp::no_delay(true));
  if (!impl->Run(timeout, [&](auto handler) {
        asio::async_read_until(impl->socket, impl->received, "\r\n\r\n", handler);
      })) {
    return false;
  }
  // Empties the buffer, so that ReadFrame starts at a frame; a WebSocket client sends no frames
  // before it has the answer.
  const std::string request = impl->Take(impl->received.size());
  const std::string answer = "HTTP/1.1 101 Switching Protocols\r\n"
                             "Upgrade: websocket\r\n"
                             "Connection: Upgrade\r\n"
                             "Sec-WebSocket-Accept: " +
                             AcceptValue(HeaderValue(request, "Sec-WebSocket-Key")) + "\r\n\r\n";
  return pause == Duration::zero() ? Write(answer, timeout) : Trickle(answer, pause);
}

std::optional<RawHost::Frame> RawHost::ReadFrame(Duration timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // All parts of the frame share one deadline. The rest is held at zero or above, and bytes
  // already buffered still satisfy Fill then.
  const auto left = [&] {
    return std::max(Duration::zero(), std::chrono::duration_cast<Duration>(
                                          deadline - std::chrono::steady_clock::now()));
  };
  if (!impl->Fill(2, left())) return std::nullopt;
  const std::string head = impl->Take(2);
  Frame frame;
  frame.fin = (head[0] & 0x80) != 0;
  frame.opcode = static_cast<std::uint8_t>(head[0] & 0x0F);
  const bool masked = (head[1] & 0x80) != 0;
  std::uint64_t size = static_cast<std::uint8_t>(head[1] & 0x7F);
  if (size >= 126) {
    // A length of 126 means that two bytes with the real size follow, and 127 means eight, highest
    // byte first: 0x01 0x2C gives 1 << 8 | 0x2C = 300.
    const std::size_t lengthBytes = size == 126 ? 2 : 8;
    if (!impl->Fill(lengthBytes, left())) return std::nullopt;
    size = 0;
    for (const char byte : impl->Take(lengthBytes)) size = size << 8 | static_cast<std::uint8_t>(byte);
  }
  // Stays all zero for an unmasked frame, so the XOR below leaves its payload as it is.
  std::string mask(4, '\0');
  if (masked) {
    if (!impl->Fill(4, left())) return std::nullopt;
    mask = impl->Take(4);
  }
  if (!impl->Fill(size, left())) return std::nullopt;
  frame.payload = impl->Take(size);
  for (std::size_t i = 0; i < frame.payload.size(); ++i) {
    frame.payload[i] = static_cast<char>(frame.payload[i] ^ mask[i % 4]);
  }
  return frame;
}

bool RawHost::Write(const std::string& bytes, Duration timeout) {
  // asio::buffer only refers to `bytes`; this holds because Run does not return before the handler
  // has run.
  return impl->Run(timeout, [&](auto handler) {
    asio::async_write(impl->socket, asio::buffer(bytes), handler);
  });
}

bool RawHost::Trickle(const std::string& bytes, Duration pause) {
  for (const char byte : bytes) {
    if (!Write(std::string(1, byte), Duration(1000))) return false;
    std::this_thread::sleep_for(pause);
  }
  return true;
}

void RawHost::Close(Duration timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Status 1000, a normal closure.
  if (Write(EncodeFrame(kClose, std::string("\x03\xe8", 2)), timeout)) {
    while (std::chrono::steady_clock::now() < deadline) {
      const auto frame = ReadFrame(std::chrono::duration_cast<Duration>(
          deadline - std::chrono::steady_clock::now()));
      // Other frames that arrive before the client's close frame are dropped. A failed read or a
      // timeout also ends the wait.
      if (!frame || frame->opcode == kClose) break;
    }
  }
  Drop();
}

void RawHost::Drop() {
  // Leftover bytes would otherwise be read as the start of the next connection's request. The
  // acceptor stays open, so Accept can be called again.
  impl->received.consume(impl->received.size());
  // Errors are ignored because there may be no connection, as when the destructor runs after
  // Close.
  asio::error_code ignored;
  impl->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  impl->socket.close(ignored);
}

std::string RawHost::EncodeHeader(Opcode opcode, std::uint64_t size, bool fin) {
  std::string header;
  // The final flag is the top bit and the opcode the low ones: a final text frame, opcode 1,
  // starts with 0x81.
  header += static_cast<char>((fin ? 0x80 : 0x00) | opcode);
  if (size < 126) {
    header += static_cast<char>(size);
  } else {
    // Uses the shortest form that fits: 300 becomes 126, 0x01, 0x2C, while 65536 needs 127 and
    // eight bytes. The mask bit stays clear, as a server's frames are unmasked.
    const int lengthBytes = size <= 0xFFFF ? 2 : 8;
    header += static_cast<char>(lengthBytes == 2 ? 126 : 127);
    for (int shift = 8 * (lengthBytes - 1); shift >= 0; shift -= 8) {
      header += static_cast<char>((size >> shift) & 0xFF);
    }
  }
  return header;
}

std::string RawHost::EncodeFrame(Opcode opcode, const std::string& payload, bool fin) {
  return EncodeHeader(opcode, payload.size(), fin) + payload;
}
