// The interface through which the connection manager hands each host event to the plugin.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

class ESDConnectionManager;

/// One pure operation per host event; the connection manager is the only caller and calls
/// them on its event-loop thread, one at a time. Payload and device information are null
/// when the host's message lacks them or holds another type.
class ESDBasePlugin {
 public:
  ESDBasePlugin() = default;
  ESDBasePlugin(const ESDBasePlugin&) = delete;
  ESDBasePlugin& operator=(const ESDBasePlugin&) = delete;
  virtual ~ESDBasePlugin() = default;

  virtual void HandleKeyDown(const std::string& action, const std::string& context,
                             const nlohmann::json& payload, const std::string& device) = 0;
  virtual void HandleKeyUp(const std::string& action, const std::string& context,
                           const nlohmann::json& payload, const std::string& device) = 0;
  virtual void HandleWillAppear(const std::string& action, const std::string& context,
                                const nlohmann::json& payload, const std::string& device) = 0;
  virtual void HandleWillDisappear(const std::string& action, const std::string& context,
                                   const nlohmann::json& payload, const std::string& device) = 0;
  virtual void HandleDeviceDidConnect(const std::string& device,
                                      const nlohmann::json& deviceInfo) = 0;
  virtual void HandleDeviceDidDisconnect(const std::string& device) = 0;
  virtual void HandleSendToPlugin(const std::string& action, const std::string& context,
                                  const nlohmann::json& payload, const std::string& device) = 0;

  /// Links the plugin to its manager (not owned).
  void SetConnectionManager(ESDConnectionManager* manager) { connectionManager = manager; }

 protected:
  ESDConnectionManager* connectionManager = nullptr;
};
