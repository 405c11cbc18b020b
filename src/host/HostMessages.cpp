// The registration built as a JSON object; each event parsed once, its members moved out, and
// dispatched by name.
#include "HostMessages.h"

#include <nlohmann/json.hpp>

#include "ESDJson.h"

std::string RegistrationMessage(const std::string& registerEvent, const std::string& pluginUUID) {
  nlohmann::json registration;
  registration["event"] = registerEvent;
  registration["uuid"] = pluginUUID;
  return registration.dump();
}

void DispatchHostMessage(const std::string& text, ESDBasePlugin& plugin) {
  // The message is ours and each member is read once: move the members out, copy none.
  nlohmann::json message = nlohmann::json::parse(text);

  const std::string event = TakeStringMember(message, "event");
  const std::string context = TakeStringMember(message, "context");
  const std::string action = TakeStringMember(message, "action");
  const std::string device = TakeStringMember(message, "device");
  nlohmann::json payload;
  TakeObjectMember(message, "payload", payload);

  if (event == "keyDown") {
    plugin.HandleKeyDown(action, context, payload, device);
  } else if (event == "keyUp") {
    plugin.HandleKeyUp(action, context, payload, device);
  } else if (event == "willAppear") {
    plugin.HandleWillAppear(action, context, payload, device);
  } else if (event == "willDisappear") {
    plugin.HandleWillDisappear(action, context, payload, device);
  } else if (event == "deviceDidConnect") {
    nlohmann::json deviceInfo;
    TakeObjectMember(message, "deviceInfo", deviceInfo);
    plugin.HandleDeviceDidConnect(device, deviceInfo);
  } else if (event == "deviceDidDisconnect") {
    plugin.HandleDeviceDidDisconnect(device);
  } else if (event == "sendToPlugin") {
    plugin.HandleSendToPlugin(action, context, payload, device);
  }
}
