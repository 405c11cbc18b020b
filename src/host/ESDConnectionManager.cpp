// The connection's handlers: the registration on open, each text message handed to the decoder
// under one guard.
#include "ESDConnectionManager.h"

#include <functional>

#include "HostMessages.h"

ESDConnectionManager::ESDConnectionManager(int hostPort, const std::string& uuid,
                                           const std::string& registrationEvent,
                                           ESDBasePlugin* receiver)
    : port(hostPort), pluginUUID(uuid), registerEvent(registrationEvent), plugin(receiver) {}

void ESDConnectionManager::RunSession() {
  using std::placeholders::_1;
  using std::placeholders::_2;
  try {
    client.clear_access_channels(websocketpp::log::alevel::all);
    client.clear_error_channels(websocketpp::log::elevel::all);

    client.init_asio();

    client.set_open_handler(std::bind(&ESDConnectionManager::OnOpen, this, &client, _1));
    client.set_fail_handler(std::bind(&ESDConnectionManager::OnFail, this, &client, _1));
    client.set_close_handler(std::bind(&ESDConnectionManager::OnClose, this, &client, _1));
    client.set_message_handler(std::bind(&ESDConnectionManager::OnMessage, this, _1, _2));

    const std::string uri = "ws://127.0.0.1:" + std::to_string(port);
    websocketpp::lib::error_code error;
    WebsocketClient::connection_ptr connection = client.get_connection(uri, error);
    if (error) return;

    connectionHandle = connection->get_handle();
    client.connect(connection);
    client.run();
  } catch (const websocketpp::exception&) {
    // The session is over; the process ends normally.
  }
}

void ESDConnectionManager::OnOpen(WebsocketClient* /*client*/,
                                  const websocketpp::connection_hdl& /*handle*/) {
  // The launch was checked for text the registration cannot carry, so this does not throw.
  websocketpp::lib::error_code ignored;
  client.send(connectionHandle, RegistrationMessage(registerEvent, pluginUUID),
              websocketpp::frame::opcode::text, ignored);
}

void ESDConnectionManager::OnFail(WebsocketClient* /*client*/,
                                  const websocketpp::connection_hdl& /*handle*/) {}

void ESDConnectionManager::OnClose(WebsocketClient* /*client*/,
                                   const websocketpp::connection_hdl& /*handle*/) {}

void ESDConnectionManager::OnMessage(const websocketpp::connection_hdl& /*handle*/,
                                     const WebsocketClient::message_ptr& message) {
  if (!message || message->get_opcode() != websocketpp::frame::opcode::text) return;
  try {
    DispatchHostMessage(message->get_payload(), *plugin);
  } catch (...) {
    // A message that cannot be decoded or handled is dropped; the connection goes on.
  }
}
