// A host stand-in for benchmarks: a bare WebSocket server on 127.0.0.1.
#include "LoopbackHost.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <websocketpp/base64/base64.hpp>
#include <websocketpp/sha1/sha1.hpp>

namespace {

// The code plays the server side of one WebSocket session over a plain TCP socket. Accept takes a
// client and answers its HTTP upgrade, after which frames flow both ways. Incoming bytes pass
// through Fill into the shared buffer `input`, ReadFrame cuts whole frames off its front, and the
// waiting methods pick the opcode they want. Outgoing bytes go through Write. The connection is
// non-blocking, so waiting happens in poll, where a deadline can cap it.
constexpr int kOpText = 0x1;
constexpr int kOpClose = 0x8;
constexpr int kOpPing = 0x9;
constexpr int kOpPong = 0xA;

// Milliseconds left until `deadline`, at least 0, for poll().
int MillisecondsLeft(LoopbackHost::Clock::time_point deadline) {
  // The cast drops fractions, so 0.9 ms left becomes 0 and poll returns at once. Negative values
  // are raised to 0 because poll takes a negative timeout as "wait forever".
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - LoopbackHost::Clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

bool WaitFor(int fd, short events, LoopbackHost::Clock::time_point deadline) {
  pollfd entry{fd, events, 0};
  // A timeout (0) and a poll error (-1) both count as not ready. A hang-up does count as ready,
  // and the read or send that follows then reports it.
  return poll(&entry, 1, MillisecondsLeft(deadline)) == 1;
}

// The size goes into one byte whose top bit means "masked", so `payload` must stay within 125
// bytes. A ping with "mark" becomes 0x89, 0x04 and the four letters.
void AppendControlFrame(std::string& out, int opcode, std::string_view payload) {
  out.push_back(static_cast<char>(0x80 | opcode));
  out.push_back(static_cast<char>(payload.size()));
  out.append(payload);
}

// The client computes the same value from the key it sent and refuses the connection if they
// differ. The 20 raw hash bytes are encoded, not their hexadecimal text.
std::string AcceptKey(const std::string& key) {
  const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char hash[20];
  websocketpp::sha1::calc(text.data(), text.size(), hash);
  return websocketpp::base64_encode(hash, sizeof hash);
}

// The value of `name` in an HTTP header block, matched case-insensitively, or "".
std::string HeaderValue(const std::string& head, const std::string& name) {
  // Starting at the first line break skips the request line. In "GET / HTTP/1.1\r\nHost: x\r\n"
  // the break is at 14, so the header starts at 16, its colon is at 20 and the value "x" at 22.
  std::size_t line = head.find("\r\n");
  while (line != std::string::npos && line + 2 < head.size()) {
    const std::size_t start = line + 2;
    const std::size_t end = head.find("\r\n", start);
    const std::size_t colon = head.find(':', start);
    // The colon search can run into a later line, which `colon < end` rejects. Comparing lengths
    // first keeps a longer name with the same beginning from matching.
    if (colon != std::string::npos && colon < end && colon - start == name.size() &&
        std::equal(name.begin(), name.end(), head.begin() + static_cast<std::ptrdiff_t>(start),
                   [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
      std::size_t value = colon + 1;
      while (value < end && head[value] == ' ') ++value;
      return head.substr(value, end - value);
    }
    line = end;
  }
  return std::string();
}

}  // namespace

LoopbackHost::LoopbackHost() {
  listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname below writes the chosen one back into
  // `address`.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener, 8) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port = ntohs(address.sin_port);
}

LoopbackHost::~LoopbackHost() {
  Disconnect();
  close(listener);
}

void LoopbackHost::Disconnect() {
  if (connection >= 0) close(connection);
  connection = -1;
  // Leftover bytes must go with their connection, or the next Accept would read them as the start
  // of a new request.
  input.clear();
}

bool LoopbackHost::Accept(Clock::time_point deadline) {
  Disconnect();
  // The listener itself is blocking, so accept4 is called only once poll reports a client.
  if (!WaitFor(listener, POLLIN, deadline)) return false;
  connection = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (connection < 0) return false;
  const int on = 1;
  // Small frames leave at once instead of being held back to be joined with later ones.
  setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

  std::size_t end;
  while ((end = input.find("\r\n\r\n")) == std::string::npos) {
    if (!Fill(deadline)) return false;
  }
  // The head keeps the line break of its last header, so HeaderValue finds an end for every line.
  // Whatever follows the blank line stays in `input` as the first frame bytes.
  const std::string head = input.substr(0, end + 2);
  input.erase(0, end + 4);
  const std::string response =
      "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
      "Sec-WebSocket-Accept: " +
      AcceptKey(HeaderValue(head, "Sec-WebSocket-Key")) + "\r\n\r\n";
  return Write(response, deadline);
}

bool LoopbackHost::Fill(Clock::time_point deadline) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(connection, buffer, sizeof buffer);
    if (got > 0) {
      input.append(buffer, static_cast<std::size_t>(got));
      return true;
    }
    // A result of 0 means the peer has closed its side. `errno` has a meaning only for negative
    // results, so 0 is tested first.
    if (got == 0 || (errno != EAGAIN && errno != EINTR)) return false;
    if (!WaitFor(connection, POLLIN, deadline)) return false;
  }
}

std::optional<int> LoopbackHost::ReadFrame(std::string& payload, Clock::time_point deadline) {
  // Nothing leaves `input` until the frame is complete, so after a timeout in mid-frame the next
  // call starts again at the same frame's first byte.
  auto need = [&](std::size_t bytes) {
    while (input.size() < bytes) {
      if (!Fill(deadline)) return false;
    }
    return true;
  };
  if (!need(2)) return std::nullopt;
  const int opcode = input[0] & 0x0F;
  const bool masked = (input[1] & 0x80) != 0;
  std::size_t length = input[1] & 0x7F;
  std::size_t header = 2;
  // Length codes 126 and 127 announce a 2-byte or 8-byte big-endian length. With 0x81 0xFE 0x01
  // 0x2C the code is 126 and the length 0x012C = 300; the mask starts at 4, the payload at 8, and
  // the frame takes 308 bytes.
  if (length >= 126) {
    const std::size_t bytes = length == 126 ? 2 : 8;
    if (!need(2 + bytes)) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
      // Without the cast, a byte of 0x80 or more could be sign-extended and set all the higher
      // bits of the length.
      length = (length << 8) | static_cast<unsigned char>(input[2 + i]);
    }
    header += bytes;
  }
  const std::size_t maskAt = header;
  if (masked) header += 4;
  if (!need(header + length)) return std::nullopt;
  payload.assign(input, header, length);
  if (masked) {
    for (std::size_t i = 0; i < length; ++i) payload[i] ^= input[maskAt + i % 4];
  }
  input.erase(0, header + length);
  return opcode;
}

