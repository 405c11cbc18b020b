// A stand-in for the Stream Deck host.
#include "FakeHost.h"

#include <functional>
#include <future>

#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

using Server = websocketpp::server<websocketpp::config::asio>;

// Runs a websocketpp server on a thread of its own and lets other threads drive it. Calls such as
// Send go in as work posted to that thread and return before it has run; Flush waits for it. What
// the plugin does comes back through the server's handlers, which update the flags and the message
// queue under `mutex` and signal `changed`, where the waiting calls sleep.
struct FakeHost::Impl {
  Server server;
  std::thread thread;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> messages;
  websocketpp::connection_hdl connection;
  bool connected = false;
  bool ended = false;
  std::string userAgent;

  // Runs `work` on the server thread, where every use of the server happens.
  void Post(std::function<void()> work) { asio::post(server.get_io_service(), std::move(work)); }

  // The handle is resolved when the work runs, not when it is queued. If there is no connection by
  // then, the work is dropped and the caller is not told.
  void RunOnConnection(std::function<void(Server::connection_ptr)> work) {
    Post([this, work = std::move(work)] {
      websocketpp::lib::error_code error;
      Server::connection_ptr current = server.get_con_from_hdl(connection, error);
      if (!error && current) work(current);
    });
  }

  // `ready` is evaluated with `mutex` held, so it may read the shared fields but must not lock
  // again. The result is its last value, so a condition that already holds returns at once.
  template <typename Predicate>
  bool WaitFor(Duration timeout, Predicate ready) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, timeout, ready);
  }
};

FakeHost::FakeHost() : impl(std::make_unique<Impl>()) {
  Server& server = impl->server;
  server.clear_access_channels(websocketpp::log::alevel::all);
  server.clear_error_channels(websocketpp::log::elevel::all);
  server.init_asio();
  server.set_reuse_addr(true);

  server.set_open_handler([this](websocketpp::connection_hdl handle) {
    Server::connection_ptr opened = impl->server.get_con_from_hdl(handle);
    std::lock_guard<std::mutex> lock(impl->mutex);
    impl->connection = handle;
    impl->connected = true;
    impl->ended = false;
    impl->userAgent = opened->get_request_header("User-Agent");
    impl->changed.notify_all();
  });
  // Queued messages are kept, so NextMessage can still deliver what the plugin sent before the
  // connection ended.
  auto ended = [this](websocketpp::connection_hdl) {
    std::lock_guard<std::mutex> lock(impl->mutex);
    impl->connected = false;
    impl->ended = true;
    impl->changed.notify_all();
  };
  server.set_close_handler(ended);
  server.set_fail_handler(ended);
  server.set_message_handler([this](websocketpp::connection_hdl, Server::message_ptr message) {
    std::lock_guard<std::mutex> lock(impl->mutex);
    impl->messages.push_back(message->get_payload());
    impl->changed.notify_all();
  });

  // Port 0 lets the system choose a free port, which is read back below before the server thread
  // exists.
  server.listen(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  asio::error_code error;
  port = server.get_local_endpoint(error).port();
  server.start_accept();
  // Started last: the handlers are in place and an accept is pending, without which run() would
  // find no work and return.
  impl->thread = std::thread([this] { impl->server.run(); });
}

FakeHost::~FakeHost() {
  // Stopping is posted too, so it happens on the server thread. The join then ensures that no
  // handler can still be using `impl` when it is destroyed.
  impl->Post([this] {
    websocketpp::lib::error_code ignored;
    impl->server.stop_listening(ignored);
    Server::connection_ptr current = impl->server.get_con_from_hdl(impl->connection, ignored);
    if (!ignored && current) current->get_raw_socket().close(ignored);
    impl->server.stop();
  });
  impl->thread.join();
}

bool FakeHost::WaitForConnection(Duration timeout) {
  return impl->WaitFor(timeout, [this] { return impl->connected; });
}

std::optional<std::string> FakeHost::NextMessage(Duration timeout) {
  // Holds one lock across the wait and the removal, so two callers cannot both see and take the
  // same message.
  std::unique_lock<std::mutex> lock(impl->mutex);
  if (!impl->changed.wait_for(lock, timeout, [this] { return !impl->messages.empty(); })) {
    return std::nullopt;
  }
  std::string message = std::move(impl->messages.front());
  impl->messages.pop_front();
  return message;
}

bool FakeHost::WaitForDisconnect(Duration timeout) {
  return impl->WaitFor(timeout, [this] { return impl->ended; });
}

std::string FakeHost::UserAgent() {
  std::lock_guard<std::mutex> lock(impl->mutex);
  return impl->userAgent;
}

void FakeHost::Send(const std::string& text) {
  // The text is captured by copy, since the caller's string may be gone when the work runs.
  impl->RunOnConnection([text](Server::connection_ptr connection) {
    connection->send(text, websocketpp::frame::opcode::text);
  });
}

void FakeHost::SendBinary(const std::string& bytes) {
  impl->RunOnConnection([bytes](Server::connection_ptr connection) {
    connection->send(bytes, websocketpp::frame::opcode::binary);
  });
}

void FakeHost::Ping(const std::string& payload) {
  impl->RunOnConnection([payload](Server::connection_ptr connection) {
    // The overload with an error code does not throw; an exception leaving the server thread would
    // end the process.
    websocketpp::lib::error_code ignored;
    connection->ping(payload, ignored);
  });
}

void FakeHost::Close() {
  impl->RunOnConnection([](Server::connection_ptr connection) {
    websocketpp::lib::error_code ignored;
    connection->close(websocketpp::close::status::normal, "", ignored);
  });
}

void FakeHost::Drop() {
  impl->RunOnConnection([](Server::connection_ptr connection) {
    asio::error_code ignored;
    connection->get_raw_socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    connection->get_raw_socket().close(ignored);
  });
}

void FakeHost::StopListening() {
  impl->Post([this] {
    websocketpp::lib::error_code ignored;
    impl->server.stop_listening(ignored);
  });
  // Waits so that, within Flush's time limit, the listener is closed before the caller goes on.
  Flush();
}

void FakeHost::Flush() {
  // Shared with the posted work, which may still run after the ten-second wait has given up. Must
  // not be called from the server thread, which would then wait for work only it can run.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  impl->Post([done] { done->set_value(); });
  finished.wait_for(std::chrono::seconds(10));
}
