// The host stand-in's server: one asio thread accepts, answers the opening handshake, reads and
// writes frames, and records what arrives for the waits.
#include "HostStandIn.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <asio.hpp>
#include <websocketpp/base64/base64.hpp>
#include <websocketpp/sha1/sha1.hpp>

#include "Bound.h"

namespace {

using Clock = std::chrono::steady_clock;
using Duration = HostStandIn::Duration;

// The Sec-WebSocket-Accept value for a client's Sec-WebSocket-Key (RFC 6455, 4.2.2).
std::string AcceptValue(const std::string& key) {
  const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char hash[20];
  websocketpp::sha1::calc(text.data(), text.size(), hash);
  return websocketpp::base64_encode(hash, sizeof hash);
}

// The value of header `name` (matched without regard to case) in an HTTP request, trimmed.
std::string HeaderValue(const std::string& request, const std::string& name) {
  const auto lower = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
  };
  const auto at = lower(request).find("\r\n" + lower(name) + ":");
  if (at == std::string::npos) return "";
  const auto start = request.find_first_not_of(' ', at + name.size() + 3);
  const auto end = request.find("\r\n", start);
  return request.substr(start, end - start);
}

// Reads one whole frame from the start of `input` into `frame`: the bytes it took, or 0 when
// the frame has not arrived completely.
std::size_t ParseFrame(const std::string& input, HostStandIn::Frame& frame) {
  if (input.size() < 2) return 0;
  const bool masked = (input[1] & 0x80) != 0;
  std::uint64_t size = static_cast<std::uint8_t>(input[1] & 0x7F);
  std::size_t header = 2;
  if (size >= 126) {
    const std::size_t lengthBytes = size == 126 ? 2 : 8;
    if (input.size() < header + lengthBytes) return 0;
    size = 0;
    for (std::size_t i = 0; i < lengthBytes; ++i) {
      size = size << 8 | static_cast<std::uint8_t>(input[header + i]);
    }
    header += lengthBytes;
  }
  const std::size_t maskAt = header;
  if (masked) header += 4;
  if (input.size() < header || input.size() - header < size) return 0;
  frame.fin = (input[0] & 0x80) != 0;
  frame.opcode = static_cast<std::uint8_t>(input[0] & 0x0F);
  frame.payload.assign(input, header, static_cast<std::size_t>(size));
  if (masked) {
    for (std::size_t i = 0; i < frame.payload.size(); ++i) {
      frame.payload[i] = static_cast<char>(frame.payload[i] ^ input[maskAt + i % 4]);
    }
  }
  return header + static_cast<std::size_t>(size);
}

// Bytes waiting to be written, with what to do once they have been (true) or cannot be.
struct Outgoing {
  std::string bytes;
  std::function<void(bool)> done;
};

// One plugin connection; used on the server thread only.
struct Connection {
  explicit Connection(asio::io_context& io) : socket(io), closeTimer(io) {}

  asio::ip::tcp::socket socket;
  asio::steady_timer closeTimer;
  std::array<char, 65536> chunk{};
  std::string input;
  bool requestRead = false;
  bool open = true;
  bool closeSent = false;
  bool writing = false;
  std::deque<Outgoing> outgoing;  // front: the write under way, while `writing`
  std::vector<std::function<void()>> drained;
  std::string fragments;  // a data message whose last fragment has not come yet
};

using ConnectionPtr = std::shared_ptr<Connection>;

}  // namespace

struct HostStandIn::Impl {
  explicit Impl(Mode hostMode) : mode(hostMode) {}

  const Mode mode;
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  asio::ip::tcp::acceptor acceptor{io};
  std::thread thread;
  ConnectionPtr current;  // Server thread only.

  // What the callers wait for, guarded by `mutex`; all of it belongs to the current connection.
  std::mutex mutex;
  std::condition_variable changed;
  bool connected = false;
  bool ended = false;
  bool unanswered = false;  // Mode::kRaw: a request is waiting for Accept
  std::string answer;       // and this is its answer
  std::string handshake;    // the opening request, headers and all
  std::deque<std::string> messages;
  std::vector<std::string> read;  // Mode::kMessages: the messages NextMessage has given
  std::deque<Frame> frames;
  std::size_t pongs = 0;
  bool hostClosed = false;    // the host's close frame has been queued
  bool pluginClosed = false;  // a close frame has come from the plugin
  std::string unfinished;     // once ended: what the plugin sent that made no whole message
  std::size_t accepted = 0;   // Every connection since construction, not only the current one.

