// The public plugin header must build on its own as strict C++ (before any other header).
#include "core/plugin_abi.h"

#include <type_traits>

static_assert(SELVANE_PLUGIN_ABI_VERSION == 3u, "ABI version");
static_assert(std::is_standard_layout<PluginDescriptor>::value, "descriptor layout");
static_assert(std::is_trivially_copyable<Target>::value, "records are plain data");
static_assert(std::is_same<decltype(&selvane_plugin_query), SelvanePluginQueryFn>::value,
              "query declaration matches its pointer type");

int selvane_abi_header_cxx_size_sum();
int selvane_abi_header_cxx_size_sum() {
  return static_cast<int>(sizeof(PluginDescriptor) + sizeof(HostApi) + sizeof(Target));
}
