// The plugin's end of the WebSocket connection to the host: it connects, sends the registration
// and hands each event message to the decoder (HostMessages.h).
#pragma once

#include <string>

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

#include "ESDBasePlugin.h"

using WebsocketClient = websocketpp::client<websocketpp::config::asio_client>;

/// Owns the WebSocket client. Created once by the process entry and never destroyed; every
/// handler and every plugin call runs on the thread that calls RunSession.
class ESDConnectionManager {
 public:
  ESDConnectionManager(int hostPort, const std::string& uuid, const std::string& registrationEvent,
                       ESDBasePlugin* receiver);
  ESDConnectionManager(const ESDConnectionManager&) = delete;
  ESDConnectionManager& operator=(const ESDConnectionManager&) = delete;

  /// Connects to ws://127.0.0.1:<port>, registers, dispatches every event and returns once the
  /// connection has failed or closed. Never reconnects; reports nothing.
  void RunSession();

 private:
  // The handlers take the library's handle and message by reference: it keeps both alive for
  // the call, and a copy of either would only count a reference up and down again.
  void OnOpen(WebsocketClient* client, const websocketpp::connection_hdl& handle);
  void OnFail(WebsocketClient* client, const websocketpp::connection_hdl& handle);
  void OnClose(WebsocketClient* client, const websocketpp::connection_hdl& handle);
  void OnMessage(const websocketpp::connection_hdl& handle,
                 const WebsocketClient::message_ptr& message);

  int port;
  std::string pluginUUID;
  std::string registerEvent;
  websocketpp::connection_hdl connectionHandle;
  WebsocketClient client;
  ESDBasePlugin* plugin;
};
