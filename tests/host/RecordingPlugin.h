// A plugin that records every call the connection manager makes, for the host link's tests.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ESDBasePlugin.h"

/// One recorded plugin call: the operation's name and its arguments as the plugin saw them.
struct PluginCall {
  std::string operation;
  std::string action;
  std::string context;
  nlohmann::json payload;  ///< The payload, or the device information for HandleDeviceDidConnect.
  std::string device;

  bool operator==(const PluginCall& other) const {
    return operation == other.operation && action == other.action && context == other.context &&
           payload == other.payload && device == other.device;
  }
};

inline void PrintTo(const PluginCall& call, std::ostream* out) {
  *out << call.operation << "(action=" << call.action << ", context=" << call.context
       << ", payload=" << call.payload.dump() << ", device=" << call.device << ")";
}

class RecordingPlugin : public ESDBasePlugin {
 public:
  /// Runs after each recorded call; a test may throw from it.
  std::function<void(const PluginCall&)> afterCall;

  std::vector<PluginCall> Calls() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }

  void HandleKeyDown(const std::string& a, const std::string& c, const nlohmann::json& p,
                     const std::string& d) override {
    Record({"HandleKeyDown", a, c, p, d});
  }
  void HandleKeyUp(const std::string& a, const std::string& c, const nlohmann::json& p,
                   const std::string& d) override {
    Record({"HandleKeyUp", a, c, p, d});
  }
  void HandleWillAppear(const std::string& a, const std::string& c, const nlohmann::json& p,
                        const std::string& d) override {
    Record({"HandleWillAppear", a, c, p, d});
  }
  void HandleWillDisappear(const std::string& a, const std::string& c, const nlohmann::json& p,
                           const std::string& d) override {
    Record({"HandleWillDisappear", a, c, p, d});
  }
  void HandleDeviceDidConnect(const std::string& d, const nlohmann::json& info) override {
    Record({"HandleDeviceDidConnect", "", "", info, d});
  }
  void HandleDeviceDidDisconnect(const std::string& d) override {
    Record({"HandleDeviceDidDisconnect", "", "", nullptr, d});
  }
  void HandleSendToPlugin(const std::string& a, const std::string& c, const nlohmann::json& p,
                          const std::string& d) override {
    Record({"HandleSendToPlugin", a, c, p, d});
  }

 private:
  void Record(const PluginCall& call) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      calls.push_back(call);
    }
    if (afterCall) afterCall(call);
  }

  std::mutex mutex;
  std::vector<PluginCall> calls;
};