  template <typename Predicate>
  bool WaitFor(Duration timeout, Predicate ready) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, timeout, ready);
  }

  template <typename Change>
  void Update(Change change) {
    std::lock_guard<std::mutex> lock(mutex);
    change();
    changed.notify_all();
  }

  // Runs `job` on the server thread and waits until it has run; false when it had not run
  // within the bound.
  bool RunAndWait(std::function<void()> job) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    asio::post(io, [job = std::move(job), done] {
      job();
      done->set_value();
    });
    return finished.wait_for(HangBound(std::chrono::seconds(10))) == std::future_status::ready;
  }

  void StartAccept() {
    auto next = std::make_shared<Connection>(io);
    acceptor.async_accept(next->socket, [this, next](const asio::error_code& error) {
      if (error) {
        if (error != asio::error::operation_aborted && acceptor.is_open()) StartAccept();
        return;
      }
      asio::error_code ignored;
      next->socket.set_option(asio::ip::tcp::no_delay(true), ignored);
      if (current) End(current);
      current = next;
      Update([this] {
        ++accepted;
        connected = ended = unanswered = hostClosed = pluginClosed = false;
        handshake.clear();
        messages.clear();
        read.clear();
        frames.clear();
        unfinished.clear();
        pongs = 0;
      });
      Read(next);
      StartAccept();
    });
  }

  void Read(const ConnectionPtr& c) {
    c->socket.async_read_some(asio::buffer(c->chunk),
                              [this, c](const asio::error_code& error, std::size_t size) {
                                if (!c->open) return;
                                if (error) {
                                  End(c);
                                  return;
                                }
                                c->input.append(c->chunk.data(), size);
                                if (Consume(c)) Read(c);
                              });
  }

  // Handles what has arrived: the opening request, then whole frames. False once `c` has ended.
  bool Consume(const ConnectionPtr& c) {
    if (!c->requestRead) {
      const auto end = c->input.find("\r\n\r\n");
      if (end == std::string::npos) return true;
      const std::string request = c->input.substr(0, end + 4);
      c->input.erase(0, end + 4);
      c->requestRead = true;
      std::string response =
          "HTTP/1.1 101 Switching Protocols\r\n"
          "Upgrade: websocket\r\n"
          "Connection: Upgrade\r\n"
          "Sec-WebSocket-Accept: " +
          AcceptValue(HeaderValue(request, "Sec-WebSocket-Key")) + "\r\n\r\n";
      if (mode == Mode::kRaw) {
        Update([&] {
          handshake = request;
          answer = std::move(response);
          unanswered = true;
        });
      } else {
        Update([&] { handshake = request; });
        Queue(c, std::move(response), [this, c](bool written) {
          if (written && c->open) Update([this] { connected = true; });
        });
      }
    }
    Frame frame;
    while (c->open) {
      const std::size_t used = ParseFrame(c->input, frame);
      if (used == 0) break;
      c->input.erase(0, used);
      Handle(c, std::move(frame));
      frame = Frame();
    }
    return c->open;
  }

  void Handle(const ConnectionPtr& c, Frame frame) {
    if (mode == Mode::kRaw) {
      Update([&] { frames.push_back(std::move(frame)); });
      return;
    }
    switch (frame.opcode) {
      case kText:
      case kBinary:
      case kContinuation:
        c->fragments += frame.payload;
        if (frame.fin) {
          Update([&] { messages.push_back(std::move(c->fragments)); });
          c->fragments.clear();
        }
        break;
      case kPing:
        Queue(c, EncodeFrame(kPong, frame.payload), nullptr);
        break;
      case kPong:
        Update([this] { ++pongs; });
        break;
      case kClose:
        Update([this] { pluginClosed = true; });
        // Our own close answered, or a write under way that the plugin no longer reads (it
        // closes on a message over its limit): the connection is over. Otherwise answer with
        // the plugin's status first, as a server does.
        if (c->closeSent || c->writing) {
          End(c);
        } else {
          c->closeSent = true;
          Queue(c, EncodeFrame(kClose, frame.payload.substr(0, 2)), [this, c](bool) { End(c); });
        }
        break;
      default:
        break;
    }
  }

  void Queue(const ConnectionPtr& c, std::string bytes, std::function<void(bool)> done) {
    c->outgoing.push_back(Outgoing{std::move(bytes), std::move(done)});
    if (!c->writing) WriteNext(c);
  }

  // Queues `frame` for the current connection, from any thread; returns at once.
  void QueueOnCurrent(std::string frame) {
    asio::post(io, [this, frame = std::move(frame)]() mutable {
      if (current && current->open) Queue(current, std::move(frame), nullptr);
    });
  }

  // Not recursion: the completion handler that writes the next frame runs later, from the
  // event loop, once this call has returned.
  void WriteNext(const ConnectionPtr& c) {  // NOLINT(misc-no-recursion)
    if (c->outgoing.empty()) {
      for (const auto& notify : c->drained) notify();
      c->drained.clear();
      return;
    }
    c->writing = true;
    // A deque keeps its elements in place while others are added behind them.
    const std::string& bytes = c->outgoing.front().bytes;
    asio::async_write(c->socket, asio::buffer(bytes.data(), bytes.size()),
                      // NOLINTNEXTLINE(misc-no-recursion): see WriteNext.
                      [this, c](const asio::error_code& error, std::size_t) {
                        c->writing = false;
                        Outgoing written = std::move(c->outgoing.front());
                        c->outgoing.pop_front();
                        if (error) End(c);
                        if (written.done) written.done(!error);
                        if (c->open) WriteNext(c);
                      });
  }

  // Ends `c`: closes the socket, fails what was still to be written and wakes every waiter.
  void End(const ConnectionPtr& c) {
    if (!c->open) return;
    c->open = false;
    asio::error_code ignored;
    c->closeTimer.cancel();
    c->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    c->socket.close(ignored);
    // The write under way, if any, completes with an error by itself and stays at the front.
    std::deque<Outgoing> unwritten;
    while (c->outgoing.size() > (c->writing ? 1U : 0U)) {
      unwritten.push_back(std::move(c->outgoing.back()));
      c->outgoing.pop_back();
    }
    for (Outgoing& item : unwritten) {
      if (item.done) item.done(false);
    }
    for (const auto& notify : c->drained) notify();
    c->drained.clear();
    if (c == current) {
      // What the plugin sent that was never a whole message: the bytes after its last whole
      // frame (or after its close), and a message whose last fragment never came.
      std::string rest;
      if (!c->fragments.empty()) {
        rest += "a message whose last fragment never came, " + std::to_string(c->fragments.size()) +
                " bytes: " + c->fragments + "\n";
      }
      if (c->requestRead && !c->input.empty()) {
        rest += std::to_string(c->input.size()) + " bytes after its last whole frame\n";
      }
      Update([this, &rest] {
        connected = false;
        ended = true;
        unfinished = std::move(rest);
      });
    }
  }
};

