// The host protocol's messages, apart from the connection that carries them: the registration
// the plugin sends, and the decoding and dispatch of every event the host sends.
#pragma once

#include <string>

#include "ESDBasePlugin.h"

/// The registration text {"event":E,"uuid":U}, compact, strings escaped as JSON requires.
/// Throws nlohmann::json::type_error when either value is not valid UTF-8.
std::string RegistrationMessage(const std::string& registerEvent, const std::string& pluginUUID);

/// Decodes one host message and calls the matching plugin operation, or none. Throws on text
/// that is not JSON and passes on whatever the plugin operation throws.
void DispatchHostMessage(const std::string& text, ESDBasePlugin& plugin);
