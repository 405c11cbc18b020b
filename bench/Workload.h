// The host's messages that the benchmarks send: realistic events of a session in use.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace workload {

/// The action instance the session makes known with willAppear before the measured events.
extern const char kKnownContext[];

/// willAppear for the known context, with its settings (starts the companion once).
std::string WillAppearKnown();
/// keyDown and keyUp of the known context's key (the keyUp starts the companion).
std::string KeyDownKnown();
std::string KeyUpKnown();

/// A context the plugin has never seen, the `n`th: 32 hexadecimal digits, as the host makes them.
std::string UnknownContext(std::size_t n);
/// A key's `event` ("keyDown", "keyUp", ...) of `context`, at a place and with settings that
/// vary with `n`.
std::string KeyEvent(const char* event, const std::string& context, std::size_t n);
/// A settings page's message (sendToPlugin) for `context`, its values varying with `n`.
std::string SettingsFromPage(const std::string& context, std::size_t n);
/// The session's device connecting and disconnecting.
std::string DeviceDidConnect();
std::string DeviceDidDisconnect();

/// `count` events in a fixed rotation, none of which starts the companion: key presses of the
/// known context, key releases of unknown contexts, settings-page messages for the known
/// context and for unknown ones, and device disconnections. Each about 300 bytes, except the
/// disconnections, which are short as the host sends them.
std::vector<std::string> SteadyEvents(std::size_t count);

}  // namespace workload
