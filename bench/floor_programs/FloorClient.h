// The floors' WebSocket client: the plugin's own transport (the same websocketpp client and
// configuration, the same connection steps and registration) with nothing on top of it.
#pragma once

#include <cstring>
#include <functional>
#include <string>

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

namespace floors {

using Client = websocketpp::client<websocketpp::config::asio_client>;

/// The value following `name` in the launch's name/value pairs, or "".
inline std::string LaunchValue(int argc, char* argv[], const char* name) {
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  }
  return std::string();
}

/// Connects to the host named by the launch arguments, registers, hands every text message to
/// `onText` and returns when the connection has ended. Exceptions from `onText` are dropped.
inline int RunFloorClient(int argc, char* argv[], std::function<void(const std::string&)> onText) {
  const std::string port = LaunchValue(argc, argv, "-port");
  const std::string registration = "{\"event\":\"" + LaunchValue(argc, argv, "-registerEvent") +
                                   "\",\"uuid\":\"" + LaunchValue(argc, argv, "-pluginUUID") +
                                   "\"}";
  Client client;
  websocketpp::connection_hdl handle;
  try {
    client.clear_access_channels(websocketpp::log::alevel::all);
    client.clear_error_channels(websocketpp::log::elevel::all);
    client.init_asio();
    client.set_open_handler([&](websocketpp::connection_hdl) {
      websocketpp::lib::error_code ignored;
      client.send(handle, registration, websocketpp::frame::opcode::text, ignored);
    });
    client.set_fail_handler([](websocketpp::connection_hdl) {});
    client.set_close_handler([](websocketpp::connection_hdl) {});
    client.set_message_handler([&](websocketpp::connection_hdl, Client::message_ptr message) {
      if (!message || message->get_opcode() != websocketpp::frame::opcode::text) return;
      try {
        onText(message->get_payload());
      } catch (...) {
      }
    });
    websocketpp::lib::error_code error;
    Client::connection_ptr connection = client.get_connection("ws://127.0.0.1:" + port, error);
    if (error) return 0;
    handle = connection->get_handle();
    client.connect(connection);
    client.run();
  } catch (const websocketpp::exception&) {
  }
  return 0;
}

}  // namespace floors