std::optional<std::string> LoopbackHost::NextText(Clock::time_point deadline) {
  std::string payload;
  for (;;) {
    const std::optional<int> opcode = ReadFrame(payload, deadline);
    if (!opcode || *opcode == kOpClose) return std::nullopt;
    if (*opcode == kOpText) return payload;
  }
}

bool LoopbackHost::WaitForPong(Clock::time_point deadline) {
  std::string payload;
  for (;;) {
    const std::optional<int> opcode = ReadFrame(payload, deadline);
    if (!opcode || *opcode == kOpClose) return false;
    // Frames ahead of the pong, texts included, are consumed and dropped. Since TCP keeps order,
    // everything the client sent before its pong has been read by then.
    if (*opcode == kOpPong) return true;
  }
}

bool LoopbackHost::Write(std::string_view frames, Clock::time_point deadline) {
  while (!frames.empty()) {
    // A send may take only part of the data, so the rest is tried again. MSG_NOSIGNAL turns a
    // vanished peer into an error return instead of a SIGPIPE that would end the process.
    const ssize_t sent = send(connection, frames.data(), frames.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      frames.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (!WaitFor(connection, POLLOUT, deadline)) return false;
  }
  return true;
}

bool LoopbackHost::SendPing() {
  std::string frame;
  AppendControlFrame(frame, kOpPing, "mark");
  return Write(frame, Clock::now() + std::chrono::seconds(5));
}

bool LoopbackHost::CloseConnection(Clock::time_point deadline) {
  std::string frame;
  AppendControlFrame(frame, kOpClose, std::string_view("\x03\xe8", 2));  // 1000, normal
  bool answered = Write(frame, deadline);
  std::string payload;
  while (answered) {
    const std::optional<int> opcode = ReadFrame(payload, deadline);
    // An empty opcode never equals kOpClose, so a timeout or lost connection leaves through the
    // loop condition with `answered` false.
    if (!opcode) answered = false;
    if (opcode == kOpClose) break;
  }
  // A server ends the TCP connection once the closing handshake is done.
  Disconnect();
  return answered;
}

// The length takes the shortest form: 5 bytes give 0x81 0x05, 300 give 0x81 126 0x01 0x2C, and
// 65536 give 127 followed by eight bytes, highest first.
void LoopbackHost::AppendTextFrame(std::string& out, std::string_view payload) {
  out.push_back(static_cast<char>(0x80 | kOpText));
  if (payload.size() < 126) {
    out.push_back(static_cast<char>(payload.size()));
  } else if (payload.size() <= 0xFFFF) {
    out.push_back(126);
    out.push_back(static_cast<char>(payload.size() >> 8));
    out.push_back(static_cast<char>(payload.size() & 0xFF));
  } else {
    out.push_back(127);
    for (int shift = 56; shift >= 0; shift -= 8) {
      out.push_back(static_cast<char>((payload.size() >> shift) & 0xFF));
    }
  }
  out.append(payload);
}
