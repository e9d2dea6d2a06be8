#pragma once
// The context behind every HostApi table handed to a plugin. Contexts are never freed: a plugin
// may keep its table for as long as it likes and call it from any thread, so a context is only
// cut loose from its services (then every call answers "no context") and stays readable until
// the process ends.
#include <string>

#include "core/plugin_abi.h"

namespace selvane::core {

class PluginServices;

// A new context for `pluginId` bound to `services`, with its filled HostApi table.
const HostApi* newHostClientContext(PluginServices* services, const std::string& pluginId);
// Cuts every context bound to `services` loose. Calls already past the check finish first.
void detachHostClientContexts(PluginServices* services);

}  // namespace selvane::core