HostStandIn::HostStandIn(Mode mode) : impl(std::make_unique<Impl>(mode)) {
  const asio::ip::tcp::endpoint loopback(asio::ip::make_address("127.0.0.1"), 0);
  impl->acceptor.open(loopback.protocol());
  impl->acceptor.bind(loopback);
  impl->acceptor.listen();
  port = impl->acceptor.local_endpoint().port();
  impl->StartAccept();
  impl->thread = std::thread([this] { impl->io.run(); });
}

HostStandIn::~HostStandIn() {
  asio::post(impl->io, [this] {
    asio::error_code ignored;
    impl->acceptor.close(ignored);
    if (impl->current) impl->End(impl->current);
    impl->io.stop();
  });
  impl->thread.join();
}

bool HostStandIn::WaitForConnection(Duration timeout) {
  return impl->WaitFor(timeout, [this] { return impl->connected; });
}

bool HostStandIn::WaitForDisconnect(Duration timeout) {
  return impl->WaitFor(timeout, [this] { return impl->ended; });
}

std::size_t HostStandIn::Accepted() {
  std::lock_guard<std::mutex> lock(impl->mutex);
  return impl->accepted;
}

std::string HostStandIn::HandshakeHeader(const std::string& name) {
  std::lock_guard<std::mutex> lock(impl->mutex);
  return HeaderValue(impl->handshake, name);
}

