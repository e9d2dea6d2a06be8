// A plugin whose query throws a C++ exception across the interface.
#include <stdexcept>

#include "core/plugin_abi.h"

SELVANE_PLUGIN_EXPORT const PluginDescriptor* SELVANE_CALL
selvane_plugin_query(uint32_t hostAbiVersion) {
  if (hostAbiVersion != 0) throw std::runtime_error("query refuses to answer");
  return nullptr;
}
