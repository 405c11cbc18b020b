// A plugin that is wrong on purpose, in one way at a time, for the tests of the host stand-in's
// own verdicts: each verdict must fail against the way of being wrong that it is there to see.
//   misbehaving_plugin BEHAVIOUR -port P -pluginUUID U -registerEvent E -info I
// BEHAVIOUR is one of:
//   well-behaved     registers, answers the host's close and ends
//   second-message   sends a message after its registration
//   registers-twice  sends its registration twice
//   wrong-field      names the UUID "uid" in its registration
//   no-close         ends the connection when the host closes it, without a close frame
//   fragment         sends the first fragment of a message and never the rest
// It speaks WebSocket by hand, over asio, so that it can be wrong where a library would not let
// it. Exit status: 0 when it played its part, 2 for a bad command line, 1 when the connection
// failed.
#include <array>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <map>
#include <string>

#include <asio.hpp>

namespace {

using asio::ip::tcp;

// A client frame: masked, as RFC 6455 requires of a client, with a fixed key.
std::string ClientFrame(std::uint8_t opcode, const std::string& payload, bool fin = true) {
  const std::array<char, 4> key = {0x12, 0x34, 0x56, 0x78};
  std::string frame;
  frame += static_cast<char>((fin ? 0x80 : 0x00) | opcode);
  if (payload.size() < 126) {
    frame += static_cast<char>(0x80 | payload.size());
  } else {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>((payload.size() >> 8) & 0xFF);
    frame += static_cast<char>(payload.size() & 0xFF);
  }
  frame.append(key.data(), key.size());
  for (std::size_t i = 0; i < payload.size(); ++i)
    frame += static_cast<char>(payload[i] ^ key[i % 4]);
  return frame;
}

// Reads one frame's opcode from the host (unmasked, short payloads), or -1 once the connection
// has ended.
int ReadFrameOpcode(tcp::socket& socket, std::string& buffered) {
  for (;;) {
    if (buffered.size() >= 2) {
      std::size_t size = static_cast<std::uint8_t>(buffered[1]) & 0x7F;
      std::size_t header = 2;
      if (size == 126) {
        if (buffered.size() < 4)
          size = SIZE_MAX;
        else {
          size = (static_cast<std::uint8_t>(buffered[2]) << 8) |
                 static_cast<std::uint8_t>(buffered[3]);
          header = 4;
        }
      }
      if (size != SIZE_MAX && buffered.size() >= header + size) {
        const int opcode = buffered[0] & 0x0F;
        buffered.erase(0, header + size);
        return opcode;
      }
    }
    std::array<char, 4096> chunk{};
    asio::error_code error;
    const std::size_t got = socket.read_some(asio::buffer(chunk), error);
    if (error) return -1;
    buffered.append(chunk.data(), got);
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::string behaviours[] = {"well-behaved", "second-message", "registers-twice",
                                    "wrong-field",  "no-close",       "fragment"};
  if (argc != 10 ||
      std::find(std::begin(behaviours), std::end(behaviours), argv[1]) == std::end(behaviours)) {
    std::cerr << "usage: misbehaving_plugin BEHAVIOUR -port P -pluginUUID U -registerEvent E "
                 "-info I\n";
    return 2;
  }
  const std::string behaviour = argv[1];
  std::map<std::string, std::string> options;
  for (int i = 2; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];

  try {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                                 static_cast<std::uint16_t>(std::stoi(options["-port"]))));
    asio::write(socket, asio::buffer(std::string("GET / HTTP/1.1\r\n"
                                                 "Host: 127.0.0.1\r\n"
                                                 "Upgrade: websocket\r\n"
                                                 "Connection: Upgrade\r\n"
                                                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                                 "Sec-WebSocket-Version: 13\r\n\r\n")));
    std::string buffered;
    asio::read_until(socket, asio::dynamic_buffer(buffered), "\r\n\r\n");
    buffered.erase(0, buffered.find("\r\n\r\n") + 4);

    const std::string registration =
        R"({"event":")" + options["-registerEvent"] +
        (behaviour == "wrong-field" ? R"(","uid":")" : R"(","uuid":")") + options["-pluginUUID"] +
        R"("})";
    std::string sent = ClientFrame(0x1, registration);
    if (behaviour == "registers-twice") sent += ClientFrame(0x1, registration);
    if (behaviour == "second-message") sent += ClientFrame(0x1, R"({"event":"unasked"})");
    if (behaviour == "fragment") sent += ClientFrame(0x1, R"({"event":"cut)", false);
    asio::write(socket, asio::buffer(sent));

    // Waits for the host's close, answers it unless told not to, and then for the host to end
    // the TCP connection, as a client does.
    for (int opcode = ReadFrameOpcode(socket, buffered); opcode != -1;
         opcode = ReadFrameOpcode(socket, buffered)) {
      if (opcode != 0x8) continue;
      if (behaviour == "no-close") return 0;
      asio::write(socket, asio::buffer(ClientFrame(0x8, std::string("\x03\xe8", 2))));
    }
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "misbehaving_plugin: " << error.what() << "\n";
    return 1;
  }
}