bool HostStandIn::Write(std::string bytes, Duration timeout) {
  auto result = std::make_shared<std::promise<bool>>();
  std::future<bool> written = result->get_future();
  asio::post(impl->io, [this, bytes = std::move(bytes), result]() mutable {
    const ConnectionPtr c = impl->current;
    if (!c || !c->open) {
      result->set_value(false);
      return;
    }
    impl->Queue(c, std::move(bytes), [result](bool ok) { result->set_value(ok); });
  });
  if (written.wait_for(timeout) == std::future_status::ready) return written.get();
  // Too late: whatever the write has sent of the frame, the connection cannot go on. The write
  // has failed whether or not the cut is made in time.
  static_cast<void>(Drop());
  return false;
}

bool HostStandIn::Trickle(std::string_view bytes, Duration pause) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (!Write(std::string(bytes.substr(i, 1)), HangBound(std::chrono::seconds(10)))) return false;
    std::this_thread::sleep_for(pause);
  }
  return true;
}

bool HostStandIn::Drop() {
  return impl->RunAndWait([this] {
    if (impl->current) impl->End(impl->current);
  });
}

bool HostStandIn::StopListening() {
  return impl->RunAndWait([this] {
    asio::error_code ignored;
    impl->acceptor.close(ignored);
  });
}

bool HostStandIn::Flush() {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  asio::post(impl->io, [this, done] {
    const ConnectionPtr c = impl->current;
    if (c && c->open && c->writing) {
      c->drained.emplace_back([done] { done->set_value(); });
    } else {
      done->set_value();
    }
  });
  return finished.wait_for(HangBound(std::chrono::seconds(10))) == std::future_status::ready;
}

MessageHost::MessageHost() : HostStandIn(Mode::kMessages) {}

std::optional<std::string> MessageHost::NextMessage(Duration timeout) {
  std::unique_lock<std::mutex> lock(impl->mutex);
  if (!impl->changed.wait_for(lock, timeout, [this] { return !impl->messages.empty(); })) {
    return std::nullopt;
  }
  std::string message = std::move(impl->messages.front());
  impl->messages.pop_front();
  impl->read.push_back(message);
  return message;
}

Verdict MessageHost::NextMessageIs(const std::string& expected, Duration timeout) {
  const std::optional<std::string> message = NextMessage(timeout);
  if (!message) {
    return {"the plugin sent nothing within " + std::to_string(timeout.count()) +
            " ms; expected: " + expected};
  }
  if (*message != expected)
    return {"the plugin sent: " + *message + "\nexpected:        " + expected};
  return {};
}

void MessageHost::Send(const std::string& text) { impl->QueueOnCurrent(EncodeFrame(kText, text)); }

void MessageHost::SendBinary(const std::string& bytes) {
  impl->QueueOnCurrent(EncodeFrame(kBinary, bytes));
}

void MessageHost::Ping(const std::string& payload) {
  impl->QueueOnCurrent(EncodeFrame(kPing, payload));
}

bool MessageHost::WaitForPong(Duration timeout) {
  std::unique_lock<std::mutex> lock(impl->mutex);
  if (!impl->changed.wait_for(lock, timeout, [this] { return impl->pongs > 0; })) return false;
  --impl->pongs;
  return true;
}

void MessageHost::Close() {
  asio::post(impl->io, [this] {
    const ConnectionPtr c = impl->current;
    if (!c || !c->open || c->closeSent) return;
    c->closeSent = true;
    impl->Update([this] { impl->hostClosed = true; });
    impl->Queue(c, EncodeFrame(kClose, std::string("\x03\xe8", 2)), nullptr);  // 1000, normal
    c->closeTimer.expires_after(HangBound(std::chrono::seconds(5)));
    c->closeTimer.async_wait([this, c](const asio::error_code& error) {
      if (!error) impl->End(c);
    });
  });
}

