// The plugin's end of the WebSocket connection to the host: registration, decoding, dispatch.
#pragma once

#include <string>

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

#include "ESDBasePlugin.h"

using WebsocketClient = websocketpp::client<websocketpp::config::asio_client>;

/// The registration text {"event":E,"uuid":U}, compact, strings escaped as JSON requires.
/// Throws nlohmann::json::type_error when either value is not valid UTF-8.
std::string RegistrationMessage(const std::string& registerEvent, const std::string& pluginUUID);

/// Decodes one host message and calls the matching plugin operation, or none. Throws on text
/// that is not JSON and passes on whatever the plugin operation throws.
void DispatchHostMessage(const std::string& text, ESDBasePlugin& plugin);

/// Owns the WebSocket client. Created once by the process entry and never destroyed; every
/// handler and every plugin call runs on the thread that calls RunSession.
class ESDConnectionManager {
 public:
  ESDConnectionManager(int port, const std::string& pluginUUID, const std::string& registerEvent,
                       ESDBasePlugin* plugin);
  ESDConnectionManager(const ESDConnectionManager&) = delete;
  ESDConnectionManager& operator=(const ESDConnectionManager&) = delete;

  /// Connects to ws://127.0.0.1:<port>, registers, dispatches every event and returns once the
  /// connection has failed or closed. Never reconnects; reports nothing.
  void RunSession();

 private:
  void OnOpen(WebsocketClient* client, websocketpp::connection_hdl handle);
  void OnFail(WebsocketClient* client, websocketpp::connection_hdl handle);
  void OnClose(WebsocketClient* client, websocketpp::connection_hdl handle);
  void OnMessage(websocketpp::connection_hdl handle, WebsocketClient::message_ptr message);

  int port;
  std::string pluginUUID;
  std::string registerEvent;
  websocketpp::connection_hdl connectionHandle;
  WebsocketClient client;
  ESDBasePlugin* plugin;
};