Verdict MessageHost::Close(Duration timeout) {
  Close();
  std::unique_lock<std::mutex> lock(impl->mutex);
  if (!impl->changed.wait_for(lock, timeout, [this] { return impl->ended; })) {
    return {"the connection had not ended " + std::to_string(timeout.count()) +
            " ms after the host closed it"};
  }
  if (impl->pluginClosed) return {};
  return {impl->hostClosed
              ? "the plugin ended the connection without answering the host's close frame"
              : "the plugin left the connection without a close frame before the host closed it"};
}

Verdict MessageHost::NothingMoreSent(Duration timeout) {
  std::unique_lock<std::mutex> lock(impl->mutex);
  if (!impl->changed.wait_for(lock, timeout, [this] { return impl->ended; })) {
    return {"the connection had not ended within " + std::to_string(timeout.count()) +
            " ms, so what else the plugin sends is not known"};
  }
  std::string failure;
  for (const std::string& message : impl->messages) {
    const bool again = std::find(impl->read.begin(), impl->read.end(), message) != impl->read.end();
    failure += (again ? "the plugin sent a message it had sent before again: "
                      : "the plugin sent a message more: ") +
               message + "\n";
  }
  if (!impl->unfinished.empty()) failure += "the plugin sent " + impl->unfinished;
  if (impl->accepted > 1) {
    failure += "the host accepted " + std::to_string(impl->accepted) + " connections, not one\n";
  }
  return {failure};
}

RawHost::RawHost() : HostStandIn(Mode::kRaw) {}

bool RawHost::Accept(Duration timeout, Duration pause) {
  std::string answer;
  {
    std::unique_lock<std::mutex> lock(impl->mutex);
    if (!impl->changed.wait_for(lock, timeout, [this] { return impl->unanswered; })) return false;
    impl->unanswered = false;
    answer = std::move(impl->answer);
  }
  const bool written =
      pause == Duration::zero() ? Write(std::move(answer), timeout) : Trickle(answer, pause);
  if (written) impl->Update([this] { impl->connected = true; });
  return written;
}

std::optional<HostStandIn::Frame> RawHost::ReadFrame(Duration timeout) {
  std::unique_lock<std::mutex> lock(impl->mutex);
  impl->changed.wait_for(lock, timeout, [this] { return !impl->frames.empty() || impl->ended; });
  if (impl->frames.empty()) return std::nullopt;
  Frame frame = std::move(impl->frames.front());
  impl->frames.pop_front();
  return frame;
}

bool RawHost::Close(Duration timeout) {
  bool answered = false;
  if (Write(EncodeFrame(kClose, std::string("\x03\xe8", 2)), timeout)) {
    const auto deadline = Clock::now() + timeout;
    while (const auto frame = ReadFrame(std::max(
               Duration::zero(), std::chrono::duration_cast<Duration>(deadline - Clock::now())))) {
      if (frame->opcode == kClose) {
        answered = true;
        break;
      }
    }
  }
  return Drop() && answered;
}

std::string HostStandIn::EncodeHeader(Opcode opcode, std::uint64_t size, bool fin) {
  std::string header;
  header += static_cast<char>((fin ? 0x80 : 0x00) | opcode);
  if (size < 126) {
    header += static_cast<char>(size);
  } else {
    const int lengthBytes = size <= 0xFFFF ? 2 : 8;
    header += static_cast<char>(lengthBytes == 2 ? 126 : 127);
    for (int shift = 8 * (lengthBytes - 1); shift >= 0; shift -= 8) {
      header += static_cast<char>((size >> shift) & 0xFF);
    }
  }
  return header;
}

std::string HostStandIn::EncodeFrame(Opcode opcode, std::string_view payload, bool fin) {
  std::string frame = EncodeHeader(opcode, payload.size(), fin);
  frame.append(payload);
  return frame;
}
